// The transcoder behind the plug-in's entry points: MPEG-1 Layer II frames in,
// decoded, resampled to the target rate and re-encoded as Layer II or AC-3,
// whole output frames out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace recoder {

struct Target {
    bool mpegOutput = true; // Layer II, else AC-3
    int sampleRate = 48000;
    int bitRate = 192000; // bit/s
};

class Recoder {
public:
    explicit Recoder(const Target& target) : target_(target) {}
    ~Recoder();
    Recoder(const Recoder&) = delete;
    Recoder& operator=(const Recoder&) = delete;

    // Opens the decoder and the encoder; false when the target cannot be
    // encoded (a bit rate the coding does not have, say).
    bool open();
    // Takes input bytes: whole frames, or pieces of them, in stream order.
    // Bytes that are no Layer II frame are skipped up to the next sync.
    bool send(const uint8_t* data, size_t size);
    // Encodes everything still held, the last frame completed with silence.
    // Later input starts a new stream.
    void flush();
    // Moves as many whole output frames as fit into `buffer`; the bytes moved.
    size_t take(uint8_t* buffer, size_t size);

private:
    bool openDecoder();
    bool openEncoder();
    void closeCodecs();
    void decodeFrame(const uint8_t* frame, size_t size);
    void drainDecoder();
    void resample(const AVFrame* frame);
    bool configureResampler(const AVFrame* frame);
    void drainResampler();
    bool reserveScratch(int samples);
    void pushSilence(int samples);
    void encodeWhileFull(bool padLast);
    void receivePackets();

    Target target_;
    AVCodecContext* decoder_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* decoded_ = nullptr;
    AVFrame* encodeFrame_ = nullptr;
    int64_t encodePts_ = 0;
    uint8_t** scratch_ = nullptr; // resampler output, in the encoder's format
    int scratchSamples_ = 0;

    // The input format the resampler was set up for.
    int inputRate_ = 0;
    int inputFormat_ = -1;
    AVChannelLayout inputLayout_{};
    int lastFrameSamples_ = 1152; // stands in for a frame that fails to decode

    std::vector<uint8_t> input_;  // bytes not yet framed
    std::deque<std::vector<uint8_t>> output_; // encoded frames not yet taken
};

// Length of the MPEG-1 Layer II frame whose header is at `header` (4 bytes),
// 0 when it is none (or free format).
size_t LayerIIFrameBytes(const uint8_t* header);

} // namespace recoder
