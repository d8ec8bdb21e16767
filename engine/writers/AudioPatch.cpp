// Audio hole patching: where the audio time stamps skip frames, silent frames
// of the recording's rate and bit rate fill the gap, so that the audio stays
// continuous.
#include <cstring>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/mpeg/AudioHeaders.h"
#include "engine/writers/BaseWriter.h"
#include "engine/writers/SilentFrames.h"

namespace vexlin {

namespace {

// How far audio may run ahead of the latest video (chunks interleave the two
// streams about a second apart).
constexpr int64_t kAudioPastVideo = 2 * 90000;
// Filler frames handed to the writer before it writes them out, and how
// often it then does (about ten seconds and one second of 48 kHz audio).
constexpr int64_t kFillerHeld = 450;
constexpr int64_t kFillerWritten = 45;

} // namespace

void BaseWriter::patchAudioHole(MuxNode* node)
{
    const int64_t frame = audioFrameDuration;
    // Only a step forward of more than a frame is filled.
    bool hole = engine().audio.patchHoles && lastGoodAudioPts != 0 && node->pts - lastGoodAudioPts > frame + 1;
    bool recorder = tivoType == kTivoStandalone || tivoType == kTivoDTivo || tivoType == kTivoSeries2;
    if (hole && recorder && !(tivoType != kTivoStandalone && FrameCoding(node->data, node->size) == kAc3)) {
        // Audio has nothing to fill beyond the video: a stamp out there is
        // damaged, whatever the stamps after it say.
        if (videoSeen_ && node->pts <= latestVideoPts_ + kAudioPastVideo) {
            fillAudioHole(node);
        } else {
            ++engine().counters.audioHolesNotFilled;
            Msg("\nAudio hole not filled: it would end at %s, past the video's %s.\n",
                FormatTime(static_cast<uint32_t>(node->pts)).c_str(),
                FormatTime(static_cast<uint32_t>(latestVideoPts_)).c_str());
        }
    }
    lastGoodAudioPts = node->pts;
    transcodeAudio(node);
}

void BaseWriter::fillAudioHole(const MuxNode* node)
{
    const int64_t pts = node->pts;
    int bitRate = 0, sampleRate = 0;
    LayerIIFrameLength(node->data, node->size, &bitRate, &sampleRate);
    const bool crc = node->size > 1 && node->data[1] == 0xFC;
    const bool standalone = tivoType == kTivoStandalone;
    const int wantedRate = standalone ? 32000 : 48000;
    const std::vector<uint8_t>* silent =
        sampleRate == wantedRate ? SilentLayerIIFrame(sampleRate, bitRate == 160 ? 160 : 192, crc) : nullptr;
    if (!silent) {
        ++engine().counters.audioHolesNotFilled;
        Msg("Sorry... Could not patch the audio hole. Unknown audio info\n:\tType == %s && freq = %d && bitrate = %d "
            "&& err = %d\n",
            standalone ? "SATivo" : "DTivo", sampleRate, bitRate, crc ? 1 : 0);
        return;
    }
    const int64_t frame = audioFrameDuration;
    const int64_t missing = (pts - lastGoodAudioPts) / frame - 1;
    Msg("\nAudDIFF: \t Need to add %d empty audio packets!\n", static_cast<int>(missing));
    for (int64_t i = 1; i <= missing; ++i) {
        MuxNode* filler = NewAudioNodeToFill(static_cast<uint32_t>(silent->size()), 0);
        if (!filler)
            break;
        std::memcpy(filler->data, silent->data(), silent->size());
        filler->pts = lastGoodAudioPts + i * frame;
        ++engine().counters.silentFramesFilled;
        transcodeAudio(filler);
        // A long hole is written as it is filled, not held until the chunk
        // ends.
        if (missing > kFillerHeld && i % kFillerWritten == 0)
            finish(0);
    }
    Msg("Successfully filled in the Audio hole!\n");
    ++engine().counters.audioHolesFilled;
}

} // namespace vexlin
