// FRAMEDEC: the frame decoder plug-in of frame-accurate cuts, on libmpeg2.
// It decodes one GOP handed over as video MuxNodes in decode order and
// writes the frames a cut keeps, in display order, as YUV4MPEG 4:2:0.
//
// The picture buffers are the plug-in's own, never libmpeg2's: libmpeg2
// leaves whatever a damaged slice does not cover as the buffer held it, so
// each buffer is filled before a picture is decoded into it, with the
// picture decoded before it (black for the first). Every byte written is
// then defined, and a damaged slice shows the picture before it. A GOP whose
// frames the decoder cannot all make out, from its I-frame on, is refused.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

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

// The picture buffers handed to libmpeg2, all of the sequence's coded size.
class PictureBuffers {
public:
    struct Buffer {
        std::unique_ptr<uint8_t[]> storage;
        uint8_t* planes[3] = {};
        bool used = false;
    };

    // Forgets every buffer: a sequence header starts the decoder afresh.
    // Each plane has rows to spare below the picture: a damaged stream can
    // make libmpeg2 write a field's macroblock row past the coded height
    // (field pictures in a sequence whose height is not a multiple of 32).
    void reset(const mpeg2_sequence_t& sequence)
    {
        buffers_.clear();
        const size_t rows = (static_cast<size_t>(sequence.height) + 31) / 32 * 32 + kSpareRows;
        lumaSize_ = static_cast<size_t>(sequence.width) * rows;
        chromaSize_ = static_cast<size_t>(sequence.chroma_width) * (rows / 2);
    }

    // A free buffer holding a copy of `like`, or black when there is none;
    // null when memory runs out.
    Buffer* take(const Buffer* like)
    {
        Buffer* buffer = nullptr;
        for (const std::unique_ptr<Buffer>& candidate : buffers_)
            if (!candidate->used) {
                buffer = candidate.get();
                break;
            }
        if (!buffer) {
            auto fresh = std::make_unique<Buffer>();
            // Aligned as libmpeg2 aligns its own.
            fresh->storage.reset(new (std::nothrow) uint8_t[lumaSize_ + 2 * chromaSize_ + kAlign]);
            if (!fresh->storage)
                return nullptr;
            const uintptr_t at = reinterpret_cast<uintptr_t>(fresh->storage.get());
            fresh->planes[0] = fresh->storage.get() + (kAlign - at % kAlign) % kAlign;
            fresh->planes[1] = fresh->planes[0] + lumaSize_;
            fresh->planes[2] = fresh->planes[1] + chromaSize_;
            buffers_.push_back(std::move(fresh));
            buffer = buffers_.back().get();
        }
        if (like && like != buffer) {
            std::memcpy(buffer->planes[0], like->planes[0], lumaSize_ + 2 * chromaSize_);
        } else if (!like) {
            std::memset(buffer->planes[0], 16, lumaSize_);
            std::memset(buffer->planes[1], 128, 2 * chromaSize_);
        }
        buffer->used = true;
        return buffer;
    }

    static void release(const mpeg2_fbuf_t* done)
    {
        if (done && done->id)
            static_cast<Buffer*>(done->id)->used = false;
    }

private:
    static constexpr size_t kAlign = 64;
    static constexpr size_t kSpareRows = 64;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    size_t lumaSize_ = 0, chromaSize_ = 0;
};

// libmpeg2 does not set up all of its own state before a damaged stream
// uses it (a slice read without the headers that set its tables): while the
// plug-in decodes, every allocation libmpeg2 makes starts as zeros, so such
// a stream decodes the same way every time. Set for one decode only: no
// hook is left pointing into the plug-in once it is unloaded.
void* ZeroedAllocation(unsigned size, mpeg2_alloc_t)
{
    // libmpeg2 aligns its own allocations to 64 bytes.
    const size_t rounded = size == 0 ? 64 : (static_cast<size_t>(size) + 63) / 64 * 64;
    void* memory = std::aligned_alloc(64, rounded);
    if (memory)
        std::memset(memory, 0, rounded);
    return memory;
}

int ZeroedRelease(void* memory)
{
    std::free(memory);
    return 1;
}

struct ZeroedMemory {
    ZeroedMemory() { mpeg2_malloc_hooks(ZeroedAllocation, ZeroedRelease); }
    ~ZeroedMemory() { mpeg2_malloc_hooks(nullptr, nullptr); }
    ZeroedMemory(const ZeroedMemory&) = delete;
    ZeroedMemory& operator=(const ZeroedMemory&) = delete;
};

struct DecoderClose {
    void operator()(mpeg2dec_t* decoder) const { mpeg2_close(decoder); }
};

// Decodes the list and hands every frame of the GOP, in display order, to
// the writer when it is kept. Returns the frames written, or a failure.
int Decode(MuxNode* gop, int side, int frameNumber, Y4mWriter& out)
{
    const ZeroedMemory zeroed; // outlives the decoder, which frees through it
    const std::unique_ptr<mpeg2dec_t, DecoderClose> owned(mpeg2_init());
    mpeg2dec_t* decoder = owned.get();
    if (!decoder)
        return vexlin::kFrameDecoderFailed;
    const mpeg2_info_t* info = mpeg2_info(decoder);
    PictureBuffers buffers;
    PictureBuffers::Buffer* lastDecoded = nullptr;
    int fed = 0;             // nodes handed to the decoder
    int pictures = 0;        // pictures the decoder began (a field pair is one)
    int shown = 0;           // frames of the GOP displayed so far
    bool gopEnded = false;   // the next GOP's I-frame came up for display
    bool undecodable = false;
    bool outOfMemory = false;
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
    auto giveBuffer = [&](const PictureBuffers::Buffer* like) {
        PictureBuffers::Buffer* buffer = buffers.take(like);
        if (!buffer)
            outOfMemory = true;
        else
            mpeg2_set_buf(decoder, buffer->planes, buffer);
        return buffer;
    };
    // Feeds one buffer and handles what the decoder finds in it; false when
    // the decoding is given up.
    auto feed = [&](uint8_t* begin, uint8_t* end, bool firstNode) {
        mpeg2_buffer(decoder, begin, end);
        for (;;) {
            const mpeg2_state_t state = mpeg2_parse(decoder);
            switch (state) {
            case STATE_BUFFER: return true;
            case STATE_SEQUENCE_MODIFIED: // a later header of the same coded size
            case STATE_SEQUENCE: {
                const mpeg2_sequence_t& sequence = *info->sequence;
                // Another size, or other than 4:2:0, is not this GOP.
                if (static_cast<int>(sequence.picture_width) != setup.horizontal ||
                    static_cast<int>(sequence.picture_height) != setup.vertical ||
                    sequence.chroma_width * 2 != sequence.width || sequence.chroma_height * 2 != sequence.height) {
                    undecodable = true;
                    return false;
                }
                if (state == STATE_SEQUENCE_MODIFIED)
                    break;
                mpeg2_custom_fbuf(decoder, 1);
                buffers.reset(sequence);
                lastDecoded = nullptr;
                // The two references a picture may point at before any
                // has been decoded.
                if (!giveBuffer(nullptr) || !giveBuffer(nullptr))
                    return false;
                break;
            }
            case STATE_PICTURE: {
                // The GOP decodes from its own I-frame, or not at all.
                const int type = info->current_picture->flags & PIC_MASK_CODING_TYPE;
                if (pictures == 0 && (!firstNode || type != PIC_FLAG_CODING_TYPE_I)) {
                    undecodable = true;
                    return false;
                }
                ++pictures;
                lastDecoded = giveBuffer(lastDecoded);
                if (!lastDecoded)
                    return false;
                break;
            }
            case STATE_SLICE:
            case STATE_END:
            case STATE_INVALID_END:
                display();
                PictureBuffers::release(info->discard_fbuf);
                break;
            default: break;
            }
        }
    };
    for (MuxNode* node = gop; node && !gopEnded; node = node->next) {
        if (!node->data || node->size == 0)
            continue;
        ++fed;
        if (!feed(node->data, node->data + node->size, fed == 1))
            break;
    }
    // The end code brings out the last reference frame.
    if (!gopEnded && !undecodable && !outOfMemory)
        feed(kSequenceEnd, kSequenceEnd + sizeof kSequenceEnd, false);
    if (outOfMemory)
        return vexlin::kFrameDecoderFailed;
    // Every frame handed over is one picture: a frame the decoder could not
    // make out leaves the GOP without it.
    if (undecodable || pictures != fed || shown == 0)
        return vexlin::kFrameDecoderUndecodable;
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
        return vexlin::kFrameDecoderBadCall;
    Y4mWriter out(path);
    if (!out.isOpen())
        return vexlin::kFrameDecoderFailed;
    int frames = Decode(gop, side, frameNumber, out);
    if (!out.close() && frames >= 0)
        return vexlin::kFrameDecoderFailed;
    return frames;
}

__attribute__((visibility("default"))) int DLLShutdown()
{
    setup = Setup{};
    return 0;
}

} // extern "C"
