// The audio transcoder plug-in (Recoder) as the writers drive it: loading it
// from the program directory, restarting it where the input audio jumps, and
// turning what it hands back into audio nodes whose time stamps count on from
// the input time at which it was last started.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/core/PluginLibrary.h"
#include "engine/mpeg/AudioHeaders.h"
#include "engine/mux/MuxNode.h"
#include "plugins/api/RecoderApi.h"

namespace vexlin {

// The plug-in's entry points (RecoderApi.h), resolved by name.
struct RecoderEntryPoints {
    RecoderCheckVer checkVersion = nullptr;   // DLLCheckVer
    RecoderProcessArgs processArgs = nullptr; // DLLProcessArgs
    RecoderSetup setup = nullptr;             // DLLSetup
    RecoderSendData sendData = nullptr;       // DLLSendData
    RecoderGetData getData = nullptr;         // DLLGetData
    RecoderFlush flush = nullptr;             // DLLFlush
    RecoderShutdown shutdown = nullptr;       // DLLShutdown
};

class AudioTranscoder {
public:
    using Sink = std::function<void(MuxNode*)>;

    AudioTranscoder() = default;
    ~AudioTranscoder();
    AudioTranscoder(const AudioTranscoder&) = delete;
    AudioTranscoder& operator=(const AudioTranscoder&) = delete;

    // One MPEG audio node of the input (owned from here on): starts the
    // plug-in at the first node and restarts it where the input time stamps
    // leave their step of `frameDuration`, sends the frame and hands every
    // output frame ready to `sink`. `frameSize` is the input frame size the
    // plug-in is told. A plug-in that cannot be loaded or set up clears the
    // run flag (its message printed) and the node is freed.
    void transcode(MuxNode* node, uint32_t frameDuration, uint32_t frameSize, const Sink& sink);

    // Flushes the plug-in, hands out what it still held, shuts it down and
    // unloads it. Nothing happens when it is not loaded.
    void finish(const Sink& sink);

    bool loaded() const { return library_.isOpen(); }

private:
    bool load(int64_t basePts, uint32_t frameSize);
    void unload();
    void collect(const Sink& sink);
    void emitFrames(const uint8_t* data, size_t count, const Sink& sink);

    PluginLibrary library_;
    RecoderEntryPoints entry_;

    bool started_ = false;
    int64_t lastInputPts_ = 0;
    int64_t expectedPts_ = 0;
    uint64_t baseTime_ = 0;     // 27 MHz: the input time of the last (re)start
    uint64_t outputFrames_ = 0; // frames handed out since then
    int outputRate_ = 48000;
    AudioCoding outputCoding_ = kLayerII;
    std::array<uint8_t, kRecoderBufferSize> buffer_{};
};

} // namespace vexlin
