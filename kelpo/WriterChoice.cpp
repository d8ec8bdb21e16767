// Writer selection in order of precedence: key file, one program stream per
// segment, the new-format multiplexer, the multiplexer, elementary streams.
#include "kelpo/WriterChoice.h"

#include "engine/core/Engine.h"
#include "engine/writers/Splitter.h"

namespace vexlin {

std::unique_ptr<BaseWriter> CreateWriter(const KelpoOptions& options)
{
    if (options.keyFile) {
        Msg("Key file output is not available in this build.\n");
        return nullptr;
    }
    if (options.multiplex) {
        // -p, then -w, then the plain multiplexer; -b gives VOB output and
        // -d the (S)VCD pack size.
        Msg("Program stream output is not available in this build.\n");
        return nullptr;
    }
    return std::make_unique<SPLITTER>();
}

void HandOverAudioCoding(BaseWriter& writer, const KelpoOptions& options, int audioType)
{
    if (writer.outputKind != kOutputProgram && writer.outputKind != kOutputVob)
        return;
    // With transcoding the output coding is the target's, else the source's.
    int audioIsAc3 = options.transcode && !options.keyFile ? options.transcodeTarget > 6 : audioType == 1;
    (void)audioIsAc3;
}

bool ApplyAudioOptions(const KelpoOptions& options)
{
    if (options.transcode && !options.keyFile) {
        TranscodeSettings settings = TranscodeTarget(options.transcodeTarget);
        Msg("\nTranscoding Audio: Target -> %d @ %d\n\n", settings.rate, settings.bitRate);
        Msg("Audio transcoding is not available in this build.\n");
        return false;
    }
    if (options.patchAudio) {
        Msg("Audio hole patching is not available in this build.\n");
        return false;
    }
    return true;
}

} // namespace vexlin
