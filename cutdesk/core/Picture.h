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

// The planes' size for a picture size: macroblock rows of an interlaced
// sequence come in pairs, so the height is rounded to 32 lines.
inline int CodedWidth(int width) { return (width + 15) / 16 * 16; }
inline int CodedHeight(int height) { return (height + 31) / 32 * 32; }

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

// The decoder, primed for one key file's picture size. Every decode starts
// at a picture start code; the sequence header the decoder library needs
// first is made from the primed size (default matrices, 4:2:0, interlaced).
class PictureDecoder {
public:
    PictureDecoder();
    ~PictureDecoder();
    PictureDecoder(const PictureDecoder&) = delete;
    PictureDecoder& operator=(const PictureDecoder&) = delete;

    // False when the size cannot be decoded (0, or beyond the 12 bits a
    // sequence header holds). The aspect code only labels the sequence;
    // one outside 1 .. 4 is taken as 2 (4:3).
    bool prime(int width, int height, int aspect);
    // Immediate output: the first picture of the block (which starts at a
    // picture start code), or false when the block holds no picture header,
    // no MPEG-2 picture coding extension after it, or nothing the decoder
    // could make a picture of. A cut-short picture comes out with what was
    // decoded of it; the rest is black.
    bool decodeKeyFrame(const uint8_t* data, size_t length, DecodedFrame* frame);

    // Reordered output (GOP decoding). A run starts with beginRun; blocks
    // are then handed over in decode order, each from a picture start code.
    // A B picture is output as soon as it is decoded, an I or P picture
    // when the next I or P picture has been decoded; nothing is output for
    // the first picture of the run, and the run's last I or P picture is
    // never output. A picture counts as decoded when the start code after
    // it arrives: with the next block, or with endRun.
    using FrameOutput = std::function<void(const DecodedFrame&)>;
    void beginRun();
    // False when the block holds no picture header (nothing is fed then).
    bool decodeReordered(const uint8_t* data, size_t length, const FrameOutput& output);
    void endRun(const FrameOutput& output);

private:
    struct State;
    std::unique_ptr<State> state_;
};

enum class FieldDisplay { DoubleFirstField = 0, BothFields = 1 };

// Upsampling and conversion with buffers for one picture size. A frame of
// another size, or with planes shorter than its size needs, is not
// converted: the image is left empty (0 x 0).
class Converter {
public:
    Converter(int width, int height);
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // False when the buffers could not be allocated ("YUV Buffer Malloc
    // failed!"); nothing is converted then.
    bool valid() const;
    // One field (top: rows 0, 2, 4, ...) into `image` (sized here).
    void convertField(const DecodedFrame& frame, bool top, RgbImage& image);
    // Both fields, first field first.
    void convertFrame(const DecodedFrame& frame, RgbImage& image);
    // What the editor shows: the first field line-doubled, or both.
    void showFrame(const DecodedFrame& frame, FieldDisplay mode, RgbImage& image);
    // One field (top or bottom) line-doubled over the whole picture: a
    // field image as the GOP's field list and the frame editor show it.
    void showField(const DecodedFrame& frame, bool top, RgbImage& image);

private:
    bool fits(const DecodedFrame& frame) const;
    void upsample(const DecodedFrame& frame);
    void convertRows(const DecodedFrame& frame, bool top, RgbImage& image) const;
    void doubleLines(bool top, RgbImage& image) const;

    int width_ = 0, height_ = 0;
    int codedWidth_ = 0, codedHeight_ = 0;
    // Cb and Cr at half width and full height, then at full size.
    std::unique_ptr<uint8_t[]> cb422_, cr422_, cb444_, cr444_;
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
// The image as top-down RGB rows (what the window layer's Image holds).
void TopDownRgb(const RgbImage& image, std::vector<uint8_t>& rgb);

} // namespace vexlin::cutdesk
