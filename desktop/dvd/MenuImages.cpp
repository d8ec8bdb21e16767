// Loading the background picture: the file is read whole, then decoded by
// the BMP reader (MenuImagesBmp.cpp) or the JPEG reader (MenuImagesJpeg.cpp).
#include "desktop/dvd/MenuImages.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <new>

#include "desktop/ui/Window.h"

namespace vexlin::dvd {

namespace {
// Turns a path into a decoded picture in memory and reads single pixels back out of it. loadImage
// empties the picture, reads the whole file and hands the bytes to LoadJpeg or LoadBmp, so the
// decoders work on a buffer and not on the file. PicturePixel depends on the layout both decoders
// leave behind: rows padded to 4 bytes, the bottom row first, blue before green before red.
struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
} // namespace

bool IsJpegName(const std::string& path) { return !path.empty() && (path.back() == 'g' || path.back() == 'G'); }

int loadImage(const std::string& path, BackgroundPicture& picture, const MenuMessageSink& messages) {
    clearImage(picture);
    // Set before decoding because LoadBmp quotes picture.path in its message.
    picture.path = path;
    const bool jpeg = IsJpegName(path);
    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "rb"));
    struct stat info {};
    // On Linux fopen can open a directory for reading, so directories are turned away here by
    // their mode.
    if (!file || fstat(fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode)) {
        Report(messages, MessageChannel::Box,
               jpeg ? "JPG Error: Unable to open file \"" + path + "\" for reading!\n"
                    : "Error: Could not open the BMP file - " + path + "\n");
        return -1;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
        Report(messages, MessageChannel::Box, "ACK! Could not malloc the bitmap buffer!");
        return -1;
    }
    if (fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        Report(messages, MessageChannel::Box,
               jpeg ? "JPG Error: Unable to open file \"" + path + "\" for reading!\n"
                    : "ERROR: Could not read the full BMP file!\n");
        return -1;
    }
    int result = jpeg ? LoadJpeg(bytes, picture, messages) : LoadBmp(bytes, picture, messages);
    // A decoder may fail after it has filled part of the picture.
    if (result != 0) clearImage(picture);
    picture.path = path;
    return result;
}

void clearImage(BackgroundPicture& picture) {
    picture.loaded = false;
    picture.width = picture.height = picture.bitsPerPixel = 0;
    picture.pixels.clear();
    // clear() alone keeps the capacity; this asks for the memory back as well.
    picture.pixels.shrink_to_fit();
}

std::optional<std::string> chooseImage(ui::WindowSystem& system, ui::Window* owner, const std::string& startFolder) {
    ui::FileDialogRequest request;
    request.title = "BMP File to Load:";
    request.directory = startFolder;
    // Linux names are case-sensitive: the lower-case extensions too.
    request.filters = {{"Bitmap/JPG Files (*.BMP/*.JPG/*.JPEG)", "*.BMP;*.JPG;*.JPEG;*.bmp;*.jpg;*.jpeg"}};
    return system.openFileName(owner, request);
}

ui::Rgb PicturePixel(const BackgroundPicture& picture, int x, int y) {
    if (!picture.loaded || x < 0 || y < 0 || x >= picture.width || y >= picture.height) return {};
    const size_t bytesPerPixel = static_cast<size_t>(picture.bitsPerPixel / 8);
    // Must match the decoders' padding: 7 pixels of 24 bits take 21 bytes, stored as 24.
    const size_t rowBytes = (static_cast<size_t>(picture.width) * bytesPerPixel + 3) / 4 * 4;
    // Row 0 is the top for callers but the last one stored, hence height - 1 - y.
    const uint8_t* pixel = picture.pixels.data() + static_cast<size_t>(picture.height - 1 - y) * rowBytes +
                           static_cast<size_t>(x) * bytesPerPixel;
    return {pixel[2], pixel[1], pixel[0]};
}

} // namespace vexlin::dvd
