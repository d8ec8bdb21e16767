// Kelpo's start-up, its one conversion run and its exit code.
#include "kelpo/KelpoRun.h"

#include <cinttypes>
#include <memory>
#include <optional>

#include "engine/core/Engine.h"
#include "engine/core/Progress.h"
#include "engine/core/ProgramDirectory.h"
#include "engine/core/Version.h"
#include "engine/readers/InputSelect.h"
#include "engine/run/ConversionRun.h"
#include "engine/run/RepairReport.h"
#include "engine/splitter/BaseSplitter.h"
#include "kelpo/KelpoOptions.h"
#include "kelpo/WriterChoice.h"

namespace vexlin {

namespace {

// The run of parsed options: its exit code, and its outcome once the
// conversion ran.
int Convert(const KelpoOptions& options, std::optional<RunOutcome>& ran)
{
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

    std::unique_ptr<BaseWriter> writer = MakeWriter(KelpoOutput(options));
    RunSettings settings;
    settings.output = options.output;
    settings.inputName = options.input;
    settings.jumpChunks = options.jump ? options.jumpChunks : 0;
    settings.limitChunks = options.limit ? options.limitChunks : 0;
    settings.noOutput = options.noOutput;
    settings.progress = [](uint64_t counter) { PrintProgressMark(counter, kPumpMarks); };
    const RunOutcome outcome = RunConversion(*reader, kind, *writer, settings);
    ran = outcome;
    switch (outcome.end) {
    case RunEnd::OpenFailed:
        Msg("Cannout open the output file(s): %s\n", options.output.c_str());
        return 1;
    case RunEnd::JumpFailed:
    case RunEnd::AnalysisFailed:
        return 1;
    case RunEnd::Aborted:
        // Stopped before the pump: nothing more to say.
        if (!outcome.started)
            return 1;
        break;
    case RunEnd::NoVideo: ReportNoVideo(outcome); break;
    default: break;
    }
    MsgFrom(1, "total read == %" PRIu64 "\n", reader->totalRead());
    reader->close();
    return outcome.succeeded() ? 0 : 1;
}

} // namespace

int RunKelpo(int argc, char** argv)
{
    engine().programDirectory = ProgramDirectory(argc > 0 ? argv[0] : nullptr);

    KelpoOptions options;
    const int parsed = ParseKelpoOptions(argc, argv, options);
    if (parsed == kKelpoUsage) {
        PrintKelpoUsage();
        return 1;
    }
    if (parsed == kKelpoVersion)
        return PrintVersion("kelpo");
    // A report that could not be written is no report: refused before the work.
    if (!options.reportPath.empty() && !ReportPathUsable(options.reportPath))
        return 1;
    std::optional<RunOutcome> ran;
    const int exitCode = parsed == kKelpoCutError ? 1 : Convert(options, ran);
    if (options.reportPath.empty())
        return exitCode;
    RepairReport report = ReportOfRun("kelpo", options.input, ran);
    report.exitStatus = exitCode;
    if (!WriteRepairReport(options.reportPath, report))
        return exitCode != 0 ? exitCode : 1;
    return exitCode;
}

} // namespace vexlin
