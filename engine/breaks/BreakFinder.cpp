// The break search over one recording and the proposal it writes.
#include "engine/breaks/BreakFinder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/breaks/BreakProbe.h"
#include "engine/core/Engine.h"
#include "engine/readers/InputSelect.h"
#include "engine/run/ConversionRun.h"

namespace vexlin {

namespace {

// Video that starts this much later than the sound is reported.
constexpr int64_t kLateVideoTicks = 60 * 90000;
// A quiet moment this large a share of the recording means nothing else is there.
constexpr double kAllQuietShare = 0.9;

// Ticks are 90 kHz, and the part of a second is dropped: 5850000 ticks are 65 seconds, "1:05".
// Minutes are not carried into hours, so an hour and a half reads "90:00".
std::string Minutes(int64_t ticks)
{
    const int64_t seconds = ticks / 90000;
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
    return text;
}

} // namespace

// Runs the demultiplexer with a BREAKPROBE as its writer, then hands the measured signals to
// JudgeBreaks. The tests between the two go from the input itself to what it holds, and the first
// that fails sets search.end and returns. The signals gathered so far stay in the result for the
// ends after the run.
BreakSearch FindBreaks(const std::string& recording, const BreakSettings& settings)
{
    BreakSearch search;
    std::unique_ptr<FileReader> reader;
    InputKind kind = InputKind::TyStream;
    if (OpenInput(recording.c_str(), reader, kind) != OpenInputResult::Ok) {
        search.end = BreakSearchEnd::Unreadable;
        return search;
    }
    BREAKPROBE probe(settings);
    RunSettings run;
    // The recording's own name can stand as the output because the probe's open() ignores the name
    // and creates no file.
    run.output = recording;
    run.inputName = recording;
    run.endProgressLine = false;
    const RunOutcome outcome = RunConversion(*reader, kind, probe, run);
    reader->close();
    // Copied, because the probe goes away when this function returns.
    search.signals = probe.signals();
    const BreakSignals& signals = search.signals;
    // Only these ends throw the measurements away; after any other end the search goes on with
    // what the probe has seen.
    if (outcome.end == RunEnd::OpenFailed || outcome.end == RunEnd::AnalysisFailed ||
        outcome.end == RunEnd::ReadFailed || outcome.end == RunEnd::Aborted || outcome.end == RunEnd::JumpFailed) {
        Msg("No breaks proposed: '%s' could not be read as a recording.\n", recording.c_str());
        search.end = BreakSearchEnd::Unreadable;
        return search;
    }
    // Past this test and the next one the probe has set both first stamps, which the subtractions
    // further down rely on.
    if (signals.videoFrames == 0 || signals.iFrames.empty()) {
        Msg("No breaks proposed: '%s' holds no video that starts with an I-frame.\n", recording.c_str());
        search.end = BreakSearchEnd::NoVideo;
        return search;
    }
    if (signals.audioFrames == 0) {
        Msg("No breaks proposed: '%s' holds no audio, and breaks are told by moments that are black and "
            "silent.\n",
            recording.c_str());
        search.end = BreakSearchEnd::NoAudio;
        return search;
    }
    // soundDecodable() starts out true and is settled at the first audio frame, so it tells
    // nothing about a recording without audio. That is why audioFrames is tested first.
    if (!probe.soundDecodable()) {
        Msg("No breaks proposed: the audio of '%s' could not be decoded, and breaks are told by moments that "
            "are black and silent.\n",
            recording.c_str());
        search.end = BreakSearchEnd::NoAudio;
        return search;
    }
    const int64_t videoSpan = signals.lastVideoEnd - signals.firstVideoPts;
    // One unbroken moment has to fill the share; many short ones do not add up. With an hour of
    // video the limit is 54 minutes.
    if (signals.longestMoment >= static_cast<int64_t>(kAllQuietShare * static_cast<double>(videoSpan))) {
        Msg("No breaks proposed: '%s' is black and silent throughout.\n", recording.c_str());
        search.end = BreakSearchEnd::AllQuiet;
        return search;
    }
    // Only a notice: the search carries on. Video that starts 90 seconds after the sound is
    // reported as "1:30".
    if (signals.firstVideoPts - signals.firstAudioPts > kLateVideoTicks)
        Msg("The video of '%s' starts with an I-frame only %s into the recording: breaks are looked for from "
            "there on.\n",
            recording.c_str(), Minutes(signals.firstVideoPts - signals.firstAudioPts).c_str());

    // search.end keeps its default, Proposed, from here on, even when the rules find no break.
    search.verdicts = JudgeBreaks(signals, settings);
    // A part of the show starts after every break. (The first part starts
    // with the title: a chapter there is no point to jump to.)
    for (const ProposedBreak& found : search.verdicts.breaks)
        search.chapters.push_back(found.cutEnd);
    return search;
}

// Each break gives a comment line with its measured start and end, and a cut line with cutStart
// and cutEnd, the times that are to be cut. Without breaks the text still has its heading, the
// chapter heading and the closing line.
std::string ProposalText(const BreakSearch& search)
{
    std::string text = "# This cut file proposed by vexlin-breaks...\n\n";
    int number = 0;
    for (const ProposedBreak& found : search.verdicts.breaks) {
        ++number;
        text += "# Proposed break " + std::to_string(number) + ": " + std::to_string(found.spots) +
                (found.spots == 1 ? " spot, " : " spots, ") + CutTimeText(found.start) + " - " +
                CutTimeText(found.end) + "\n";
        text += CutTimeText(found.cutStart) + "   " + CutTimeText(found.cutEnd) + "     -1   -1\n";
    }
    text += "# Chapters!\n";
    for (int64_t chapter : search.chapters)
        text += "CHAP:" + CutTimeText(chapter) + "\n";
    text += "# Done!\n";
    return text;
}

std::string DefaultProposalPath(const std::string& recording)
{
    const size_t slash = recording.find_last_of('/');
    const size_t dot = recording.find_last_of('.');
    // The dot must come after the last slash, or it belongs to a directory: "/rec/show.ty" gives
    // "/rec/show.cut", while "/a.b/show" gives "/a.b/show.cut".
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (extension ? recording.substr(0, dot) : recording) + ".cut";
}

namespace {

void SayExists(const std::string& path)
{
    Msg("'%s' exists already: it is not written over (name another file with -o).\n", path.c_str());
}

} // namespace

bool NameIsFree(const std::string& path)
{
    struct stat status;
    // lstat does not follow links, so a link that points nowhere also counts as taken, just as
    // O_EXCL treats it in WriteNewFile. Any failure of lstat counts as free; a directory that
    // cannot be reached is then reported when the file is created.
    if (::lstat(path.c_str(), &status) != 0)
        return true;
    SayExists(path);
    return false;
}

bool WriteNewFile(const std::string& path, const std::string& text)
{
    // O_EXCL makes the test for the name and the creation one step. A file that appeared during
    // the search, after NameIsFree said yes, is refused and not overwritten.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (descriptor < 0) {
        if (errno == EEXIST)
            SayExists(path);
        else
            Msg("Cannot create '%s': %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    size_t written = 0;
    // write may take only part of the text, so each round goes on from what has been written. An
    // interrupted call is repeated; any other error, or a count of zero, ends the loop and leaves
    // written short.
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        written += static_cast<size_t>(count);
    }
    // Closed after a failed write as well, so the descriptor does not leak. Some file systems
    // report a write error only here, so a failed close counts as a failed file.
    const bool closed = ::close(descriptor) == 0;
    if (written < text.size() || !closed) {
        // The partial file is removed: left in place, it could pass for a whole proposal, and it
        // would make the next attempt stop at O_EXCL.
        Msg("Error writing %s: %s\n", path.c_str(), std::strerror(errno));
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

} // namespace vexlin
