// Writer selection in order of precedence: key file, one program stream per
// segment, the new-format multiplexer, the multiplexer, elementary streams.
#include "kelpo/WriterChoice.h"

#include <utility>

#include "engine/core/Engine.h"
#include "engine/writers/Keys.h"
#include "engine/writers/Muxer.h"
#include "engine/writers/NewMuxer.h"
#include "engine/writers/SplitMuxer.h"
#include "engine/writers/Splitter.h"

namespace vexlin {

std::unique_ptr<BaseWriter> CreateWriter(const KelpoOptions& options)
{
    if (options.keyFile) {
        auto keys = std::make_unique<KEYS>();
        keys->sourcePath = options.input;
        return keys;
    }
    if (options.multiplex) {
        // -p, then -w, then the plain multiplexer; -b gives VOB output and
        // -d the (S)VCD pack size.
        std::unique_ptr<MUXER> muxer;
        if (options.splitPerSegment) {
            auto split = std::make_unique<SPLITMUXER>();
            split->uleadFix = options.uleadFix ? 1 : 0;
            muxer = std::move(split);
        } else if (options.newMuxer) {
            muxer = std::make_unique<NEWMUXER>();
        } else {
            muxer = std::make_unique<MUXER>();
        }
        muxer->outputKind = options.vob ? kOutputVob : kOutputProgram;
        muxer->vobFlag = options.vob ? 1 : 0;
        muxer->packSize = options.svcdPacks ? kSvcdPackSize : kPackSize;
        return muxer;
    }
    return std::make_unique<SPLITTER>();
}

void HandOverAudioCoding(BaseWriter& writer, const KelpoOptions& options, AudioCoding sourceCoding)
{
    if (writer.outputKind != kOutputProgram && writer.outputKind != kOutputVob)
        return;
    // With transcoding the output coding is the target's, else the source's.
    int audioIsAc3 = options.transcode && !options.keyFile ? options.transcodeTarget > 6 : sourceCoding == kAc3;
    if (auto* muxer = dynamic_cast<MUXER*>(&writer))
        muxer->audioIsAc3 = audioIsAc3 ? 1 : 0;
}

void ApplyAudioOptions(const KelpoOptions& options)
{
    AudioStageSettings& audio = engine().audio;
    audio.patchHoles = options.patchAudio ? 1 : 0;
    // A key file run writes no audio: it transcodes nothing.
    if (options.transcode && !options.keyFile) {
        TranscodeSettings settings = TranscodeTarget(options.transcodeTarget);
        audio.transcode = 1;
        audio.target = options.transcodeTarget;
        audio.sampleRate = settings.rate;
        audio.bitRate = settings.bitRate;
        Msg("\nTranscoding Audio: Target -> %d @ %d\n\n", settings.rate, settings.bitRate);
    }
}

} // namespace vexlin
