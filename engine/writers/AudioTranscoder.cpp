// Loading, restarting and draining the transcoder plug-in.
#include "engine/writers/AudioTranscoder.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Engine.h"

namespace vexlin {

namespace {

// Time is kept in 27 MHz ticks, 300 to each 90 kHz tick, so that dividing by the sample rate loses
// less than it would in stamp units.
constexpr uint64_t kClock27MHz = 27000000;
constexpr uint64_t kTicksPer90kHz = 300;

} // namespace

// The body runs before library_ is destroyed, so the entry point can still be called. Frames the
// plug-in still holds are not handed out, as there is no sink here.
AudioTranscoder::~AudioTranscoder()
{
    // A run that ends without close: release the plug-in's memory all the same.
    if (loaded() && entry_.shutdown)
        entry_.shutdown();
}

// Every start resets the output clock, so finish must have drained the previous run first. On
// failure the library is closed again and the run flag is cleared; transcodeAudio then frees later
// nodes before they can reach the empty entry points.
bool AudioTranscoder::load(int64_t basePts, uint32_t frameSize)
{
    EngineContext& context = engine();
    const AudioStageSettings& settings = context.audio;
    baseTime_ = static_cast<uint64_t>(basePts) * kTicksPer90kHz;
    outputFrames_ = 0;
    outputRate_ = settings.sampleRate;
    const int mpegOutput = settings.target < 7 ? 1 : 0;
    outputCoding_ = mpegOutput ? kLayerII : kAc3;

    bool opened = library_.open(context.programDirectory, kRecoderFile);
    if (!opened) {
        Msg("Could not open the Recoder library (%s)...\n", library_.error().c_str());
    } else {
        entry_ = RecoderEntryPoints{};
        entry_.checkVersion = library_.entry<decltype(entry_.checkVersion)>("DLLCheckVer");
        entry_.processArgs = library_.entry<decltype(entry_.processArgs)>("DLLProcessArgs");
        entry_.setup = library_.entry<decltype(entry_.setup)>("DLLSetup");
        entry_.sendData = library_.entry<decltype(entry_.sendData)>("DLLSendData");
        entry_.getData = library_.entry<decltype(entry_.getData)>("DLLGetData");
        entry_.flush = library_.entry<decltype(entry_.flush)>("DLLFlush");
        entry_.shutdown = library_.entry<decltype(entry_.shutdown)>("DLLShutdown");
        // DLLFlush may be missing: the plug-in then has nothing to flush.
        if (!entry_.processArgs || !entry_.setup || !entry_.sendData || !entry_.getData || !entry_.shutdown
            || !entry_.checkVersion) {
            Msg("Error in locating worker functions in the DLL!!!!\n");
            opened = false;
        } else if (entry_.checkVersion(kRecoderVersion) != 0) {
            Msg("Version Error: Leaving!\n");
            opened = false;
        }
    }
    if (!opened) {
        Msg("\n\nTranscode ERROR: Could not open the Transcode DLL!\nPlease make sure it is in the same directory as "
            "the EXE!\nLeaving...\n");
        // The shutdown entry is not called on this path: it may be unresolved, and nothing has
        // been set up yet.
        unload();
        context.runFlag = 0;
        return false;
    }
    if (entry_.processArgs(mpegOutput, settings.sampleRate, settings.bitRate, 0, static_cast<int>(frameSize)) != 0) {
        Msg("\n\nTranscode ERROR: Couldn't set the initial args. Leaving...\n");
        // Shutdown has to come before unload, which closes the library and clears the pointer.
        entry_.shutdown();
        unload();
        context.runFlag = 0;
        return false;
    }
    if (entry_.setup() != 0) {
        Msg("Transcode ERROR: Setup() failed. Leaving...\n");
        entry_.shutdown();
        unload();
        context.runFlag = 0;
        return false;
    }
    return true;
}

// The entry points lead into the library, so they are cleared with it and none is left dangling.
void AudioTranscoder::unload()
{
    library_.close();
    entry_ = RecoderEntryPoints{};
}

void AudioTranscoder::transcode(MuxNode* node, uint32_t frameDuration, uint32_t frameSize, const Sink& sink)
{
    bool restart = false;
    if (!started_) {
        started_ = true;
        lastInputPts_ = expectedPts_ = node->pts;
        if (!load(node->pts, frameSize)) {
            FreeNode(&node);
            return;
        }
    } else {
        // Unsigned, as the stamps are: a step back is a gap too.
        uint64_t step = static_cast<uint64_t>(node->pts - lastInputPts_);
        // With a frame of 2160 ticks, steps of 1 to 2161 get past this test. A repeated stamp
        // gives 0 - 1, which wraps to a huge value and restarts. The comparison below then lets
        // only a step of exactly 2160 through.
        if (step - 1 > frameDuration) {
            restart = true;
        } else {
            expectedPts_ += frameDuration;
            restart = expectedPts_ != node->pts;
        }
    }
    if (restart) {
        // The output starts again from this node's time, so the jump in the
        // input stays in the output.
        expectedPts_ = node->pts;
        // Drain before load: the old run's remaining frames still need the old baseTime_ and
        // outputFrames_, which load overwrites.
        finish(sink);
        if (!load(node->pts, frameSize)) {
            FreeNode(&node);
            return;
        }
    }
    lastInputPts_ = node->pts;
    entry_.sendData(node->data, static_cast<int>(node->size));
    FreeNode(&node);
    collect(sink);
}

void AudioTranscoder::finish(const Sink& sink)
{
    if (!loaded())
        return;
    if (entry_.flush)
        entry_.flush();
    // The flushed frames must be fetched while the plug-in is still up.
    collect(sink);
    entry_.shutdown();
    unload();
}

// Empties the plug-in block by block until it reports zero or a negative count. Every block is
// parsed by itself; no partial frame is carried into the next.
void AudioTranscoder::collect(const Sink& sink)
{
    for (;;) {
        int count = entry_.getData(buffer_.data(), static_cast<int>(buffer_.size()));
        if (count <= 0)
            return;
        // More than the buffer holds cannot be true: take what is there.
        emitFrames(buffer_.data(), std::min(static_cast<size_t>(count), buffer_.size()), sink);
    }
}

void AudioTranscoder::emitFrames(const uint8_t* data, size_t count, const Sink& sink)
{
    // Only the start of the block is examined. If it is not recognised, the coding from load or
    // from an earlier block stays in force.
    const AudioCoding coding = FrameCoding(data, count);
    if (coding != kAudioUnknown)
        outputCoding_ = coding;
    else
        Msg("Unkown Audio Type retrieved from the Transcoding engine! -- tell qorvan!\n");
    const uint64_t samplesPerFrame = outputCoding_ == kAc3 ? 1536 : 1152;

    size_t position = 0;
    while (position < count) {
        unsigned length = AudioFrameLength(outputCoding_, data + position, count - position);
        if (length == 0 || length > count - position) {
            // No frame header, or a frame cut short: its length cannot be
            // trusted, nor anything behind it.
            Msg("Transcoding engine: %u bytes without a whole frame dropped.\n",
                static_cast<unsigned>(count - position));
            return;
        }
        MuxNode* node = NewAudioNodeToFill(length, 0);
        if (!node)
            return;
        std::memcpy(node->data, data + position, length);
        // Computed from the frame count instead of adding up durations, so rounding does not
        // accumulate. At 48000 Hz, frame 1 of Layer II gives 1 * 1152 * 27000000 / 48000 = 648000,
        // or 2160 ticks after the start; an AC-3 frame gives 2880.
        uint64_t time = outputFrames_ * samplesPerFrame * kClock27MHz / static_cast<uint64_t>(outputRate_) + baseTime_;
        node->pts = static_cast<int64_t>(time / kTicksPer90kHz);
        ++outputFrames_;
        position += length;
        // The node belongs to the sink from here on.
        sink(node);
    }
}

} // namespace vexlin
