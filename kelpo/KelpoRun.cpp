// Kelpo's start-up, chunk pump and end sequence.
#include "kelpo/KelpoRun.h"

#include <cinttypes>
#include <memory>

#include "engine/core/Engine.h"
#include "engine/core/Progress.h"
#include "engine/core/ProgramDirectory.h"
#include "engine/readers/InputSelect.h"
#include "engine/splitter/BaseSplitter.h"
#include "engine/splitter/ChunkPump.h"
#include "engine/splitter/SplitterChoice.h"
#include "engine/ty/TyFormat.h"
#include "engine/writers/Muxer.h"
#include "kelpo/KelpoOptions.h"
#include "kelpo/WriterChoice.h"

namespace vexlin {

namespace {

// An output without a single video frame is no conversion of the recording,
// even when every write went well. True (with the reason) for such a run.
bool ReportNoVideo(const BaseWriter& writer, const KelpoOptions& options)
{
    if (options.noOutput || writer.outputKind == kOutputKeyFile || writer.videoFramesWritten > 0)
        return false;
    if (writer.videoFramesKept == 0)
        Msg("No video frame was written: the recording holds no I-frame to start the video with.\n");
    else if (engine().cuts.count > 0)
        Msg("No video frame was written: the cut list leaves out every video frame.\n");
    else
        Msg("No video frame was written: the writer kept none of the video frames it was given.\n");
    return true;
}

} // namespace

int RunKelpo(int argc, char** argv)
{
    engine().programDirectory = ProgramDirectory(argc > 0 ? argv[0] : nullptr);

    KelpoOptions options;
    switch (ParseKelpoOptions(argc, argv, options)) {
    case kKelpoUsage: PrintKelpoUsage(); return 1;
    case kKelpoCutError: return 1;
    default: break;
    }
    // The analysis reads and parses its chunks as a whole: a smaller limit
    // cannot be kept.
    if (options.limit && options.limitChunks < BaseSplitter::kAnalysisChunks) {
        Msg("ERROR: Cannot stop after %" PRIu64 " chunks: the analysis alone processes the first %d.\n",
            options.limitChunks, BaseSplitter::kAnalysisChunks);
        return 1;
    }
    engine().verbosity = options.verbosity;
    engine().runFlag = 1;

    Msg("Processing '%s': (10 chunks per tick)\n", options.input.c_str());
    ApplyAudioOptions(options);

    std::unique_ptr<FileReader> reader;
    InputKind kind = InputKind::TyStream;
    if (OpenInput(options.input.c_str(), reader, kind) != OpenInputResult::Ok)
        return 1;

    std::unique_ptr<BaseWriter> writer = CreateWriter(options);
    if (!writer)
        return 1;
    // The splitter is destroyed before the writer it talks to.
    CurrentWriter current(writer.get());
    if (writer->open(options.output.c_str()) != 0) {
        Msg("Cannout open the output file(s): %s\n", options.output.c_str());
        return 1;
    }

    std::unique_ptr<BaseSplitter> splitter = MakeSplitter(kind == InputKind::ProgramStream);
    ConnectKeySource(*writer, *splitter, kind == InputKind::ProgramStream);
    ChunkPump pump(*reader, *splitter);
    if (options.jump && !pump.jump(options.jumpChunks)) {
        writer->close();
        splitter.reset();
        return 1;
    }

    splitter->noOutput = options.noOutput ? 1 : 0;
    if (splitter->Analyze(reader.get()) != 0) {
        writer->close();
        splitter.reset();
        return 1;
    }
    HandOverAudioCoding(*writer, options, splitter->audioType);
    writer->start();

    PumpSettings settings;
    settings.limitChunks = options.limit ? options.limitChunks : 0;
    settings.inputName = options.input.c_str();
    settings.progress = [](uint64_t counter) { PrintProgressMark(counter, kPumpMarks); };
    bool readFailed = pump.run(settings) != 0;
    Msg("\n\n");

    writer->close();
    // A failure already reported says why there is no video; this says it
    // for a run that otherwise went well.
    // A run ended at a last cut that runs to the end of the recording is
    // complete.
    const auto* muxer = dynamic_cast<const MUXER*>(writer.get());
    bool stoppedAtCut = muxer && muxer->stoppedAtCutToEnd;
    bool failed = readFailed || (!engine().runFlag && !stoppedAtCut) || writer->outputErrors != 0;
    if (!failed)
        failed = ReportNoVideo(*writer, options);
    MsgFrom(1, "total read == %" PRIu64 "\n", reader->totalRead());
    reader->close();
    splitter.reset();
    return failed ? 1 : 0;
}

} // namespace vexlin
