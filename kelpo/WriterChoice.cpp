// Kelpo's options as the description of its output and as audio settings.
#include "kelpo/WriterChoice.h"

#include "engine/avout/RecordingTags.h"
#include "engine/core/Engine.h"
#include "engine/ps/PackLayer.h"

namespace vexlin {

OutputDescription KelpoOutput(const KelpoOptions& options)
{
    OutputDescription output;
    if (options.matroska || options.mp4) {
        output.kind = options.matroska ? kOutputMatroska : kOutputMp4;
        output.recording = ReadRecordingSidecar(options.input);
        output.chapterMinutes = options.chapterMinutes;
    } else if (options.keyFile) {
        output.kind = kOutputKeyFile;
        output.keySource = options.input;
    } else if (options.multiplex) {
        // -b gives VOB output, -d the (S)VCD pack size; -p, then -w.
        output.kind = options.vob ? kOutputVob : kOutputProgram;
        output.packSize = options.svcdPacks ? kSvcdPackSize : kPackSize;
        output.splitPerSegment = options.splitPerSegment;
        output.keepLeadingBFrames = options.uleadFix;
        output.newFormat = options.newMuxer;
    }
    return output;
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
