// The desktop program's form of the chunk pump: Kelpo's start-up and pump
// through the one conversion run, with the desktop's messages.
#include "desktop/jobs/FilePump.h"

#include <chrono>
#include <cinttypes>
#include <memory>
#include <string>
#include <vector>

#include "desktop/jobs/EngineMessage.h"
#include "desktop/jobs/JobWindow.h"
#include "desktop/net/ShowList.h"
#include "engine/avout/RecordingTags.h"
#include "engine/core/Engine.h"
#include "engine/core/Progress.h"
#include "engine/cuts/CutList.h"
#include "engine/ps/PackLayer.h"
#include "engine/readers/InputSelect.h"
#include "engine/run/ConversionRun.h"
#include "engine/run/OutputWriter.h"
#include "engine/writers/BaseWriter.h"

namespace vexlin::jobs {

namespace {

constexpr uint64_t kMiB = 1048576;
// OpenInput leaves the four bytes that told the input's kind counted.
constexpr uint64_t kKindProbeBytes = 4;

using Clock = std::chrono::steady_clock;

std::string LeafOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path without the extension of its last component ("/a/rec.ty" gives
// "/a/rec"; "/a.b/rec" stays as it is).
std::string WithoutExtension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return path;
    return path.substr(0, dot);
}

// The cut file of the input: "<output directory><name>.cut" when an output
// directory is set, then "<input>.cut"; then the same two places with the
// input's extension left out, which is the name Cutdesk saves beside the key
// file ("rec.ty" makes "rec.key", edited into "rec.cut"), so that the road
// from a recording through its key file to a cut VOB finds the cuts. False
// when it has a line that cannot be read: the file is then skipped (the
// message says which line).
bool LoadCutsFor(const std::string& path)
{
    std::string outputDirectory = engine().outputDirectory;
    if (!outputDirectory.empty() && outputDirectory.back() != '/')
        outputDirectory += '/';
    std::vector<std::string> names;
    for (const std::string& base : {path, WithoutExtension(path)}) {
        if (!names.empty() && base == path)
            continue;
        if (!outputDirectory.empty())
            names.push_back(outputDirectory + LeafOf(base) + ".cut");
        names.push_back(base + ".cut");
    }
    std::vector<const char*> candidates;
    for (const std::string& name : names)
        candidates.push_back(name.c_str());
    candidates.push_back(nullptr);
    const int result = LoadCutFileFrom(candidates.data(), path.c_str());
    if (result == kCutFileBadLine)
        return false;
    if (result == kCutFileLoaded && engine().verbosity >= 1)
        PrintCutList();
    return true;
}

} // namespace

OutputDescription FileOutput(const std::string& path, const FileFlags& flags, const JobRequest& job)
{
    OutputDescription output;
    if (flags.multiplex) {
        if (flags.keyFile) {
            output.kind = kOutputKeyFile;
        } else if (job.mediaFileKind == kOutputMatroska || job.mediaFileKind == kOutputMp4) {
            // What the NAME.txt beside the recording says of it.
            output.kind = OutputKind(job.mediaFileKind);
            output.recording = ReadRecordingSidecar(path);
        } else {
            output.kind = job.vob ? kOutputVob : kOutputProgram;
            output.packSize = job.settings.muxPackSize == 1 ? kSvcdPackSize : kPackSize;
            output.splitPerSegment = job.splitPerSegment;
            output.keepLeadingBFrames = job.settings.uleadFix;
            output.newFormat = flags.newFormat;
        }
        // The key file writer records where its recording is.
        output.keySource = path;
    }
    output.textLog = job.settings.makeTxt;
    return output;
}

std::string OutputBaseOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // A name that is all extension (".ty") keeps it.
    if (dot == std::string::npos || dot <= nameStart)
        return path;
    return path.substr(0, dot);
}

bool run_file_pump(const std::string& path, const FileFlags& flags, const JobRequest& job, JobWindow& window)
{
    const std::string baseName = LeafOf(path);
    std::unique_ptr<FileReader> reader;
    InputKind kind = InputKind::TyStream;
    {
        LogAlways shown;
        if (OpenInput(path.c_str(), reader, kind) != OpenInputResult::Ok)
            return false;
    }
    if (!LoadCutsFor(path)) {
        window.log(net::Format("The cut file of %s cannot be read: the file is skipped.\r\n", path.c_str()));
        return false;
    }

    std::unique_ptr<BaseWriter> writer = MakeWriter(FileOutput(path, flags, job));
    const auto start = Clock::now();
    auto elapsedMs = [start] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    FileReader& input = *reader;
    auto total = [&input] { return input.totalRead() > kKindProbeBytes ? input.totalRead() - kKindProbeBytes : 0; };

    RunSettings settings;
    settings.output = OutputBaseOf(path);
    settings.inputName = path;
    settings.jumpChunks = job.jumpChunks > 0 ? uint64_t(job.jumpChunks) : 0;
    settings.limitChunks = job.lengthChunks > 0 ? uint64_t(job.lengthChunks) : 0;
    settings.endProgressLine = false;
    settings.progress = [&](uint64_t counter) {
        PrintProgressMark(counter, kPumpMarks);
        const uint64_t bytes = total();
        if (bytes % kMiB == 0)
            window.status(net::Format("%s: looping total = %" PRIu64 " mbytes (%d seconds)", baseName.c_str(),
                                      bytes / kMiB, int(elapsedMs() / 1000)));
    };
    settings.afterPump = [&] {
        const int64_t ms = elapsedMs();
        const double seconds = double(ms) * 0.001;
        Msg("\r\nDiffTime = %lf (%d) == %lf Minutes\r\n", seconds, int(ms), seconds / 60.0);
        Msg("total = %" PRIu64 " (%" PRIu64 " MB)\r\n", total(), total() / kMiB);
        Msg("\r\nDone with '%s'...\r\n", path.c_str());
    };
    const RunOutcome outcome = RunConversion(*reader, kind, *writer, settings);
    reader->close();
    engine().cuts.clear();
    engine().chapters.clear();
    switch (outcome.end) {
    case RunEnd::OpenFailed:
        window.log(net::Format("Cannout open the output file(s): %s\n", settings.output.c_str()));
        return false;
    case RunEnd::NoVideo: ReportNoVideo(outcome); break;
    default: break;
    }
    return outcome.succeeded();
}

bool RunKeyFilePump(const std::string& path, const JobRequest& job, JobWindow& window)
{
    FileFlags flags;
    flags.multiplex = true;
    flags.keyFile = true;
    const int transcode = engine().audio.transcode;
    engine().audio.transcode = 0;
    const bool done = run_file_pump(path, flags, job, window);
    engine().audio.transcode = transcode;
    return done;
}

} // namespace vexlin::jobs
