// The JPEG reader, on libjpeg: a three-component picture becomes a 24-bit
// bottom-up bitmap (blue, green, red; the first scanline is the top row);
// pictures with other components stay white.
#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>

#include "desktop/dvd/MenuImages.h"

namespace vexlin::dvd {

namespace {

// More decoded picture than this is refused as if memory had run out: a
// few bytes of header must not make the reader fill gigabytes.
constexpr uint64_t kMostPictureBytes = 512u << 20;

enum class Stage { SetUp, Start, Scanlines };

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf escape;
};

void Escape(j_common_ptr decoder) { longjmp(reinterpret_cast<ErrorManager*>(decoder->err)->escape, 1); }
void Quiet(j_common_ptr) {}

} // namespace

int LoadJpeg(const std::vector<uint8_t>& file, BackgroundPicture& picture, const MenuMessageSink& messages) {
    jpeg_decompress_struct decoder;
    ErrorManager errors;
    decoder.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = Escape;
    errors.base.output_message = Quiet; // warnings of damaged data are not shown
    std::vector<uint8_t> scanline;
    // Volatile: read again after a jump back.
    volatile Stage stage = Stage::SetUp;
    if (setjmp(errors.escape)) {
        const std::string status = std::to_string(errors.base.msg_code);
        jpeg_destroy_decompress(&decoder);
        clearImage(picture);
        if (stage == Stage::SetUp)
            Report(messages, MessageChannel::Output, "JPG Error: Decoder failed! Error status: " + status + "\n");
        else if (stage == Stage::Start)
            Report(messages, MessageChannel::Output, "Error: Decoder failed! Error status: " + status + "\n");
        else
            Report(messages, MessageChannel::Box, "JPG Error: Decoder failed! Error status: " + status + "\n");
        return -1;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&decoder, TRUE);

    const int width = static_cast<int>(decoder.image_width), height = static_cast<int>(decoder.image_height);
    // Rows padded to 4 bytes, as every bitmap's are.
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * 3 + 3) / 4 * 4;
    const uint64_t pictureBytes = rowBytes * static_cast<uint64_t>(height);
    bool allocated = pictureBytes <= kMostPictureBytes;
    if (allocated) {
        try {
            picture.pixels.assign(pictureBytes, 0xFF);
        } catch (const std::bad_alloc&) {
            allocated = false;
        }
    }
    if (!allocated) {
        jpeg_destroy_decompress(&decoder);
        Report(messages, MessageChannel::Box, "ACK! Could not malloc the bitmap buffer!");
        return -1;
    }
    picture.width = width;
    picture.height = height;
    picture.bitsPerPixel = 24;

    if (decoder.num_components == 3) {
        decoder.out_color_space = JCS_RGB;
        try {
            scanline.resize(static_cast<size_t>(width) * 3);
        } catch (const std::bad_alloc&) {
            jpeg_destroy_decompress(&decoder);
            clearImage(picture);
            Report(messages, MessageChannel::Output, "Error: Out of memory!\n");
            return -1;
        }
        stage = Stage::Start;
        jpeg_start_decompress(&decoder);
        stage = Stage::Scanlines;
        while (decoder.output_scanline < decoder.output_height) {
            JSAMPROW row = scanline.data();
            const int top = static_cast<int>(decoder.output_scanline);
            if (jpeg_read_scanlines(&decoder, &row, 1) != 1) break;
            uint8_t* to = picture.pixels.data() + static_cast<uint64_t>(height - 1 - top) * rowBytes;
            for (int x = 0; x < width; ++x) {
                to[3 * x] = scanline[3 * x + 2];
                to[3 * x + 1] = scanline[3 * x + 1];
                to[3 * x + 2] = scanline[3 * x];
            }
        }
        jpeg_finish_decompress(&decoder);
    }
    jpeg_destroy_decompress(&decoder);
    picture.loaded = true;
    return 0;
}

} // namespace vexlin::dvd
