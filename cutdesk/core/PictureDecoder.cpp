// Cutdesk's picture decoder on libmpeg2. Blocks start at a picture start
// code, so each decode is preceded by a sequence header and sequence
// extension made from the key file's size; the block is fed in 2048-byte
// portions, then nothing but sequence end codes, so the decoder always
// finishes the last picture and stops.
//
// Pictures are decoded into buffers of our own, filled before each picture
// (black, or for GOP decoding the picture decoded before it), because
// libmpeg2 leaves what a damaged or cut-short slice does not cover as the
// buffer held it. Each plane has spare rows below the coded height: a
// damaged field picture can make libmpeg2 write a macroblock row past it.
#include "cutdesk/core/Picture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
#include <mpeg2.h>
}

#include "engine/mpeg/StartCode.h"

namespace vexlin::cutdesk {
namespace {

constexpr size_t kPortion = 2048;
// The largest size a sequence header holds without its extension's bits.
constexpr int kMaxDimension = 4095;
constexpr int kSpareRows = 64;
// End codes fed after a block: enough portions for libmpeg2 to finish any
// picture and report the end; more would only mean it is stuck.
constexpr int kEndPortions = 4;

const uint8_t* SequenceEnds()
{
    static uint8_t ends[kPortion];
    static const bool filled = [] {
        for (size_t at = 0; at + 4 <= kPortion; at += 4) {
            ends[at + 2] = 0x01;
            ends[at + 3] = 0xB7;
        }
        return true;
    }();
    (void)filled;
    return ends;
}

// Appends `value` as `bits` bits, most significant first.
class BitWriter {
public:
    void put(uint32_t value, int bits)
    {
        for (int bit = bits - 1; bit >= 0; --bit) {
            current_ = static_cast<uint8_t>(current_ << 1 | ((value >> bit) & 1));
            if (++filled_ == 8) {
                bytes_.push_back(current_);
                current_ = 0;
                filled_ = 0;
            }
        }
    }
    std::vector<uint8_t> take()
    {
        if (filled_ > 0)
            put(0, 8 - filled_);
        return std::move(bytes_);
    }

private:
    std::vector<uint8_t> bytes_;
    uint8_t current_ = 0;
    int filled_ = 0;
};

// A sequence header (no matrices loaded: the default intra matrix and the
// flat non-intra one) and a sequence extension: Main profile at main
// level, interlaced, 4:2:0.
std::vector<uint8_t> SequenceHeaders(int width, int height, int aspect)
{
    BitWriter bits;
    bits.put(0x000001B3, 32);
    bits.put(static_cast<uint32_t>(width), 12);
    bits.put(static_cast<uint32_t>(height), 12);
    bits.put(static_cast<uint32_t>(aspect), 4);
    bits.put(4, 4);         // frame_rate_code: 29.97 Hz (unused for decoding)
    bits.put(37500, 18);    // bit_rate_value: 15 Mbit/s
    bits.put(1, 1);         // marker
    bits.put(112, 10);      // vbv_buffer_size_value
    bits.put(0, 1);         // constrained_parameters_flag
    bits.put(0, 1);         // load_intra_quantiser_matrix
    bits.put(0, 1);         // load_non_intra_quantiser_matrix
    bits.put(0x000001B5, 32);
    bits.put(1, 4);         // sequence extension
    bits.put(0x48, 8);      // Main profile, main level
    bits.put(0, 1);         // progressive_sequence
    bits.put(1, 2);         // chroma_format 4:2:0
    bits.put(0, 2);         // horizontal_size_extension
    bits.put(0, 2);         // vertical_size_extension
    bits.put(0, 12);        // bit_rate_extension
    bits.put(1, 1);         // marker
    bits.put(0, 8);         // vbv_buffer_size_extension
    bits.put(0, 1);         // low_delay
    bits.put(0, 2);         // frame_rate_extension_n
    bits.put(0, 5);         // frame_rate_extension_d
    return bits.take();
}

// Whether the first picture header from `from` on is followed by a picture
// coding extension before anything else: an MPEG-2 picture.
bool Mpeg2PictureAt(const uint8_t* data, size_t length, size_t from)
{
    const int64_t next = FindStartCodePrefix(data, length, from + 4);
    return next >= 0 && static_cast<size_t>(next) + 4 < length && data[next + 3] == 0xB5 &&
           (data[next + 4] >> 4) == 8;
}

// One picture buffer: the three planes at the coded size with spare rows,
// and what the decoder told of the picture in it.
struct Planes {
    std::unique_ptr<uint8_t[]> storage;
    uint8_t* plane[3] = {};
    bool decoderHolds = false; // libmpeg2 may still read or write it
    bool held = false;         // a reference picture not output yet
    int codingType = 0;
    int pictureStructure = 3;
    bool topFieldFirst = false;
    bool repeatFirstField = false;
};

struct DecoderClose {
    void operator()(mpeg2dec_t* decoder) const { mpeg2_close(decoder); }
};

// picture_structure of a picture as libmpeg2 describes it: a field picture
// counts one field, and its top-field-first flag says it is the top field.
int StructureOf(const mpeg2_picture_t& picture)
{
    if (picture.nb_fields != 1)
        return 3;
    return (picture.flags & PIC_FLAG_TOP_FIELD_FIRST) ? 1 : 2;
}

} // namespace

struct PictureDecoder::State {
    std::unique_ptr<mpeg2dec_t, DecoderClose> decoder;
    const mpeg2_info_t* info = nullptr;
    int width = 0, height = 0;
    int codedWidth = 0, codedHeight = 0;
    size_t lumaSize = 0, chromaSize = 0; // with the spare rows
    std::vector<uint8_t> headers;
    std::vector<std::unique_ptr<Planes>> pool;

    // The run of reordered decoding.
    Planes* current = nullptr;   // the picture being decoded
    Planes* lastDecoded = nullptr;
    Planes* heldReference = nullptr;
    bool running = false;
    DecodedFrame out;            // what the output callback is handed

    bool primed() const { return decoder != nullptr; }

    // A buffer libmpeg2 does not hold, filled with `like` (black when null).
    // Without memory for it the program ends, as it does when libmpeg2's
    // own allocations fail.
    Planes* take(const Planes* like)
    {
        Planes* planes = nullptr;
        for (const std::unique_ptr<Planes>& candidate : pool)
            if (!candidate->decoderHolds && !candidate->held && candidate.get() != like) {
                planes = candidate.get();
                break;
            }
        if (!planes) {
            auto fresh = std::make_unique<Planes>();
            fresh->storage.reset(new (std::nothrow) uint8_t[lumaSize + 2 * chromaSize]);
            if (!fresh->storage) {
                std::fputs("malloc failed\n", stderr);
                std::exit(1);
            }
            fresh->plane[0] = fresh->storage.get();
            fresh->plane[1] = fresh->plane[0] + lumaSize;
            fresh->plane[2] = fresh->plane[1] + chromaSize;
            pool.push_back(std::move(fresh));
            planes = pool.back().get();
        }
        if (like) {
            std::memcpy(planes->plane[0], like->plane[0], lumaSize + 2 * chromaSize);
        } else {
            std::memset(planes->plane[0], 16, lumaSize);
            std::memset(planes->plane[1], 128, 2 * chromaSize);
        }
        planes->decoderHolds = true;
        planes->held = false;
        planes->codingType = 0;
        return planes;
    }

    void giveBuffer(const Planes* like)
    {
        current = take(like);
        mpeg2_set_buf(decoder.get(), current->plane, current);
    }

    void releaseDiscarded()
    {
        if (info->discard_fbuf && info->discard_fbuf->id)
            static_cast<Planes*>(info->discard_fbuf->id)->decoderHolds = false;
    }

    // Starts the decoder afresh and hands it the sequence headers, which
    // it takes in when the picture after them arrives (sequenceBegins).
    bool restart()
    {
        mpeg2_reset(decoder.get(), 1);
        for (const std::unique_ptr<Planes>& planes : pool) {
            planes->decoderHolds = false;
            planes->held = false;
        }
        current = lastDecoded = heldReference = nullptr;
        running = false;
        mpeg2_buffer(decoder.get(), headers.data(), headers.data() + headers.size());
        for (;;) {
            const mpeg2_state_t state = mpeg2_parse(decoder.get());
            if (state == STATE_BUFFER)
                return true;
            if (state == STATE_INVALID || state == STATE_END || state == STATE_INVALID_END)
                return false;
        }
    }

    // Our own buffers from here on: the two references a picture may
    // point at before any has been decoded.
    void sequenceBegins()
    {
        mpeg2_custom_fbuf(decoder.get(), 1);
        giveBuffer(nullptr);
        giveBuffer(nullptr);
    }

    // The planes and flags of `planes` into `frame`.
    void copyOut(const Planes& planes, DecodedFrame& frame) const
    {
        const size_t luma = static_cast<size_t>(codedWidth) * codedHeight;
        const size_t chroma = luma / 4;
        frame.width = width;
        frame.height = height;
        frame.codedWidth = codedWidth;
        frame.codedHeight = codedHeight;
        frame.y.assign(planes.plane[0], planes.plane[0] + luma);
        frame.cb.assign(planes.plane[1], planes.plane[1] + chroma);
        frame.cr.assign(planes.plane[2], planes.plane[2] + chroma);
        frame.pictureStructure = planes.pictureStructure;
        frame.topFieldFirst = planes.topFieldFirst;
        frame.repeatFirstField = planes.repeatFirstField;
        // The top field first when a frame picture says so, or when a field
        // pair ended with its bottom field.
        frame.firstFieldTop = (planes.pictureStructure == 3 && planes.topFieldFirst) || planes.pictureStructure == 2;
    }

    // What libmpeg2 told of the picture just begun.
    void notePicture(bool second)
    {
        if (!current)
            return;
        const mpeg2_picture_t* picture = second ? info->current_picture_2nd : info->current_picture;
        if (!picture)
            return;
        current->pictureStructure = StructureOf(*picture);
        if (!second) {
            current->codingType = static_cast<int>(picture->flags & PIC_MASK_CODING_TYPE);
            current->topFieldFirst = (picture->flags & PIC_FLAG_TOP_FIELD_FIRST) != 0;
            current->repeatFirstField = (picture->flags & PIC_FLAG_REPEAT_FIRST_FIELD) != 0;
        }
    }

    void feedReordered(uint8_t* begin, uint8_t* end, const FrameOutput& output);
};

PictureDecoder::PictureDecoder() : state_(std::make_unique<State>()) {}
PictureDecoder::~PictureDecoder() = default;

bool PictureDecoder::prime(int width, int height, int aspect)
{
    state_ = std::make_unique<State>();
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension)
        return false;
    State& state = *state_;
    state.decoder.reset(mpeg2_init());
    if (!state.decoder)
        return false;
    state.info = mpeg2_info(state.decoder.get());
    state.width = width;
    state.height = height;
    state.codedWidth = CodedWidth(width);
    state.codedHeight = CodedHeight(height);
    state.lumaSize = static_cast<size_t>(state.codedWidth) * (state.codedHeight + kSpareRows);
    state.chromaSize = state.lumaSize / 4;
    state.headers = SequenceHeaders(width, height, aspect >= 1 && aspect <= 4 ? aspect : 2);
    return true;
}

bool PictureDecoder::decodeKeyFrame(const uint8_t* data, size_t length, DecodedFrame* frame)
{
    State& state = *state_;
    if (!state.primed() || !data || !frame)
        return false;
    const int64_t start = FindStartCode(data, length, 0, 0x00);
    if (start < 0 || !Mpeg2PictureAt(data, length, static_cast<size_t>(start)))
        return false;
    if (!state.restart())
        return false;
    mpeg2dec_t* decoder = state.decoder.get();
    // libmpeg2 does not write to its input; its interface is just not const.
    uint8_t* next = const_cast<uint8_t*>(data) + start;
    uint8_t* const end = const_cast<uint8_t*>(data) + length;
    uint8_t* ends = const_cast<uint8_t*>(SequenceEnds());
    int endPortions = 0;
    Planes* picture = nullptr; // the first picture's buffer, once begun
    bool done = false;
    while (!done) {
        const mpeg2_state_t parsed = mpeg2_parse(decoder);
        switch (parsed) {
        case STATE_BUFFER:
            if (next < end) {
                uint8_t* portionEnd = next + std::min(kPortion, static_cast<size_t>(end - next));
                mpeg2_buffer(decoder, next, portionEnd);
                next = portionEnd;
            } else if (endPortions++ < kEndPortions) {
                mpeg2_buffer(decoder, ends, ends + kPortion);
            } else {
                done = true;
            }
            break;
        case STATE_SEQUENCE: state.sequenceBegins(); break;
        case STATE_PICTURE:
            if (picture) { // a second picture: the first is complete
                done = true;
                break;
            }
            state.giveBuffer(nullptr);
            picture = state.current;
            state.notePicture(false);
            break;
        case STATE_PICTURE_2ND:
            if (picture && state.current == picture)
                state.notePicture(true);
            break;
        case STATE_SLICE:
        case STATE_END:
        case STATE_INVALID_END:
            done = picture != nullptr || parsed != STATE_SLICE;
            break;
        default: break;
        }
    }
    if (!picture)
        return false;
    // Straight from the buffer into the frame: its vectors keep their
    // capacity from one key frame to the next.
    state.copyOut(*picture, *frame);
    return true;
}

namespace {

// Feeds [next, end) in portions (nothing after it) and handles what the
// decoder finds: `begun` for each picture header, `complete` for each
// picture decoded.
template <typename Sequence, typename Begun, typename Complete>
void Feed(mpeg2dec_t* decoder, uint8_t* next, uint8_t* end, Sequence sequence, Begun begun, Complete complete)
{
    for (;;) {
        switch (mpeg2_parse(decoder)) {
        case STATE_BUFFER:
            if (next >= end)
                return;
            {
                uint8_t* portionEnd = next + std::min(kPortion, static_cast<size_t>(end - next));
                mpeg2_buffer(decoder, next, portionEnd);
                next = portionEnd;
            }
            break;
        case STATE_SEQUENCE: sequence(); break;
        case STATE_PICTURE: begun(false); break;
        case STATE_PICTURE_2ND: begun(true); break;
        case STATE_SLICE:
        case STATE_END:
        case STATE_INVALID_END: complete(); break;
        default: break;
        }
    }
}

} // namespace

void PictureDecoder::State::feedReordered(uint8_t* begin, uint8_t* end, const FrameOutput& output)
{
    auto begun = [&](bool second) {
        if (second) {
            notePicture(true);
            return;
        }
        giveBuffer(lastDecoded);
        notePicture(false);
    };
    auto complete = [&]() {
        Planes* decoded = current;
        releaseDiscarded();
        if (!decoded || decoded == lastDecoded || decoded->codingType == 0)
            return;
        lastDecoded = decoded;
        if (decoded->codingType == PIC_FLAG_CODING_TYPE_B) {
            copyOut(*decoded, out);
            output(out);
            return;
        }
        if (heldReference) {
            heldReference->held = false;
            copyOut(*heldReference, out);
            output(out);
        }
        decoded->held = true;
        heldReference = decoded;
    };
    auto sequence = [&]() { sequenceBegins(); };
    Feed(decoder.get(), begin, end, sequence, begun, complete);
}

void PictureDecoder::beginRun()
{
    State& state = *state_;
    state.running = state.primed() && state.restart();
}

bool PictureDecoder::decodeReordered(const uint8_t* data, size_t length, const FrameOutput& output)
{
    if (!data)
        return false;
    const int64_t start = FindStartCode(data, length, 0, 0x00);
    if (start < 0)
        return false;
    if (state_->running)
        state_->feedReordered(const_cast<uint8_t*>(data) + start, const_cast<uint8_t*>(data) + length, output);
    return true;
}

void PictureDecoder::endRun(const FrameOutput& output)
{
    State& state = *state_;
    if (!state.running)
        return;
    // The end codes finish the last picture; the held reference stays held.
    uint8_t* ends = const_cast<uint8_t*>(SequenceEnds());
    state.feedReordered(ends, ends + kPortion, output);
    state.running = false;
}

} // namespace vexlin::cutdesk
