// FRAMEDEC: the frame decoder plug-in of frame-accurate cuts, on libmpeg2.
// It decodes one GOP handed over as video MuxNodes in decode order and
// writes the frames a cut keeps, in display order, as YUV4MPEG 4:2:0.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>

extern "C" {
#include <mpeg2.h>
}

#include "plugins/api/FrameDecoderApi.h"

namespace {

using vexlin::MuxNode;

// What DLLSetup was told; a GOP of another size is refused.
struct Setup {
    bool done = false;
    int vertical = 0;
    int horizontal = 0;
} setup;

// The largest picture MPEG-2 main profile at high level carries, with room.
constexpr int kMaxDimension = 4096;

// "F" of the stream header: the frame rate as a fraction of whole numbers.
std::string FrameRate(unsigned period)
{
    struct Rate {
        unsigned period, num, den;
    };
    // frame_period counts the 27 MHz clock.
    static const Rate kRates[] = {{1126125, 24000, 1001}, {1125000, 24, 1},     {1080000, 25, 1},
                                  {900900, 30000, 1001},  {900000, 30, 1},      {540000, 50, 1},
                                  {450450, 60000, 1001},  {450000, 60, 1}};
    for (const Rate& rate : kRates)
        if (rate.period == period)
            return std::to_string(rate.num) + ":" + std::to_string(rate.den);
    return "27000000:" + std::to_string(period == 0 ? 900900 : period);
}

class Y4mWriter {
public:
    explicit Y4mWriter(const char* path) : file_(std::fopen(path, "wb")) {}
    ~Y4mWriter()
    {
        if (file_)
            std::fclose(file_);
    }
    Y4mWriter(const Y4mWriter&) = delete;
    Y4mWriter& operator=(const Y4mWriter&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    bool failed() const { return failed_; }
    int frames() const { return frames_; }

    void frame(const mpeg2_sequence_t& sequence, const mpeg2_picture_t& picture, const mpeg2_fbuf_t& buffer)
    {
        if (failed_)
            return;
        if (frames_ == 0)
            header(sequence, picture);
        put("FRAME\n", 6);
        const unsigned width = sequence.picture_width, height = sequence.picture_height;
        for (unsigned y = 0; y < height; ++y)
            put(buffer.buf[0] + static_cast<size_t>(y) * sequence.width, width);
        // 4:2:0: the chroma planes are half the size each way.
        const unsigned chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
        for (int plane = 1; plane <= 2; ++plane)
            for (unsigned y = 0; y < chromaHeight; ++y)
                put(buffer.buf[plane] + static_cast<size_t>(y) * sequence.chroma_width, chromaWidth);
        ++frames_;
    }

    // True when everything went out.
    bool close()
    {
        if (!file_)
            return false;
        bool good = !failed_ && std::fclose(file_) == 0;
        file_ = nullptr;
        return good;
    }

private:
    void header(const mpeg2_sequence_t& sequence, const mpeg2_picture_t& picture)
    {
        char interlacing = 'p';
        if (!(sequence.flags & SEQ_FLAG_PROGRESSIVE_SEQUENCE) && !(picture.flags & PIC_FLAG_PROGRESSIVE_FRAME))
            interlacing = (picture.flags & PIC_FLAG_TOP_FIELD_FIRST) ? 't' : 'b';
        unsigned aspectW = sequence.pixel_width, aspectH = sequence.pixel_height;
        if (aspectW == 0 || aspectH == 0) {
            aspectW = 0; // unknown
            aspectH = 0;
        } else {
            const unsigned g = std::gcd(aspectW, aspectH);
            aspectW /= g;
            aspectH /= g;
        }
        char text[160];
        int length = std::snprintf(text, sizeof text, "YUV4MPEG2 W%u H%u F%s I%c A%u:%u C420mpeg2\n",
                                   sequence.picture_width, sequence.picture_height,
                                   FrameRate(sequence.frame_period).c_str(), interlacing, aspectW, aspectH);
        put(text, static_cast<size_t>(length));
    }

    void put(const void* bytes, size_t length)
    {
        if (!failed_ && std::fwrite(bytes, 1, length, file_) != length)
            failed_ = true;
    }

    std::FILE* file_;
    bool failed_ = false;
    int frames_ = 0;
};

// Decodes the list and hands every frame of the GOP, in display order, to
// the writer when `keep` says so. Returns the frames written, or negative.
int Decode(MuxNode* gop, int side, int frameNumber, Y4mWriter& out)
{
    mpeg2dec_t* decoder = mpeg2_init();
    if (!decoder)
        return -4;
    const mpeg2_info_t* info = mpeg2_info(decoder);
    int shown = 0;        // frames of the GOP displayed so far
    bool gopEnded = false; // the next GOP's I-frame came up for display
    bool sizeWrong = false;
    static uint8_t kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};

    auto display = [&]() {
        if (!info->display_fbuf || !info->display_picture || !info->sequence || gopEnded)
            return;
        const bool iFrame = (info->display_picture->flags & PIC_MASK_CODING_TYPE) == PIC_FLAG_CODING_TYPE_I;
        if (iFrame && shown > 0) {
            gopEnded = true;
            return;
        }
        const bool kept = side == vexlin::kFaeSideStart ? shown < frameNumber : shown >= frameNumber;
        if (kept)
            out.frame(*info->sequence, *info->display_picture, *info->display_fbuf);
        ++shown;
    };
    // Feeds one buffer and handles what the decoder finds in it.
    auto feed = [&](uint8_t* begin, uint8_t* end) {
        mpeg2_buffer(decoder, begin, end);
        for (;;) {
            mpeg2_state_t state = mpeg2_parse(decoder);
            switch (state) {
            case STATE_BUFFER: return;
            case STATE_SEQUENCE:
                if (static_cast<int>(info->sequence->picture_width) != setup.horizontal ||
                    static_cast<int>(info->sequence->picture_height) != setup.vertical)
                    sizeWrong = true;
                break;
            case STATE_SLICE:
            case STATE_END:
            case STATE_INVALID_END: display(); break;
            default: break;
            }
        }
    };
    for (MuxNode* node = gop; node && !gopEnded && !sizeWrong; node = node->next)
        if (node->data && node->size > 0)
            feed(node->data, node->data + node->size);
    // The end code brings out the last reference frame.
    if (!gopEnded && !sizeWrong)
        feed(kSequenceEnd, kSequenceEnd + sizeof kSequenceEnd);
    mpeg2_close(decoder);
    if (sizeWrong)
        return -3;
    if (shown == 0)
        return -4; // nothing in the list decoded
    return out.frames();
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int DLLCheckVer(int version)
{
    return version == vexlin::kFrameDecoderVersion ? 0 : -1;
}

__attribute__((visibility("default"))) int DLLSetup(int vertical, int horizontal)
{
    setup = Setup{};
    if (vertical <= 0 || horizontal <= 0 || vertical > kMaxDimension || horizontal > kMaxDimension)
        return -1;
    setup.done = true;
    setup.vertical = vertical;
    setup.horizontal = horizontal;
    return 0;
}

__attribute__((visibility("default"))) int DLLDecodeData(const char* path, MuxNode* gop, int side, int frameNumber)
{
    if (!setup.done || !path || !gop || (side != vexlin::kFaeSideStart && side != vexlin::kFaeSideEnd))
        return -1;
    Y4mWriter out(path);
    if (!out.isOpen())
        return -2;
    int frames = Decode(gop, side, frameNumber, out);
    if (!out.close() && frames >= 0)
        return -2;
    return frames;
}

__attribute__((visibility("default"))) int DLLShutdown()
{
    setup = Setup{};
    return 0;
}

} // extern "C"
