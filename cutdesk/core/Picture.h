// Cutdesk's pictures: MPEG-2 decoding on libmpeg2 from memory blocks that
// start at a picture start code, the chroma upsampling and BT.601 colour
// conversion to bottom-up BGR images, the field display modes, decimation,
// and BMP files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexlin::cutdesk {

// One decoded picture: Y at the macroblock-rounded size (width to a
// multiple of 16, height to a multiple of 32), Cb and Cr at half of each.
struct DecodedFrame {
    int width = 0, height = 0;         // the picture size of the key file
    int codedWidth = 0, codedHeight = 0; // the planes' size
    std::vector<uint8_t> y, cb, cr;
    int pictureStructure = 3; // 1 top field, 2 bottom field, 3 frame
    bool topFieldFirst = false;
    bool repeatFirstField = false;
    bool firstFieldTop = false; // which field is shown first
};

// width x height x 3 bytes, bottom-up rows, each pixel blue, green, red.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> bgr;
};

// The decoder, primed for one key file's picture size.
class PictureDecoder {
public:
    PictureDecoder();
    ~PictureDecoder();
    // False when the size cannot be decoded (0, or beyond what the decoder takes).
    bool prime(int width, int height, int aspect);
    // Immediate output: the first picture of the block (which starts at a
    // picture start code), or false when the block holds no picture header.
    bool decodeKeyFrame(const uint8_t* data, size_t length, DecodedFrame* frame);

private:
    struct State;
    std::unique_ptr<State> state_;
};

enum class FieldDisplay { DoubleFirstField = 0, BothFields = 1 };

// Upsampling and conversion with buffers for one picture size.
class Converter {
public:
    Converter(int width, int height);
    // One field (top: rows 0, 2, 4, ...) into `image` (sized here).
    void convertField(const DecodedFrame& frame, bool top, RgbImage& image);
    // Both fields, first field first.
    void convertFrame(const DecodedFrame& frame, RgbImage& image);
    // What the editor shows: the first field line-doubled, or both.
    void showFrame(const DecodedFrame& frame, FieldDisplay mode, RgbImage& image);
};

// Chroma upsampling of one plane (exposed for its tests): 4:2:0 to 4:2:2
// (field-aware, rows doubled) and 4:2:2 to 4:4:4 (columns doubled).
void UpsampleVertical(const uint8_t* in, int width, int height, uint8_t* out);   // height: luma rows
void UpsampleHorizontal(const uint8_t* in, int width, int rows, uint8_t* out);   // width: chroma columns

// Every 2nd (resize 1) or 4th (resize 2) pixel of every 2nd or 4th row.
RgbImage Decimate(const RgbImage& image, int resize);
// Resampled to floor(4 x height / 3) pixels a row (saveBitmapFixedAspect).
RgbImage FixedAspect(const RgbImage& image);
// A 24-bit BMP file; false when it cannot be written.
bool WriteBmp(const std::string& path, const RgbImage& image);

} // namespace vexlin::cutdesk
