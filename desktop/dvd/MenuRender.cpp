// The menu renderer and the two bitmaps it saves.
#include "desktop/dvd/MenuRender.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "desktop/dvd/MenuImages.h"

namespace vexlin::dvd {

namespace {

// Paints the menu on a canvas and encodes the painted picture as a BMP file. RenderMenuFile runs
// the whole path: a fresh canvas, drawMenu, then one of the two encoders and WriteFile. Both
// encoders share PutHeaders and PixelAt, so the files have the menu's fixed size even when the
// picture is smaller. The preview uses the same drawMenu without saving. drawMenu also changes the
// job, because it records each drawn element's button rectangle.
uint32_t AlignFlag(int align) {
    return align < 0 ? ui::textflag::Left : align > 0 ? ui::textflag::Right : ui::textflag::Centre;
}

constexpr uint32_t kLayout = ui::textflag::WordWrap | ui::textflag::Ellipsis | ui::textflag::VCentre;

// The part of the picture the menu shows: its top-left 720 x 480 pixels.
ui::Image ShownPart(const BackgroundPicture& picture) {
    ui::Image image;
    // A larger picture is cropped, not scaled; a smaller one leaves the menu colour visible to its
    // right and below.
    image.width = std::min(picture.width, kMenuWidth);
    image.height = std::min(picture.height, kMenuHeight);
    image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
    uint8_t* to = image.rgb.data();
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // PicturePixel undoes the bottom-up, blue-first storage, so this loop can simply write
            // RGB from the top.
            ui::Rgb pixel = PicturePixel(picture, x, y);
            *to++ = pixel.r;
            *to++ = pixel.g;
            *to++ = pixel.b;
        }
    return image;
}

void PutLe16(std::vector<uint8_t>& out, uint32_t value) {
    // Low byte first, the cast dropping the rest: 720 is 0x02D0 and is written as D0 02.
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
    PutLe16(out, value & 0xFFFF);
    PutLe16(out, value >> 16);
}

// "BM", the file size, two reserved words, the pixel offset; then the
// 40-byte information header of a bottom-up, uncompressed picture.
void PutHeaders(std::vector<uint8_t>& out, uint32_t pixelOffset, uint32_t imageBytes, int bitCount,
                uint32_t pixelsPerMetre, uint32_t colours) {
    out.push_back('B');
    out.push_back('M');
    // For the 720 x 480 menu in 24 bits this is 54 + 1036800 = 1036854.
    PutLe32(out, pixelOffset + imageBytes);
    PutLe32(out, 0);
    PutLe32(out, pixelOffset);
    PutLe32(out, 40);
    PutLe32(out, kMenuWidth);
    // A positive height declares the rows bottom-up, so both encoders must count y downwards.
    PutLe32(out, kMenuHeight);
    PutLe16(out, 1);
    PutLe16(out, static_cast<uint32_t>(bitCount));
    PutLe32(out, 0);
    PutLe32(out, imageBytes);
    PutLe32(out, pixelsPerMetre);
    PutLe32(out, pixelsPerMetre);
    PutLe32(out, colours);
    PutLe32(out, colours);
}

// The canvas pixel at (x, y), black outside a smaller picture.
const uint8_t* PixelAt(const ui::Image& picture, int x, int y) {
    static const uint8_t black[3] = {0, 0, 0};
    // The last test covers a picture whose buffer is shorter than its sizes claim. Negative
    // coordinates are not tested; the encoders count from 0.
    if (x >= picture.width || y >= picture.height ||
        picture.rgb.size() < static_cast<size_t>(picture.width) * picture.height * 3)
        return black;
    return &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
}

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};

int WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, const MenuMessageSink& messages) {
    // Cleared so that an old error is not quoted below; a failure that sets no errno is reported
    // as EIO.
    errno = 0;
    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "wb"));
    bool written = file && fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // Buffered data may reach the disk only in fclose, so its result counts too. It stands first
    // in the condition so that the file is closed even after a short write, and release() keeps
    // the deleter from closing it again.
    if (file) written = fclose(file.release()) == 0 && written;
    if (!written) {
        Report(messages, MessageChannel::Box,
               "Error writing " + path + ": " + strerror(errno ? errno : EIO) + "\n");
        return -1;
    }
    return 0;
}

} // namespace

int MenuFontPixels(int points, int pixelsPerInch) {
    const double y = static_cast<double>(pixelsPerInch) * (static_cast<double>(points) * 10) / 72;
    // 11 points at 96 pixels an inch give y = 146.67, then 14.67 + 0.5, rounded down to 15.
    return static_cast<int>(std::floor(std::fabs(y) * 0.1 + 0.5));
}

void drawMenu(DvdJob& job, MenuMode mode, ui::Canvas& canvas) {
    const bool overlay = mode == MenuMode::Overlay;
    canvas.fillRect({0, 0, canvas.width(), canvas.height()}, overlay ? ui::Rgb{0, 0, 0} : kMenuColour);
    // The overlay gets neither picture, title nor boxes. OverlayBitmapBytes marks whatever is not
    // black, so anything else drawn here would become part of the highlights.
    if (!overlay) {
        const BackgroundPicture& background = job.header.background;
        if (background.loaded) canvas.drawImage(0, 0, ShownPart(background));
        const MenuHeader& header = job.header;
        // Nothing to draw for no text (an underline would still show).
        if (!header.title.empty()) {
            canvas.setFont({header.titleFont, MenuFontPixels(header.titleSize), true, header.underline});
            canvas.drawText(header.titleRect, header.title, kMenuText, AlignFlag(header.titleAlign) | kLayout);
        }
    }
    const size_t count = std::min(job.elements.size(), static_cast<size_t>(kMaxCells));
    for (size_t i = 0; i < count; ++i) {
        MenuElement& element = job.elements[i];
        // A negative vob means that nothing is drawn for the element, and its buttonRect keeps its
        // earlier value.
        if (element.vob < 0) continue;
        const ui::Rect& cell = job.cells[i];
        if (!overlay && job.header.showMenuBoxes) canvas.frameRect(cell, kBoxColour);
        if (!element.title.empty()) {
            canvas.setFont({element.fontName, MenuFontPixels(element.fontSize), true, false});
            canvas.drawText(cell, element.title, kMenuText, AlignFlag(element.align) | kLayout);
        }
        // Set in all modes and also for an element without a title.
        element.buttonRect = cell;
    }
}

std::string MenuFilePath(const std::string& dvdDirectory, const std::string& name) {
    if (!dvdDirectory.empty() && dvdDirectory.back() == '/') return dvdDirectory + name;
    return dvdDirectory + "/" + name;
}

std::vector<uint8_t> MenuBitmapBytes(const ui::Image& picture) {
    constexpr uint32_t kImageBytes = kMenuWidth * kMenuHeight * 3;
    std::vector<uint8_t> out;
    out.reserve(54 + kImageBytes);
    PutHeaders(out, 54, kImageBytes, 24, 3780, 0);
    // A row is 720 * 3 = 2160 bytes, already a multiple of 4, so no padding is written. Another
    // menu width could need it.
    for (int y = kMenuHeight - 1; y >= 0; --y)
        for (int x = 0; x < kMenuWidth; ++x) {
            const uint8_t* pixel = PixelAt(picture, x, y);
            out.push_back(pixel[2]);
            out.push_back(pixel[1]);
            out.push_back(pixel[0]);
        }
    return out;
}

std::vector<uint8_t> OverlayBitmapBytes(const ui::Image& picture) {
    constexpr uint32_t kImageBytes = kMenuWidth * kMenuHeight;
    constexpr uint32_t kPaletteBytes = 256 * 4;
    std::vector<uint8_t> out;
    out.reserve(54 + kPaletteBytes + kImageBytes);
    PutHeaders(out, 54 + kPaletteBytes, kImageBytes, 8, 2835, 256);
    // Palette entries 0 (black) and 1 (white), four bytes each.
    out.insert(out.end(), {0, 0, 0, 0, 255, 255, 255, 0});
    // Fills the other 254 entries with zeros, so that the pixels start at the declared offset, 54
    // + 1024 = 1078.
    out.resize(54 + kPaletteBytes, 0);
    for (int y = kMenuHeight - 1; y >= 0; --y)
        for (int x = 0; x < kMenuWidth; ++x) {
            const uint8_t* pixel = PixelAt(picture, x, y);
            // Even the faintest grey counts as 1, so softened letter edges belong to the text.
            out.push_back(pixel[0] || pixel[1] || pixel[2] ? 1 : 0);
        }
    return out;
}

int saveMenuBitmap(const std::string& dvdDirectory, const ui::Image& picture, const MenuMessageSink& messages) {
    return WriteFile(MenuFilePath(dvdDirectory, "menu.bmp"), MenuBitmapBytes(picture), messages);
}

int saveOverlayBitmap(const std::string& dvdDirectory, const ui::Image& picture, const MenuMessageSink& messages) {
    return WriteFile(MenuFilePath(dvdDirectory, "overlay.bmp"), OverlayBitmapBytes(picture), messages);
}

int RenderMenuFile(ui::WindowSystem& system, DvdJob& job, MenuMode mode, const MenuMessageSink& messages) {
    std::unique_ptr<ui::ImageCanvas> canvas = system.makeCanvas(kMenuWidth, kMenuHeight);
    drawMenu(job, mode, *canvas);
    if (mode == MenuMode::Menu) return saveMenuBitmap(job.dvdDirectory, canvas->image(), messages);
    if (mode == MenuMode::Overlay) return saveOverlayBitmap(job.dvdDirectory, canvas->image(), messages);
    // In preview mode no file is written, but the button rectangles have been updated.
    return 0;
}

std::function<void(ui::Canvas&)> MenuPreviewPainter(DvdJob& job) {
    // Holds a reference, so each repaint shows the job as it is at that moment.
    return [&job](ui::Canvas& canvas) { drawMenu(job, MenuMode::Preview, canvas); };
}

} // namespace vexlin::dvd
