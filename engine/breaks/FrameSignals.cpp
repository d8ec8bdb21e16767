// Sound levels on libavcodec and picture brightness on libmpeg2.
#include "engine/breaks/FrameSignals.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/samplefmt.h>
#include <mpeg2.h>
}

namespace vexlin {

namespace {

constexpr int kBlocksPerFrame = 4;
// Stands in for the logarithm of zero, which would be minus infinity.
constexpr double kZeroLevelDb = -200.0;

// The sample at `index` of channel `channel`, scaled to -1 .. 1.
double SampleAt(const AVFrame* frame, int channel, int index, int channels)
{
    // Planar formats keep one plane for each channel, packed ones interleave all channels in plane
    // 0: in stereo, sample 3 of channel 1 is element 3 * 2 + 1 = 7. The divisors bring
    // whole-number samples to the scale that float samples already have.
    switch (frame->format) {
    case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const int16_t*>(frame->extended_data[channel])[index] / 32768.0;
    case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const int16_t*>(frame->extended_data[0])[index * channels + channel] / 32768.0;
    case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float*>(frame->extended_data[channel])[index];
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(frame->extended_data[0])[index * channels + channel];
    case AV_SAMPLE_FMT_S32P:
        return reinterpret_cast<const int32_t*>(frame->extended_data[channel])[index] / 2147483648.0;
    case AV_SAMPLE_FMT_S32:
        return reinterpret_cast<const int32_t*>(frame->extended_data[0])[index * channels + channel] / 2147483648.0;
    default: return 0;
    }
}

// Must list the same formats as SampleAt. One accepted here but not handled there would read as 0
// throughout and pass for digital silence.
bool KnownFormat(int format)
{
    return format == AV_SAMPLE_FMT_S16P || format == AV_SAMPLE_FMT_S16 || format == AV_SAMPLE_FMT_FLTP ||
           format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_S32P || format == AV_SAMPLE_FMT_S32;
}

} // namespace

struct SoundLevels::State {
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // The libav free functions accept null pointers, so a State that open() gave up half built can
    // be destroyed as well.
    ~State()
    {
        avcodec_free_context(&decoder);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

SoundLevels::SoundLevels() = default;
// Defined here, where State is complete, because unique_ptr needs the whole type to delete it.
SoundLevels::~SoundLevels() = default;

bool SoundLevels::isOpen() const { return state_ != nullptr; }

bool SoundLevels::open(AudioCoding coding)
{
    // The old decoder goes first and the new one is stored only once it has opened, so after a
    // failed open() isOpen() is false and decode() does nothing.
    state_.reset();
    const AVCodec* codec = avcodec_find_decoder(coding == kAc3 ? AV_CODEC_ID_AC3 : AV_CODEC_ID_MP2);
    if (!codec)
        return false;
    auto state = std::make_unique<State>();
    state->decoder = avcodec_alloc_context3(codec);
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    if (!state->decoder || !state->packet || !state->frame)
        return false;
    // decode() gives the frame it receives the time of the packet just sent, so the decoder must
    // not hold frames back as frame threading does.
    state->decoder->thread_count = 1;
    if (avcodec_open2(state->decoder, codec, nullptr) < 0)
        return false;
    state_ = std::move(state);
    return true;
}

void SoundLevels::decode(const uint8_t* data, size_t length, int64_t pts, int64_t duration, const BlockOutput& output)
{
    if (!state_)
        return;
    AVPacket* packet = state_->packet;
    AVFrame* frame = state_->frame;
    // The decoder copies the bytes into a padded buffer of its own.
    packet->data = const_cast<uint8_t*>(data);
    packet->size = static_cast<int>(length);
    // Only the first usable frame is measured, since `pts` and `duration` describe a single frame.
    // The loop still runs on to drain the decoder.
    bool measured = false;
    if (avcodec_send_packet(state_->decoder, packet) >= 0) {
        while (avcodec_receive_frame(state_->decoder, frame) >= 0) {
            const int channels = frame->ch_layout.nb_channels;
            const int samples = frame->nb_samples;
            if (!measured && channels > 0 && samples >= kBlocksPerFrame && KnownFormat(frame->format)) {
                measured = true;
                for (int block = 0; block < kBlocksPerFrame; ++block) {
                    // Multiplying before dividing makes the blocks meet without gaps: 1152 samples
                    // split at 288, 576 and 864. The check for at least kBlocksPerFrame samples
                    // keeps each block from being empty, which would divide by zero below.
                    const int from = samples * block / kBlocksPerFrame;
                    const int to = samples * (block + 1) / kBlocksPerFrame;
                    double sum = 0;
                    for (int channel = 0; channel < channels; ++channel)
                        for (int index = from; index < to; ++index) {
                            const double value = SampleAt(frame, channel, index, channels);
                            sum += value * value;
                        }
                    const double power = sum / (static_cast<double>(to - from) * channels);
                    SoundBlock level;
                    level.pts = pts + duration * block / kBlocksPerFrame;
                    // The length is taken between two rounded bounds, so the blocks add up to the
                    // whole duration: 2161 ticks become 540, 540, 540 and 541.
                    level.duration = pts + duration * (block + 1) / kBlocksPerFrame - level.pts;
                    // `power` is the mean square, so 10 * log10 of it equals 20 * log10 of the RMS
                    // level. A steady 0.01 gives 0.0001, which is -40 dB.
                    level.levelDb = power > 0 ? 10.0 * std::log10(power) : kZeroLevelDb;
                    output(level);
                }
            }
            av_frame_unref(frame);
        }
    }
    // The packet is reused, and its pointer only borrowed the caller's bytes, so it is cleared
    // before they can go away.
    packet->data = nullptr;
    packet->size = 0;
    // Also reached when no frame came out, or one with too few samples or a format SampleAt can't
    // read. The single loud block covers the whole duration, so the receiver gets no hole in time.
    if (!measured) {
        SoundBlock level;
        level.pts = pts;
        level.duration = duration;
        level.levelDb = 0;
        output(level);
    }
}

struct PictureLevels::State {
    mpeg2dec_t* decoder = nullptr;
    // Belongs to the decoder, which refreshes what it points to as parsing goes on; it is never
    // freed here.
    const mpeg2_info_t* info = nullptr;
    int brightLuma = 48;
    ~State()
    {
        if (decoder)
            mpeg2_close(decoder);
    }
};

PictureLevels::PictureLevels(int brightLuma) : state_(std::make_unique<State>())
{
    state_->brightLuma = brightLuma;
    state_->decoder = mpeg2_init();
    if (state_->decoder)
        state_->info = mpeg2_info(state_->decoder);
}

PictureLevels::~PictureLevels() = default;

void PictureLevels::parse(const PictureOutput& output)
{
    const mpeg2_info_t* info = state_->info;
    for (;;) {
        const mpeg2_state_t state = mpeg2_parse(state_->decoder);
        // The decoder has used up its input. Both callers rely on parse() running to this point
        // before they return.
        if (state == STATE_BUFFER)
            return;
        if (state != STATE_SLICE && state != STATE_END && state != STATE_INVALID_END)
            continue;
        // There is nothing to show yet after the first reference picture, because libmpeg2 holds
        // it back until display order is settled.
        if (!info->display_fbuf || !info->display_picture || !info->sequence)
            continue;
        const mpeg2_sequence_t& sequence = *info->sequence;
        const uint8_t* luma = info->display_fbuf->buf[0];
        // The picture size is the visible part, while sequence.width and height are the coded size
        // in whole macroblocks. Sampling stays within the former, but rows are sequence.width
        // bytes apart.
        const unsigned width = sequence.picture_width, height = sequence.picture_height;
        if (!luma || width == 0 || height == 0 || width > sequence.width || height > sequence.height)
            continue;
        uint64_t sum = 0, bright = 0, samples = 0;
        // Starting at 2 puts each sample near the middle of its 4 by 4 cell: 720 by 576 pixels
        // give 180 * 144 = 25920 samples.
        for (unsigned row = 2; row < height; row += 4) {
            const uint8_t* line = luma + static_cast<size_t>(row) * sequence.width;
            for (unsigned column = 2; column < width; column += 4) {
                sum += line[column];
                bright += line[column] > state_->brightLuma;
                ++samples;
            }
        }
        if (samples == 0)
            continue;
        PictureLight light;
        const mpeg2_picture_t& picture = *info->display_picture;
        // Joins the two 32-bit tags that decode() split the PTS into: tag2 1 and tag 5 give
        // 4294967301. A picture without a tag gets -1 and is not reported.
        light.pts = (picture.flags & PIC_FLAG_TAGS)
                        ? static_cast<int64_t>(static_cast<uint64_t>(picture.tag2) << 32 | picture.tag)
                        : -1;
        light.meanLuma = static_cast<double>(sum) / samples;
        light.brightShare = static_cast<double>(bright) / samples;
        if (light.pts >= 0)
            output(light);
    }
}

void PictureLevels::decode(const uint8_t* data, size_t length, int64_t pts, const PictureOutput& output)
{
    if (!state_->decoder || length == 0)
        return;
    // Headers alone (pts < 0) carry no picture to tag.
    if (pts >= 0)
        mpeg2_tag_picture(state_->decoder, static_cast<uint32_t>(pts),
                          static_cast<uint32_t>(static_cast<uint64_t>(pts) >> 32));
    mpeg2_buffer(state_->decoder, const_cast<uint8_t*>(data), const_cast<uint8_t*>(data) + length);
    parse(output);
}

void PictureLevels::endRun(const PictureOutput& output)
{
    if (!state_->decoder)
        return;
    // A sequence end code finishes the last picture and hands out the last
    // reference picture; the decoder then waits for a sequence header.
    static uint8_t end[] = {0x00, 0x00, 0x01, 0xB7, 0x00, 0x00, 0x01, 0xB7};
    mpeg2_buffer(state_->decoder, end, end + sizeof end);
    parse(output);
}

} // namespace vexlin
