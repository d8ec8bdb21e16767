// rasterpipe: a 24-bit (or 32-bit) 720 x 480 BMP, the DVD menu picture,
// becomes a YUV4MPEG stream for mpeg2enc: BT.601 studio range, 4:2:0 with
// MPEG-2 chroma siting, 29.97 Hz, one picture (the menu holds it still).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Version.h"

namespace {

// Loads the whole picture into memory, checks its header and size, converts it into one buffer of
// three planes and writes that buffer behind a text header. The checks come before any pixel is
// read, because the pixel lookup does no bounds checking of its own. The output file is opened
// only after the conversion, so a refused picture leaves an existing output file as it was. The
// exit status is 0 when done, 1 for a file or picture error and 2 for wrong arguments.
constexpr int kWidth = 720, kHeight = 480;
constexpr int kFrames = 1;

// Builds the number byte by byte, lowest first, so neither alignment nor the host's byte order
// matters. The cast keeps a top byte of 128 or more from being shifted into the sign bit of an
// int.
uint32_t Read32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint8_t Clamp(int value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

bool ReadFile(const char* path, std::vector<uint8_t>& bytes)
{
    FILE* in = std::fopen(path, "rb");
    if (in == nullptr)
        return false;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    const bool ok = !std::ferror(in);
    std::fclose(in);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return vexlin::PrintVersion("rasterpipe");
    if (argc != 3) {
        std::fprintf(stderr, "usage: rasterpipe IN.bmp OUT.yuv\n       rasterpipe --version\n");
        return 2;
    }
    std::vector<uint8_t> bmp;
    if (!ReadFile(argv[1], bmp)) {
        std::fprintf(stderr, "rasterpipe: cannot read %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    // 54 bytes are the 14-byte file header and the 40-byte information header, so the fixed
    // offsets read below lie inside the buffer.
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') {
        std::fprintf(stderr, "rasterpipe: %s is not a BMP file\n", argv[1]);
        return 1;
    }
    const uint32_t pixelOffset = Read32(&bmp[10]);
    // Width and height are signed in a BMP; a negative height means that the rows are stored from
    // the top down.
    const int width = static_cast<int32_t>(Read32(&bmp[18]));
    const int storedHeight = static_cast<int32_t>(Read32(&bmp[22]));
    const int bits = Read16(&bmp[28]);
    const uint32_t compression = Read32(&bmp[30]);
    const bool topDown = storedHeight < 0;
    const int height = topDown ? -storedHeight : storedHeight;
    // Compression 0 is plain pixels; 3 is the bit-field layout, taken for 32-bit pictures only.
    if ((bits != 24 && bits != 32) || (compression != 0 && !(bits == 32 && compression == 3))) {
        std::fprintf(stderr, "rasterpipe: %s: only uncompressed 24 and 32-bit BMPs are supported\n", argv[1]);
        return 1;
    }
    if (width != kWidth || height != kHeight) {
        std::fprintf(stderr, "rasterpipe: %s is %dx%d, not %dx%d\n", argv[1], width, height, kWidth, kHeight);
        return 1;
    }
    const size_t bytesPerPixel = static_cast<size_t>(bits / 8);
    // Rows are padded to a multiple of 4 bytes. At 720 pixels both depths already fit, with 2160
    // and 2880 bytes.
    const size_t stride = (static_cast<size_t>(width) * bytesPerPixel + 3) & ~size_t{3};
    // The offset is compared first so that the subtraction cannot wrap below zero. A 24-bit
    // picture needs 2160 * 480 = 1036800 bytes after the offset.
    if (pixelOffset > bmp.size() || bmp.size() - pixelOffset < stride * static_cast<size_t>(height)) {
        std::fprintf(stderr, "rasterpipe: %s is cut short\n", argv[1]);
        return 1;
    }

    // Planes Y, Cb, Cr; chroma from the average of each 2 x 2 block.
    std::vector<uint8_t> frame(kWidth * kHeight * 3 / 2);
    uint8_t* yPlane = frame.data();
    // The luma plane takes 345600 bytes and each chroma plane a quarter of that, 86400, which
    // fills the 518400 bytes of the buffer.
    uint8_t* cbPlane = yPlane + kWidth * kHeight;
    uint8_t* crPlane = cbPlane + kWidth * kHeight / 4;
    auto pixel = [&](int x, int y) {
        // In a bottom-up picture the top line, y = 0, is stored row 479.
        const int row = topDown ? y : height - 1 - y;
        return &bmp[pixelOffset + static_cast<size_t>(row) * stride + static_cast<size_t>(x) * bytesPerPixel];
    };
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = pixel(x, y); // blue, green, red
            // The weights are in 256ths and 128 rounds. White gives (220 * 255 + 128) >> 8 = 219,
            // plus 16 is 235; black gives 16.
            yPlane[y * kWidth + x] = Clamp(((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16);
        }
    }
    for (int y = 0; y < kHeight; y += 2) {
        for (int x = 0; x < kWidth; x += 2) {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const uint8_t* p = pixel(x + dx, y + dy);
                    b += p[0], g += p[1], r += p[2];
                }
            // Sums of four: the shifts take the average along.
            const int at = (y / 2) * (kWidth / 2) + x / 2;
            // The shift by 10 is 8 bits for the weights and 2 for the four pixels, and 512 is half
            // of 1024 for rounding. Four pure blue pixels give b = 1020, so (114240 + 512) >> 10 =
            // 112 and Cb is 240. The three weights add up to 0, so a grey block gives 128 in both
            // planes.
            cbPlane[at] = Clamp(((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128);
            crPlane[at] = Clamp(((112 * r - 94 * g - 18 * b + 512) >> 10) + 128);
        }
    }

    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "rasterpipe: cannot write %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    bool ok = std::fprintf(out, "YUV4MPEG2 W%d H%d F30000:1001 Ip A10:11 C420mpeg2\n", kWidth, kHeight) > 0;
    // The planes already lie in the order the stream wants, Y, Cb, Cr, so a frame is its marker
    // line and one write.
    for (int i = 0; ok && i < kFrames; ++i)
        ok = std::fputs("FRAME\n", out) >= 0 && std::fwrite(frame.data(), 1, frame.size(), out) == frame.size();
    // Buffered bytes may reach the disk only now, so a full disk can show up here first; the
    // result has to count as part of the writing.
    if (std::fclose(out) != 0)
        ok = false;
    if (!ok) {
        std::fprintf(stderr, "Error writing %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    return 0;
}
