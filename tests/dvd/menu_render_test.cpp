// The menu renderer on Qt's painter (offscreen platform): colours, texts in
// their cells with wrapping and ellipsis, the overlay against the drawn
// text, font sizes, background pictures from BMP and JPEG files made by
// ffmpeg and libjpeg, and the exact bytes of menu.bmp and overlay.bmp.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "desktop/app/DesktopResources.h"
#include "desktop/dvd/MenuImages.h"
#include "desktop/dvd/MenuRender.h"
#include "desktop/qtui/QtWindow.h"
#include "tests/app/TempDir.h"
#include "tests/dvd/RecordedMessages.h"

using namespace vexlin;
using namespace vexlin::dvd;

namespace {

// The image holds three bytes a pixel, red first, rows from the top with no padding. In a 720-wide
// image, x 2 and y 1 give pixel 722, so byte 2166. Both coordinates must lie inside the image,
// since they index the buffer directly.
ui::Rgb At(const ui::Image& image, int x, int y) {
    const uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
    return {p[0], p[1], p[2]};
}

// The pixels of `rect` that differ from `background`.
struct Ink {
    // The start values are chosen so that the first ink pixel replaces all four edges through min
    // and max. Without ink they stay inverted, so check `count` before using them. Unlike the
    // edges of ui::Rect, `right` and `bottom` name the last inked pixel itself.
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1, count = 0;
    std::vector<int> rows; // ink pixels per row of the rectangle
};
// Scans the rectangle with right and bottom exclusive and compares colours exactly, so a faint
// antialiased edge pixel counts as ink too. The rectangle must lie inside the image, because each
// pixel is fetched through At.
Ink InkIn(const ui::Image& image, const ui::Rect& rect, ui::Rgb background) {
    Ink ink;
    ink.rows.assign(rect.height(), 0);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            if (!(At(image, x, y) == background)) {
                ++ink.count;
                // Rows count from the top of the rectangle, not of the image, so that InkBands can
                // start at index 0.
                ++ink.rows[y - rect.top];
                ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

// Runs of rows with ink, separated by rows without.
int InkBands(const Ink& ink) {
    int bands = 0;
    // A band is counted at its first row: ink here, and none in the row above or no row above. Row
    // counts 0 3 5 0 2 give two bands. For text, a band is roughly a line, provided no letter has
    // a blank row within it.
    for (size_t i = 0; i < ink.rows.size(); ++i)
        if (ink.rows[i] && (i == 0 || !ink.rows[i - 1])) ++bands;
    return bands;
}

// Three elements, the first two linked; no title.
DvdJob SampleJob() {
    DvdJob job;
    job.dvdDirectory = "/nowhere";
    for (int i = 0; i < 3; ++i) {
        job.vobs.push_back("/v/" + std::to_string(i) + ".vob");
        MenuElement element;
        element.title = i == 0 ? "First Show" : i == 1 ? "Second" : "Unlinked";
        // Elements 0 and 1 point at the VOBs of the same index, while -1 leaves the third without
        // one. Tests use that third element to check that unlinked entries leave no trace in the
        // picture.
        element.vob = i < 2 ? i : -1;
        element.fontName = "Liberation Sans";
        job.elements.push_back(element);
    }
    job.header.title = "";
    return job;
}

class RenderTest : public ::testing::Test {
protected:
    // Takes the job by non-const reference because drawing writes into it: the button rectangles
    // of the linked elements are set afterwards. Each call uses a new canvas, so nothing from an
    // earlier drawing shows through.
    ui::Image draw(DvdJob& job, MenuMode mode) {
        auto canvas = system.makeCanvas(kMenuWidth, kMenuHeight);
        drawMenu(job, mode, *canvas);
        return canvas->image();
    }
    MenuMessageSink sink() { return RecordInto(messages); }
    bool run(const std::string& command) { return system_(command.c_str()) == 0; }
    // The fixture's member `system` hides the C library function of the same name, so the call
    // needs the global scope and a name of its own.
    static int system_(const char* command) { return ::system(command); }

    // Built anew for every test, which happens inside RUN_ALL_TESTS and therefore after main has
    // created the QApplication.
    qtui::QtWindowSystem system{app::DesktopResources()};
    TempDir dir;
    // Collects what the loaders and writers report through sink(). It starts empty for each test,
    // but a test that makes several calls must clear it between them to compare exact lists.
    std::vector<Message> messages;
};

TEST_F(RenderTest, AMenuWithoutPictureIsTealBehindWhiteTextsInTheLinkedCells) {
    DvdJob job = SampleJob();
    job.header.title = "Our Menu";
    // A recognisable value, put there before drawing, so that the check below can tell an
    // untouched rectangle from one that was reset.
    job.elements[2].buttonRect = {1, 1, 2, 2};
    ui::Image menu = draw(job, MenuMode::Menu);
    EXPECT_EQ(At(menu, 0, 0), kMenuColour);
    EXPECT_EQ(At(menu, 719, 479), kMenuColour);
    const ui::Rect areas[] = {job.header.titleRect, job.cells[0], job.cells[1]};
    int white = 0, elsewhere = 0;
    for (int y = 0; y < kMenuHeight; ++y)
        for (int x = 0; x < kMenuWidth; ++x) {
            ui::Rgb p = At(menu, x, y);
            bool inside = false;
            // Right and bottom are exclusive, so a text pixel in the column just past a cell
            // counts as outside.
            for (const ui::Rect& r : areas) inside |= x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            if (p == kMenuColour) continue;
            if (!inside) ++elsewhere;
            if (p == kMenuText) ++white;
            // Every other pixel is an edge between the two colours.
            EXPECT_EQ(p.g, p.b);
            // Teal is (0, 128, 128) and the text is white, so a blend with red r has green 128 + r
            // * 127 / 255. For r = 100 that is 128 + 49 = 177. The tolerance of 2 allows for
            // rounding in the painter.
            EXPECT_NEAR(p.g, 128 + p.r * 127 / 255, 2);
        }
    EXPECT_EQ(elsewhere, 0);
    // The floor guards against an empty or wholly blurred picture, which would satisfy the checks
    // inside the loop without any real text.
    EXPECT_GT(white, 300);
    EXPECT_GT(InkIn(menu, job.header.titleRect, kMenuColour).count, 100);
    EXPECT_GT(InkIn(menu, job.cells[0], kMenuColour).count, 100);
    EXPECT_GT(InkIn(menu, job.cells[1], kMenuColour).count, 50);
    // The element without a VOB is not drawn and gets no button.
    EXPECT_EQ(InkIn(menu, job.cells[2], kMenuColour).count, 0);
    EXPECT_EQ(job.elements[0].buttonRect, job.cells[0]);
    EXPECT_EQ(job.elements[1].buttonRect, job.cells[1]);
    EXPECT_EQ(job.elements[2].buttonRect, (ui::Rect{1, 1, 2, 2}));
    // The preview is the menu.
    ui::Image preview = draw(job, MenuMode::Preview);
    // The whole buffers are compared, so the preview may not differ from the menu in even one
    // pixel.
    EXPECT_EQ(preview.rgb, menu.rgb);
    auto canvas = system.makeCanvas(kMenuWidth, kMenuHeight);
    // The painter callback is the other way to the preview; it must give the same pixels as
    // drawMenu called directly.
    MenuPreviewPainter(job)(*canvas);
    EXPECT_EQ(canvas->image().rgb, menu.rgb);
}

TEST_F(RenderTest, TheOverlayIsTwoColoursCoveringExactlyTheDrawnElementTexts) {
    DvdJob job = SampleJob();
    job.elements[1].align = 1;
    job.header.underline = true; // an empty title draws nothing, not even its underline
    // The menu is drawn while the title is empty and the boxes are off, so that its only non-teal
    // pixels are element texts. The title and boxes are switched on afterwards, for the overlay
    // alone, which must ignore both.
    ui::Image menu = draw(job, MenuMode::Menu);
    job.header.title = "Not in the overlay";
    job.header.showMenuBoxes = true;
    std::vector<uint8_t> overlay = OverlayBitmapBytes(draw(job, MenuMode::Overlay));
    // 14 bytes of file header, 40 of info header and 256 palette entries of 4 bytes make 1078; 720
    // * 480 one-byte pixels add 345600.
    ASSERT_EQ(overlay.size(), 346678u);
    int highlighted = 0, mismatched = 0;
    for (int y = 0; y < kMenuHeight; ++y)
        for (int x = 0; x < kMenuWidth; ++x) {
            // BMP rows run from the bottom up, so the top row of the picture is the last in the
            // file: y = 0 starts at 1078 + 479 * 720 = 345958. A row of 720 bytes is already a
            // multiple of four and needs no padding.
            uint8_t index = overlay[1078 + static_cast<size_t>(kMenuHeight - 1 - y) * kMenuWidth + x];
            ASSERT_LE(index, 1);
            highlighted += index;
            // Counts differences both ways: highlight without text, and text without highlight.
            // Antialiased edge pixels count as text, so the overlay must cover them as well.
            mismatched += (index == 1) != !(At(menu, x, y) == kMenuColour);
        }
    EXPECT_EQ(mismatched, 0);
    EXPECT_GT(highlighted, 200);
}

TEST_F(RenderTest, MenuBoxesFrameTheCellsInTheMenuOnly) {
    DvdJob job = SampleJob();
    job.header.showMenuBoxes = true;
    ui::Image menu = draw(job, MenuMode::Menu);
    const ui::Rect& cell = job.cells[0];
    // The frame is drawn inside the cell, so its far sides are at right - 1 and bottom - 1, and
    // the pixel at left - 1 stays teal. Probing 3 pixels from a corner tests the side lines
    // themselves.
    EXPECT_EQ(At(menu, cell.left, cell.top + 3), kBoxColour);
    EXPECT_EQ(At(menu, cell.right - 1, cell.top + 3), kBoxColour);
    EXPECT_EQ(At(menu, cell.left + 3, cell.bottom - 1), kBoxColour);
    EXPECT_EQ(At(menu, cell.left - 1, cell.top + 3), kMenuColour);
    EXPECT_EQ(At(menu, job.cells[2].left, job.cells[2].top + 3), kMenuColour); // not linked
    ui::Image overlay = draw(job, MenuMode::Overlay);
    // The same spot that shows the frame in the menu must be plain black in the overlay, or the
    // box would become part of the highlight.
    EXPECT_EQ(At(overlay, cell.left, cell.top + 3), (ui::Rgb{0, 0, 0}));
}

TEST_F(RenderTest, AnOverlongTitleEndsInAnEllipsisAndATwoLineTitleWraps) {
    DvdJob job = SampleJob();
    job.elements[0].title = "The Longest Documentary Title Anyone Ever Recorded From Television";
    job.elements[1].title = "Alpha Beta Gamma Delta";
    job.cells[1] = {390, 85, 540, 185}; // narrow and tall: two lines
    ui::Image menu = draw(job, MenuMode::Menu);

    // The ink rectangle found here gives the true right end of the shortened line, from which the
    // strip with the dots is measured.
    Ink longTitle = InkIn(menu, job.cells[0], kMenuColour);
    EXPECT_EQ(InkBands(longTitle), 1); // one line fits in 40 pixels
    EXPECT_LE(longTitle.right, job.cells[0].right - 1);
    // The last characters are three dots on the base line: short marks,
    // three of them across, at the right end of the line.
    Ink end = InkIn(menu, {longTitle.right - 16, job.cells[0].top, longTitle.right + 1, job.cells[0].bottom}, kMenuColour);
    // Letters would make the strip's ink taller than 5 rows. Together with the next check, that it
    // starts well below the top of the line, this leaves only low marks such as full stops.
    EXPECT_LE(end.bottom - end.top + 1, 5);
    EXPECT_GT(end.top, longTitle.top + 8);
    int runs = 0;
    const int dotRow = (end.top + end.bottom) / 2;
    // A run is counted at its left edge, an inked pixel whose left neighbour is teal. Three
    // separate dots therefore give 3, whatever their width, while a solid dash would give 1.
    for (int x = longTitle.right - 16; x <= longTitle.right; ++x)
        runs += !(At(menu, x, dotRow) == kMenuColour) && At(menu, x - 1, dotRow) == kMenuColour;
    EXPECT_EQ(runs, 3);

    Ink wrapped = InkIn(menu, job.cells[1], kMenuColour);
    EXPECT_EQ(InkBands(wrapped), 2);
    // Centred between top and bottom.
    EXPECT_NEAR((wrapped.top + wrapped.bottom) / 2, (job.cells[1].top + job.cells[1].bottom) / 2, 6);
    // Covers everything from the narrow cell's right edge to the edge of the picture, at the
    // cell's own height, to catch a word that was not wrapped.
    Ink outside = InkIn(menu, {job.cells[1].right, 85, 720, 185}, kMenuColour);
    EXPECT_EQ(outside.count, 0);
}

TEST_F(RenderTest, FontSizesAlignmentAndUnderlineReachThePicture) {
    // The expected values follow points * 96 / 72: 28 gives 37.3, so 37, and 15 gives 20. A
    // negative size counts as its absolute value, and at 72 dots per inch points and pixels are
    // equal.
    EXPECT_EQ(MenuFontPixels(28), 37);
    EXPECT_EQ(MenuFontPixels(15), 20);
    EXPECT_EQ(MenuFontPixels(-28), 37);
    EXPECT_EQ(MenuFontPixels(10, 72), 10);

    DvdJob job = SampleJob();
    // H has neither descender nor overshoot, so the height of its ink is the height of a capital.
    job.elements[0].title = "HHH";
    job.elements[0].fontSize = 15;
    job.elements[0].align = -1;
    job.elements[1].title = "HHH";
    job.elements[1].fontSize = 30;
    job.elements[1].align = 1;
    job.header.title = "Menu";
    job.header.titleFont = "Liberation Sans";
    job.header.titleAlign = -1;
    job.header.underline = false;
    ui::Image plain = draw(job, MenuMode::Menu);
    Ink small = InkIn(plain, job.cells[0], kMenuColour), big = InkIn(plain, job.cells[1], kMenuColour);
    // Capitals are about 0.73 of the character height.
    EXPECT_NEAR(small.bottom - small.top + 1, 20 * 0.73, 2);
    // 30 points are 40 pixels, so the capitals should be about 29 rows high.
    EXPECT_NEAR(big.bottom - big.top + 1, MenuFontPixels(30) * 0.73, 2);
    // Alignment -1 must put the text at the left edge and 1 at the right. The few pixels of slack
    // allow for the blank space a font leaves beside a letter.
    EXPECT_LE(small.left - job.cells[0].left, 3);
    EXPECT_LE(job.cells[1].right - 1 - big.right, 3);
    Ink title = InkIn(plain, job.header.titleRect, kMenuColour);
    EXPECT_LE(title.left - job.header.titleRect.left, 4);

    job.header.underline = true;
    job.header.titleAlign = 1;
    ui::Image underlined = draw(job, MenuMode::Menu);
    Ink right = InkIn(underlined, job.header.titleRect, kMenuColour);
    EXPECT_LE(job.header.titleRect.right - 1 - right.right, 4);
    // One row of the title is inked all the way across the word.
    int widest = *std::max_element(right.rows.begin(), right.rows.end());
    // The gaps between the letters keep any row of plain text from being inked across the whole
    // word, so a row this full has to be the underline.
    EXPECT_GE(widest, right.right - right.left - 2);
}

// Writes a grey-scale JPEG with libjpeg: one component.
void WriteGreyJpeg(const std::string& path, int width, int height) {
    FILE* file = fopen(path.c_str(), "wb");
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct encoder;
    jpeg_error_mgr errors;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    jpeg_stdio_dest(&encoder, file);
    encoder.image_width = width;
    encoder.image_height = height;
    encoder.input_components = 1;
    encoder.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on the input colour space, so this call has to come after in_color_space
    // is set.
    jpeg_set_defaults(&encoder);
    jpeg_start_compress(&encoder, TRUE);
    std::vector<uint8_t> row(width, 40);
    // jpeg_write_scanlines advances next_scanline, which ends the loop. The same row of value 40
    // is written each time.
    while (encoder.next_scanline < encoder.image_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    // Writes out the buffered end of the JPEG data, so it must come before the file is closed.
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    fclose(file);
}

TEST_F(RenderTest, BmpAndJpegBackgroundsLoadTheRightWayUp) {
    // Top half red, bottom half blue, from ffmpeg.
    const std::string source = "color=c=0xC81E0A:s=720x480,drawbox=x=0:y=240:w=720:h=240:color=0x1432C8:t=fill";
    struct File {
        std::string name, options;
        // JPEG is lossy and converts colours, so its files get a tolerance of 10 where the BMPs
        // get 2.
        int bits, tolerance;
    };
    const File files[] = {
        {"bg24.bmp", "-pix_fmt bgr24", 24, 2},
        {"bg32.BMP", "-pix_fmt bgra", 32, 2},
        {"bg.jpg", "-q:v 2", 24, 10},
        {"bg.JPEG", "-q:v 2", 24, 10},
    };
    for (const File& f : files) {
        ASSERT_TRUE(run("ffmpeg -v error -y -f lavfi -i '" + source + "' -frames:v 1 " + f.options + " " + (dir / f.name)))
            << f.name;
        DvdJob job = SampleJob();
        // With no elements and an empty title, the sampled pixels can come only from the
        // background picture.
        job.elements.clear();
        messages.clear();
        ASSERT_EQ(loadImage(dir / f.name, job.header.background, sink()), 0) << f.name;
        EXPECT_TRUE(messages.empty()) << f.name;
        const BackgroundPicture& picture = job.header.background;
        EXPECT_TRUE(picture.loaded);
        EXPECT_EQ(picture.width, 720);
        EXPECT_EQ(picture.height, 480);
        EXPECT_EQ(picture.bitsPerPixel, f.bits) << f.name;
        ui::Image menu = draw(job, MenuMode::Menu);
        // The expected colours are the ffmpeg ones in decimal: 0xC81E0A is (200, 30, 10) and
        // 0x1432C8 is (20, 50, 200). Rows 10 and 470 lie far from the border at 240, and a picture
        // loaded upside down would swap them.
        for (auto [y, expected] : {std::pair{10, ui::Rgb{200, 30, 10}}, std::pair{470, ui::Rgb{20, 50, 200}}}) {
            ui::Rgb p = At(menu, 360, y);
            EXPECT_NEAR(p.r, expected.r, f.tolerance) << f.name << " row " << y;
            EXPECT_NEAR(p.g, expected.g, f.tolerance) << f.name << " row " << y;
            EXPECT_NEAR(p.b, expected.b, f.tolerance) << f.name << " row " << y;
        }
        // The overlay never shows the picture.
        ui::Image overlay = draw(job, MenuMode::Overlay);
        EXPECT_EQ(At(overlay, 360, 10), (ui::Rgb{0, 0, 0}));
    }

    // A smaller picture covers its own part; the rest stays teal.
    ASSERT_TRUE(run("ffmpeg -v error -y -f lavfi -i color=c=white:s=100x50 -frames:v 1 " + (dir / "small.bmp")));
    DvdJob job = SampleJob();
    ASSERT_EQ(loadImage(dir / "small.bmp", job.header.background, sink()), 0);
    ui::Image menu = draw(job, MenuMode::Menu);
    // In a 100x50 picture the last pixel is (99, 49), so the next two checks probe the first
    // column and the first row outside it.
    EXPECT_EQ(At(menu, 99, 49), (ui::Rgb{255, 255, 255}));
    EXPECT_EQ(At(menu, 100, 49), kMenuColour);
    EXPECT_EQ(At(menu, 99, 50), kMenuColour);

    // A grey JPEG (one component) stays white; it is loaded all the same.
    WriteGreyJpeg(dir / "grey.jpg", 64, 32);
    BackgroundPicture grey;
    ASSERT_EQ(loadImage(dir / "grey.jpg", grey, sink()), 0);
    // The file's samples are 40, so 255 shows that they do not reach the picture, although its
    // size does.
    EXPECT_EQ(PicturePixel(grey, 10, 10), (ui::Rgb{255, 255, 255}));
    EXPECT_EQ(grey.width, 64);
}

TEST_F(RenderTest, TheLastLetterOfTheNameChoosesTheReader) {
    EXPECT_TRUE(IsJpegName("a.jpg"));
    EXPECT_TRUE(IsJpegName("a.JPEG"));
    // Only the final character counts, g or G, so a PNG name also selects the JPEG reader, while
    // "a.jpe" goes to the BMP reader.
    EXPECT_TRUE(IsJpegName("picture.png"));
    EXPECT_TRUE(IsJpegName("menu-background.img.G"));
    EXPECT_FALSE(IsJpegName("a.bmp"));
    EXPECT_FALSE(IsJpegName("a.jpe"));
    EXPECT_FALSE(IsJpegName(""));
    // A JPEG under a BMP name is read as BMP, and refused as one.
    ASSERT_TRUE(run("ffmpeg -v error -y -f lavfi -i color=c=red:s=32x32 -frames:v 1 -f mjpeg " + (dir / "photo.jpe")));
    BackgroundPicture picture;
    EXPECT_EQ(loadImage(dir / "photo.jpe", picture, sink()), -1);
    EXPECT_EQ(messages, (std::vector<Message>{{MessageChannel::Box, "ERROR: The FOURCC code for the source (" +
                                                                       (dir / "photo.jpe") + ") is not a BMP file!\n"}}));
    EXPECT_FALSE(picture.loaded);
}

TEST_F(RenderTest, BadPicturesAreRefusedWithTheirMessages) {
    ui::Image white{kMenuWidth, kMenuHeight, std::vector<uint8_t>(kMenuWidth * kMenuHeight * 3, 255)};
    const std::vector<uint8_t> good = MenuBitmapBytes(white);
    // Returns a patched copy and leaves `good` intact for the next case. The bytes overwrite and
    // do not insert, so they must fit within the file. Multi-byte fields are little-endian: {16}
    // at offset 28 turns the bit depth 24 into 16, as the high byte is already zero.
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> file = good;
        std::copy(bytes.begin(), bytes.end(), file.begin() + at);
        return file;
    };
    const std::string damaged = "ERROR: The BMP file is damaged: its picture does not fit in the file!\n";
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int result;
        std::vector<Message> messages;
    };
    const Case cases[] = {
        {"good", good, 0, {}},
        {"not BM", with(0, {'B', 'N'}), -1, {{MessageChannel::Box, "ERROR: The FOURCC code for the source (" + (dir / "x.bmp") + ") is not a BMP file!\n"}}},
        {"reserved", with(6, {1}), 0, {{MessageChannel::Error, "ERROR: The Reserved bytes are wrong!\n"}}},
        {"16 bits", with(28, {16}), -1, {{MessageChannel::Box, "ERROR: Only 24bit, or better, BMPs are supported!\n"}}},
        {"compressed", with(30, {1}), -1, {{MessageChannel::Box, "ERROR: Only uncompressed 24 and 32 bit BMPs are supported!\n"}}},
        {"short", std::vector<uint8_t>(good.begin(), good.end() - 1), -1, {{MessageChannel::Box, damaged}}},
        {"headers only", std::vector<uint8_t>(good.begin(), good.begin() + 30), -1, {{MessageChannel::Box, damaged}}},
        {"huge", with(18, {0xFF, 0xFF, 0xFF, 0x7F}), -1, {{MessageChannel::Box, damaged}}},
        {"pixels past the end", with(10, {0xFF, 0xFF, 0xFF, 0xFF}), -1, {{MessageChannel::Box, damaged}}},
        {"empty", {}, -1, {{MessageChannel::Box, "ERROR: The FOURCC code for the source (" + (dir / "x.bmp") + ") is not a BMP file!\n"}}},
    };
    for (const Case& c : cases) {
        // Every case is written under the same name, because the expected messages contain that
        // path.
        dir.write("x.bmp", std::string(c.file.begin(), c.file.end()));
        messages.clear();
        BackgroundPicture picture;
        EXPECT_EQ(loadImage(dir / "x.bmp", picture, sink()), c.result) << c.name;
        EXPECT_EQ(messages, c.messages) << c.name;
        // A picture counts as loaded exactly when the result is 0. That includes the case with
        // wrong reserved bytes, which reports an error and still loads.
        EXPECT_EQ(picture.loaded, c.result == 0) << c.name;
    }
    messages.clear();
    BackgroundPicture picture;
    EXPECT_EQ(loadImage(dir / "none.bmp", picture, sink()), -1);
    EXPECT_EQ(loadImage(dir / "none.jpg", picture, sink()), -1);
    dir.write("junk.jpg", "this is not a JPEG file");
    EXPECT_EQ(loadImage(dir / "junk.jpg", picture, sink()), -1);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], (Message{MessageChannel::Box, "Error: Could not open the BMP file - " + (dir / "none.bmp") + "\n"}));
    EXPECT_EQ(messages[1], (Message{MessageChannel::Box, "JPG Error: Unable to open file \"" + (dir / "none.jpg") + "\" for reading!\n"}));
    // A decoder failure goes to the output channel, whereas files that cannot be opened are
    // reported in a box. Only the start of the text is compared, because a status follows it.
    EXPECT_EQ(messages[2].channel, MessageChannel::Output);
    EXPECT_EQ(messages[2].text.rfind("JPG Error: Decoder failed! Error status: ", 0), 0u) << messages[2].text;
    EXPECT_FALSE(picture.loaded);
}

// A 32-bit BMP with colour masks, two pixels a row, rows as given (top
// first when `topDown`).
std::string MaskedBmp(bool topDown, const uint32_t masks[3], const std::vector<uint32_t>& rows) {
    std::string file;
    // Appends the low byte first, as BMP fields require: le(66, 4) writes 66, 0, 0, 0.
    auto le = [&file](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file.push_back(static_cast<char>(value >> (8 * i)));
    };
    const uint32_t height = static_cast<uint32_t>(rows.size() / 2);
    file += "BM";
    // The pixels start at 66: 14 bytes of file header, 40 of info header and 12 of masks. Each row
    // is two pixels of 4 bytes, so two rows make a file of 82 bytes.
    le(66 + 8 * height, 4), le(0, 4), le(66, 4);
    // A negative height marks the rows as stored top first. Height 2 is then written as
    // 0xFFFFFFFE.
    le(40, 4), le(2, 4), le(topDown ? static_cast<uint32_t>(-static_cast<int32_t>(height)) : height, 4);
    // Compression 3 says that the three colour masks follow the info header.
    le(1, 2), le(32, 2), le(3, 4), le(8 * height, 4), le(0, 4), le(0, 4), le(0, 4), le(0, 4);
    for (int i = 0; i < 3; ++i) le(masks[i], 4);
    for (uint32_t pixel : rows) le(pixel, 4);
    return file;
}

TEST_F(RenderTest, TopDownAndMaskedBmpsAreTurnedIntoTheStoredForm) {
    // Red in the low byte, blue in the high one; a 10-bit green.
    const uint32_t masks[3] = {0x000000FF, 0x000FFC00, 0xFF000000};
    // Each value fills its own mask completely, so each must scale to 255, including the green of
    // 1023 out of 1023.
    const uint32_t red = 0xFF, green = 0x3FF << 10, blue = 0xFF000000;
    dir.write("masked.bmp", MaskedBmp(true, masks, {red, green, blue, red | blue}));
    BackgroundPicture picture;
    ASSERT_EQ(loadImage(dir / "masked.bmp", picture, sink()), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(picture.height, 2);
    // The rows were given top first, so the first pair must appear at y = 0 even though the loaded
    // picture is held bottom-up.
    EXPECT_EQ(PicturePixel(picture, 0, 0), (ui::Rgb{255, 0, 0}));
    EXPECT_EQ(PicturePixel(picture, 1, 0), (ui::Rgb{0, 255, 0}));
    EXPECT_EQ(PicturePixel(picture, 0, 1), (ui::Rgb{0, 0, 255}));
    EXPECT_EQ(PicturePixel(picture, 1, 1), (ui::Rgb{255, 0, 255}));
    // Held bottom-up, blue green red unused.
    EXPECT_EQ(std::vector<uint8_t>(picture.pixels.begin(), picture.pixels.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 0}));
}

TEST_F(RenderTest, MenuAndOverlayBitmapsHaveTheExactHeaders) {
    DvdJob job = SampleJob();
    job.dvdDirectory = dir.path();
    ASSERT_EQ(RenderMenuFile(system, job, MenuMode::Menu, sink()), 0);
    // The directory is tried once without and once with a trailing slash; both must lead to a file
    // directly inside it.
    job.dvdDirectory = dir.path() + "/";
    ASSERT_EQ(RenderMenuFile(system, job, MenuMode::Overlay, sink()), 0);
    EXPECT_TRUE(messages.empty());
    const std::string menu = dir.read("menu.bmp"), overlay = dir.read("overlay.bmp");
    // The size field 0x000FD236 is 1036854: 54 header bytes and 720 * 480 * 3 = 1036800 of pixels,
    // which is the 0x000FD200 further on.
    const uint8_t menuHeader[54] = {'B', 'M', 0x36, 0xD2, 0x0F, 0, 0, 0, 0, 0, 54, 0, 0, 0,
                                    40, 0, 0, 0, 0xD0, 2, 0, 0, 0xE0, 1, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                                    0, 0xD2, 0x0F, 0, 0xC4, 0x0E, 0, 0, 0xC4, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(menu.size(), 1036854u);
    EXPECT_EQ(menu.substr(0, 54), std::string(reinterpret_cast<const char*>(menuHeader), 54));
    // Bottom row first, blue green red: the teal corner.
    EXPECT_EQ(menu.substr(54, 3), std::string("\x80\x80\x00", 3));
    // Goes 8 bytes past the 54 header bytes, to take in the first two palette entries, black and
    // white. The pixel offset 0x436 is 1078, after all 256 entries.
    const uint8_t overlayHeader[62] = {'B', 'M', 0x36, 0x4A, 0x05, 0, 0, 0, 0, 0, 0x36, 4, 0, 0,
                                       40, 0, 0, 0, 0xD0, 2, 0, 0, 0xE0, 1, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0,
                                       0, 0x46, 0x05, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0,
                                       0, 0, 0, 0, 255, 255, 255, 0};
    ASSERT_EQ(overlay.size(), 346678u);
    EXPECT_EQ(overlay.substr(0, 62), std::string(reinterpret_cast<const char*>(overlayHeader), 62));
    // The other 254 palette entries, 1016 bytes, must be zero.
    EXPECT_EQ(overlay.substr(62, 1078 - 62), std::string(1078 - 62, '\0'));
    for (size_t i = 1078; i < overlay.size(); ++i) ASSERT_LE(static_cast<uint8_t>(overlay[i]), 1);

    // What our BMP writer makes, our reader loads back unchanged.
    BackgroundPicture back;
    ASSERT_EQ(loadImage(dir / "menu.bmp", back, sink()), 0);
    // A 24-bit file is kept as it stands, bottom row first, so the loaded pixels equal everything
    // after the 54-byte header.
    EXPECT_EQ(back.pixels, std::vector<uint8_t>(menu.begin() + 54, menu.end()));

    // A directory that cannot be written is reported, not passed over.
    job.dvdDirectory = dir / "missing";
    EXPECT_EQ(RenderMenuFile(system, job, MenuMode::Menu, sink()), -1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Error writing " + (dir / "missing") + "/menu.bmp: No such file or directory\n");
}

} // namespace

// The application lives on main's stack: Qt's own globals must outlive it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Must precede the QApplication, which chooses its platform when constructed. The final 0
    // keeps a value already set in the environment, so another platform can be chosen from
    // outside.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
