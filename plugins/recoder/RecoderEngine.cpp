// Decoding, resampling and encoding for the Recoder plug-in.
#include "RecoderEngine.h"

#include <cstring>

#include "engine/mpeg/AudioHeaders.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace recoder {

namespace {

// Turns a byte stream of MPEG-1 Layer II audio into stereo Layer II or AC-3 frames at the target
// rate. send() cuts the input into frames, which pass through the decoder, the resampler and a
// sample FIFO to the encoder; finished frames wait in output_ until take() collects them. The FIFO
// is there because decoded and encoded frames differ in length. flush() empties the stages in that
// same order and closes the codecs, and a later send() opens new ones.
constexpr int kLayerIIKbps[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
constexpr int kLayerIIRates[4] = {44100, 48000, 32000, 0};
constexpr int kOutputChannels = 2;

} // namespace

// Gives the length of the frame that starts here, or 0 if none does. The caller must have at least
// 4 bytes at header.
size_t LayerIIFrameBytes(const uint8_t* header)
{
    // FF FC / FF FD: MPEG-1, Layer II, with or without a CRC.
    if (!vexlin::IsLayerIISync(header, 4))
        return 0;
    // The third byte holds the bit rate index in its top four bits, then the sample rate index and
    // the padding bit. The zeros in the tables mark indexes that are turned down.
    int kbps = kLayerIIKbps[header[2] >> 4];
    int rate = kLayerIIRates[(header[2] >> 2) & 3];
    if (kbps == 0 || rate == 0)
        return 0;
    // With 0xC2 as the third byte: 256 kbps, 44100 Hz, padded. 144000 * 256 / 44100 is cut to 835,
    // and the padding byte makes 836.
    return static_cast<size_t>(144000 * kbps / rate + ((header[2] >> 1) & 1));
}

Recoder::~Recoder() { closeCodecs(); }

// Starts from nothing each time. A failure leaves encoder_ null, so the next send() tries again.
bool Recoder::open()
{
    closeCodecs();
    if (!openDecoder() || !openEncoder()) {
        closeCodecs();
        return false;
    }
    return true;
}

// May leave things half allocated on failure; open() cleans up. The packet made here also carries
// the encoder's output in receivePackets().
bool Recoder::openDecoder()
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MP2);
    if (!codec)
        return false;
    decoder_ = avcodec_alloc_context3(codec);
    if (!decoder_)
        return false;
    decoder_->thread_count = 1;
    packet_ = av_packet_alloc();
    decoded_ = av_frame_alloc();
    return packet_ && decoded_ && avcodec_open2(decoder_, codec, nullptr) >= 0;
}

bool Recoder::openEncoder()
{
    const char* name = target_.mpegOutput ? "mp2" : "ac3";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec)
        codec = avcodec_find_encoder(target_.mpegOutput ? AV_CODEC_ID_MP2 : AV_CODEC_ID_AC3);
    if (!codec || !codec->sample_fmts)
        return false;
    encoder_ = avcodec_alloc_context3(codec);
    if (!encoder_)
        return false;
    encoder_->thread_count = 1;
    encoder_->sample_rate = target_.sampleRate;
    encoder_->bit_rate = target_.bitRate;
    // The encoder's first listed format is taken as it is, since the resampler converts to
    // whatever it says.
    encoder_->sample_fmt = codec->sample_fmts[0];
    // One tick per sample, so encodePts_ can simply count samples.
    encoder_->time_base = AVRational{1, target_.sampleRate};
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (av_channel_layout_copy(&encoder_->ch_layout, &stereo) < 0)
        return false;
    if (avcodec_open2(encoder_, codec, nullptr) < 0 || encoder_->frame_size <= 0)
        return false;

    // Only a starting size: av_audio_fifo_write() enlarges the FIFO when needed.
    fifo_ = av_audio_fifo_alloc(encoder_->sample_fmt, kOutputChannels, 4 * encoder_->frame_size);
    encodeFrame_ = av_frame_alloc();
    if (!fifo_ || !encodeFrame_)
        return false;
    encodeFrame_->nb_samples = encoder_->frame_size;
    encodeFrame_->format = encoder_->sample_fmt;
    encodeFrame_->sample_rate = encoder_->sample_rate;
    if (av_channel_layout_copy(&encodeFrame_->ch_layout, &encoder_->ch_layout) < 0)
        return false;
    encodePts_ = 0;
    return av_frame_get_buffer(encodeFrame_, 0) >= 0;
}

// Can be called in any state, even twice. output_ is kept on purpose, so take() can still deliver
// frames after flush().
void Recoder::closeCodecs()
{
    avcodec_free_context(&decoder_);
    avcodec_free_context(&encoder_);
    swr_free(&resampler_);
    if (fifo_) {
        av_audio_fifo_free(fifo_);
        fifo_ = nullptr;
    }
    av_packet_free(&packet_);
    av_frame_free(&decoded_);
    av_frame_free(&encodeFrame_);
    if (scratch_) {
        // The planes share one block that starts at the first pointer; the second call frees the
        // pointer array.
        av_freep(&scratch_[0]);
        av_freep(&scratch_);
    }
    scratchSamples_ = 0;
    inputRate_ = 0;
    inputFormat_ = -1;
    av_channel_layout_uninit(&inputLayout_);
    input_.clear();
}

// Input may be cut anywhere. With 768-byte frames, a first call with 1000 bytes decodes one frame
// and keeps 232 bytes for the next call.
bool Recoder::send(const uint8_t* data, size_t size)
{
    if (!encoder_ && !open())
        return false;
    input_.insert(input_.end(), data, data + size);
    size_t position = 0;
    while (input_.size() - position >= 4) {
        const uint8_t* at = input_.data() + position;
        size_t length = LayerIIFrameBytes(at);
        if (length == 0) {
            // Not a frame: look for the next sync byte.
            const void* next = std::memchr(at + 1, 0xFF, input_.size() - position - 1);
            // The search starts one byte on, so the loop always advances. Without another 0xFF the
            // rest of the input is dropped.
            position = next ? static_cast<size_t>(static_cast<const uint8_t*>(next) - input_.data()) : input_.size();
            continue;
        }
        if (input_.size() - position < length)
            break;
        decodeFrame(at, length);
        position += length;
    }
    // Removed only after the loop, because the frames handed to the decoder point into input_.
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(position));
    encodeWhileFull(false);
    return true;
}

void Recoder::decodeFrame(const uint8_t* frame, size_t size)
{
    // The packet has no buffer of its own: the decoder copies the bytes into
    // a padded one.
    packet_->data = const_cast<uint8_t*>(frame);
    packet_->size = static_cast<int>(size);
    int produced = 0;
    if (avcodec_send_packet(decoder_, packet_) >= 0) {
        while (avcodec_receive_frame(decoder_, decoded_) >= 0) {
            lastFrameSamples_ = decoded_->nb_samples;
            resample(decoded_);
            av_frame_unref(decoded_);
            ++produced;
        }
    }
    // The packet must not go on pointing into input_, as the encoder side uses it next.
    packet_->data = nullptr;
    packet_->size = 0;
    // A frame the decoder rejects still takes its time: silence keeps the
    // output as long as the input.
    if (produced == 0)
        pushSilence(lastFrameSamples_);
}

// Goes through resample() like real audio, so the silence is scaled too: 1152 samples at 44100 Hz
// come to about 1254 at 48000 Hz.
void Recoder::pushSilence(int samples)
{
    if (inputFormat_ < 0 || samples <= 0)
        return; // nothing decoded yet: no format to be silent in
    AVFrame* silence = av_frame_alloc();
    if (!silence)
        return;
    silence->nb_samples = samples;
    silence->format = inputFormat_;
    silence->sample_rate = inputRate_;
    if (av_channel_layout_copy(&silence->ch_layout, &inputLayout_) >= 0 && av_frame_get_buffer(silence, 0) >= 0) {
        av_samples_set_silence(silence->extended_data, 0, samples, silence->ch_layout.nb_channels,
                               static_cast<AVSampleFormat>(inputFormat_));
        resample(silence);
    }
    av_frame_free(&silence);
}

// Called for the first frame and whenever rate, format or layout changes. On failure resampler_ is
// null, so the next frame tries again.
bool Recoder::configureResampler(const AVFrame* frame)
{
    // What the old set-up still holds belongs before the new input.
    drainResampler();
    swr_free(&resampler_);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // (This FFmpeg's swr_alloc_set_opts2 takes the input layout as non-const.)
    AVChannelLayout* inputLayout = const_cast<AVChannelLayout*>(&frame->ch_layout);
    if (swr_alloc_set_opts2(&resampler_, &stereo, encoder_->sample_fmt, target_.sampleRate, inputLayout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0
        || swr_init(resampler_) < 0) {
        swr_free(&resampler_);
        return false;
    }
    inputRate_ = frame->sample_rate;
    inputFormat_ = frame->format;
    av_channel_layout_uninit(&inputLayout_);
    return av_channel_layout_copy(&inputLayout_, &frame->ch_layout) >= 0;
}

// Grows only, and does not keep the old contents, so it must be called before samples are put in.
bool Recoder::reserveScratch(int samples)
{
    if (samples <= scratchSamples_)
        return true;
    if (scratch_) {
        av_freep(&scratch_[0]);
        av_freep(&scratch_);
    }
    // Cleared before allocating, so that a failure cannot leave a size without memory behind it.
    scratchSamples_ = 0;
    int lineSize = 0;
    if (av_samples_alloc_array_and_samples(&scratch_, &lineSize, kOutputChannels, samples, encoder_->sample_fmt, 0)
        < 0)
        return false;
    scratchSamples_ = samples;
    return true;
}

void Recoder::resample(const AVFrame* frame)
{
    bool same = resampler_ && frame->sample_rate == inputRate_ && frame->format == inputFormat_
                && av_channel_layout_compare(&frame->ch_layout, &inputLayout_) == 0;
    if (!same && !configureResampler(frame))
        return;
    // An upper bound that includes samples the resampler still holds from earlier frames.
    int room = swr_get_out_samples(resampler_, frame->nb_samples);
    if (room <= 0 || !reserveScratch(room))
        return;
    int got = swr_convert(resampler_, scratch_, room, const_cast<const uint8_t**>(frame->extended_data),
                          frame->nb_samples);
    if (got > 0)
        av_audio_fifo_write(fifo_, reinterpret_cast<void**>(scratch_), got);
}

void Recoder::drainResampler()
{
    if (!resampler_)
        return;
    // A null input makes the resampler give up its delayed samples; repeated until nothing more
    // comes.
    for (;;) {
        int room = swr_get_out_samples(resampler_, 0);
        if (room <= 0 || !reserveScratch(room))
            return;
        int got = swr_convert(resampler_, scratch_, room, nullptr, 0);
        if (got <= 0)
            return;
        av_audio_fifo_write(fifo_, reinterpret_cast<void**>(scratch_), got);
    }
}

// The null packet puts the decoder into draining mode, in which it takes no more input. That is
// one reason flush() has to close it.
void Recoder::drainDecoder()
{
    if (avcodec_send_packet(decoder_, nullptr) < 0)
        return;
    while (avcodec_receive_frame(decoder_, decoded_) >= 0) {
        resample(decoded_);
        av_frame_unref(decoded_);
    }
}

// Encodes as many full frames as the FIFO holds. With 3000 samples and a frame size of 1152, two
// frames go out and 696 samples wait; padLast sends those as well, with 456 samples of silence.
void Recoder::encodeWhileFull(bool padLast)
{
    const int frameSize = encoder_->frame_size;
    for (;;) {
        int held = av_audio_fifo_size(fifo_);
        if (held < frameSize && !(padLast && held > 0))
            return;
        // The encoder may still hold a reference to the last frame's samples, so they must not be
        // overwritten in place.
        if (av_frame_make_writable(encodeFrame_) < 0)
            return;
        int got = av_audio_fifo_read(fifo_, reinterpret_cast<void**>(encodeFrame_->data), frameSize);
        if (got <= 0)
            return;
        if (got < frameSize)
            av_samples_set_silence(encodeFrame_->data, got, frameSize - got, kOutputChannels, encoder_->sample_fmt);
        encodeFrame_->pts = encodePts_;
        encodePts_ += frameSize;
        if (avcodec_send_frame(encoder_, encodeFrame_) < 0)
            return;
        receivePackets();
    }
}

// One packet becomes one entry in output_, which is what lets take() hand out whole frames.
void Recoder::receivePackets()
{
    while (avcodec_receive_packet(encoder_, packet_) >= 0) {
        output_.emplace_back(packet_->data, packet_->data + packet_->size);
        av_packet_unref(packet_);
    }
}

void Recoder::flush()
{
    if (!encoder_)
        return;
    // The order matters: each step passes its last samples to the next, and the encoder is told of
    // the end only after the padded frame.
    drainDecoder();
    drainResampler();
    encodeWhileFull(true);
    if (avcodec_send_frame(encoder_, nullptr) >= 0)
        receivePackets();
    // The codecs have seen the end of their stream: input that comes later
    // opens new ones.
    closeCodecs();
}

// Never splits a frame. With two 768-byte frames and a 1000-byte buffer it returns 768 and keeps
// the second; a first frame larger than the buffer gives 0 and stays queued.
size_t Recoder::take(uint8_t* buffer, size_t size)
{
    size_t moved = 0;
    while (!output_.empty() && output_.front().size() <= size - moved) {
        std::memcpy(buffer + moved, output_.front().data(), output_.front().size());
        moved += output_.front().size();
        output_.pop_front();
    }
    return moved;
}

} // namespace recoder
