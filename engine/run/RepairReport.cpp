// The repair report's figures, its JSON form and its file.
#include "engine/run/RepairReport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/core/Utf8Text.h"
#include "engine/core/Version.h"
#include "engine/mpeg/AudioHeaders.h"
#include "engine/ty/TyFormat.h"
#include "engine/writers/TimeLine.h"

namespace vexlin {

namespace {

// These words are the values of "result" in the report, so changing one changes the format for
// whoever parses it. The switch has no default, which lets a compiler warn when a new RunEnd lacks
// a name.
const char* RunEndName(RunEnd end)
{
    switch (end) {
    case RunEnd::Complete: return "complete";
    case RunEnd::StoppedAtCutToEnd: return "stopped-at-cut-to-end";
    case RunEnd::OpenFailed: return "open-failed";
    case RunEnd::JumpFailed: return "jump-failed";
    case RunEnd::AnalysisFailed: return "analysis-failed";
    case RunEnd::Aborted: return "aborted";
    case RunEnd::ReadFailed: return "read-failed";
    case RunEnd::WriteFailed: return "write-failed";
    case RunEnd::NoVideo: return "no-video";
    }
    return "unknown";
}

// None gives nullptr, which nameOrNull turns into a JSON null.
const char* NoVideoName(NoVideoReason reason)
{
    switch (reason) {
    case NoVideoReason::NoIFrame: return "no-i-frame";
    case NoVideoReason::AllCut: return "all-cut";
    case NoVideoReason::NoneWritten: return "none-written";
    case NoVideoReason::None: break;
    }
    return nullptr;
}

// Takes the plain int that RunConversion stored from the demultiplexer's tivoType; a value outside
// the three named gives nullptr and so a null in the report.
const char* RecorderName(int recorder)
{
    switch (recorder) {
    case kTivoStandalone: return "standalone";
    case kTivoDTivo: return "dtivo";
    case kTivoSeries2: return "series2";
    default: return nullptr;
    }
}

const char* AudioName(int coding)
{
    switch (coding) {
    case kLayerII: return "layer2";
    case kAc3: return "ac3";
    default: return nullptr;
    }
}

// Milliseconds of a 90 kHz count, to the tick (three decimals).
std::string Milliseconds(int64_t ticks)
{
    char text[48];
    // The sign is printed apart from the digits because integer division would lose it for small
    // values: -45 ticks has a whole part of 0 and comes out as "-0.500". The decimals are cut, not
    // rounded: 3003 ticks gives 33 with 33 left over, so "33.366".
    const int64_t magnitude = ticks < 0 ? -ticks : ticks;
    // 1 tick = 1/90 ms; three decimals are exact enough and never drift.
    std::snprintf(text, sizeof text, "%s%" PRId64 ".%03" PRId64, ticks < 0 ? "-" : "", magnitude / 90,
                  (magnitude % 90) * 1000 / 90);
    return text;
}

std::string Seconds(int64_t ticks)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(ticks) / 90000.0);
    return text;
}

// A small writer of JSON: objects and arrays with their commas, two-space
// indents.
class Json {
public:
    // The key is null for the outermost object and for array elements. name() runs first, since it
    // must settle the comma with the enclosing level's flag before this bracket pushes its own.
    void open(const char* key, char bracket)
    {
        name(key);
        out_ += bracket;
        first_.push_back(true);
    }
    void close(char bracket)
    {
        // The level is dropped before the indent, so that the closing bracket lines up with the
        // line that opened it. Each open needs its close, or pop_back would take the flag of the
        // wrong level.
        first_.pop_back();
        out_ += '\n';
        indent();
        out_ += bracket;
    }
    // The value goes out as it stands, without quotes or escapes: it must already be valid JSON,
    // such as a number, null or a JsonString result.
    void raw(const char* key, const std::string& value)
    {
        name(key);
        out_ += value;
    }
    void number(const char* key, uint64_t value) { raw(key, std::to_string(value)); }
    void integer(const char* key, int64_t value) { raw(key, std::to_string(value)); }
    void string(const char* key, const std::string& value) { raw(key, JsonString(value)); }
    void nameOrNull(const char* key, const char* value) { raw(key, value ? JsonString(value) : "null"); }
    void boolean(const char* key, bool value) { raw(key, value ? "true" : "false"); }
    // An object of counts.
    void counts(const char* key, std::initializer_list<std::pair<const char*, uint64_t>> values)
    {
        open(key, '{');
        for (const auto& [name, value] : values)
            number(name, value);
        close('}');
    }
    std::string text() { return out_ + "\n"; }

private:
    void name(const char* key)
    {
        // With no bracket open this is the outermost value, which gets neither comma nor line
        // feed. Otherwise the level's flag is true until its first entry is written, and later
        // entries put a comma before themselves, so none trails the last one.
        if (!first_.empty()) {
            if (!first_.back())
                out_ += ',';
            first_.back() = false;
            out_ += '\n';
            indent();
        }
        if (key) {
            out_ += JsonString(key);
            out_ += ": ";
        }
    }
    void indent() { out_.append(2 * first_.size(), ' '); }

    std::string out_;
    // One flag per open bracket, innermost last; its size is also the indent depth.
    std::vector<bool> first_;
};

} // namespace

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    out.reserve(text.size() + 2);
    // Holds the longest escape: backslash, u, four hex digits and the closing zero, seven
    // characters.
    char escape[8];
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t length = Utf8SequenceLength(text, at);
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\u%04x", 0xDC00 + c);
            out += escape;
            ++at;
            continue;
        }
        // Whole multi-byte characters are copied unescaped, which JSON allows.
        if (length > 1) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            // JSON demands escapes for the control characters below 0x20; DEL is escaped along
            // with them.
            if (c < 0x20 || c == 0x7F) {
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++at;
    }
    out += '"';
    return out;
}

// Copies the engine's counters as they are now. RunConversion clears them at its start, so call
// this after the run and before the next one. The exit status and the download facts are left for
// the caller to fill in.
RepairReport ReportOfRun(const std::string& program, const std::string& input, const std::optional<RunOutcome>& outcome)
{
    RepairReport report;
    report.program = program;
    report.input = input;
    report.outcome = outcome;
    report.counters = engine().counters;
    return report;
}

// Gives the parts of the kept video's span that no cut covers, with the cursor at the start of the
// next possible part. If the span is 90000 to 900000 and a cut widens to 270000 to 450000, the
// result is 90000 to 270000 and 450000 to 900000. The cuts must come in order of their start,
// because a segment once pushed is not shortened by a later cut.
std::vector<KeptSegment> KeptSegments(const RunCounters& counters, const CutTable& cuts)
{
    std::vector<KeptSegment> segments;
    if (!counters.videoKept)
        return segments;
    const int64_t first = counters.videoKeptFirstPts;
    const int64_t end = counters.videoKeptEnd;
    int64_t cursor = first;
    for (int i = 0; i < cuts.count && cursor < end; ++i) {
        const CutEntry& cut = cuts.entries[i];
        // A cut from 0 starts with the recording; one to kCutToEnd runs to its end.
        const int64_t cutStart = cut.start == 0 ? INT64_MIN : WidenStamp(first, cut.start);
        const int64_t cutEnd = cut.end == kCutToEnd ? INT64_MAX : WidenStamp(first, cut.end);
        // The min stops the segment at the end of the video when the cut starts beyond it.
        if (cutStart > cursor)
            segments.push_back({cursor, std::min(cutStart, end)});
        // The max keeps a cut that lies inside an earlier one from pulling the cursor back.
        cursor = std::max(cursor, cutEnd);
    }
    // After a cut to the end the cursor is INT64_MAX, so no last segment is added.
    if (cursor < end)
        segments.push_back({cursor, end});
    return segments;
}

// Not everything comes from the report: the transcode flag and the cut table are read from the
// engine, and output sizes from the disk. Build the text while the engine still has the settings
// of the run and after its writers are closed.
std::string RepairReportJson(const RepairReport& report)
{
    const RunCounters& c = report.counters;
    Json json;
    json.open(nullptr, '{');
    json.integer("reportVersion", kRepairReportVersion);
    json.string("program", report.program);
    json.string("programVersion", VersionText());
    json.string("input", report.input);
    json.integer("exitStatus", report.exitStatus);
    // Without a run both keys are still written, as null, whereas the download object below is
    // left out altogether when there was none.
    if (report.outcome) {
        json.string("result", RunEndName(report.outcome->end));
        json.nameOrNull("noVideoReason", NoVideoName(report.outcome->noVideo));
    } else {
        json.raw("result", "null");
        json.raw("noVideoReason", "null");
    }

    if (report.download) {
        const DownloadFacts& d = *report.download;
        json.open("download", '{');
        json.string("title", d.title);
        json.number("bytesReceived", d.bytesReceived);
        json.number("chunksWritten", d.chunksWritten);
        json.number("partialBytes", d.partialBytes);
        json.boolean("complete", d.complete);
        json.close('}');
    }

    json.open("recording", '{');
    json.nameOrNull("recorder", RecorderName(c.recorder));
    json.nameOrNull("audio", AudioName(c.audioCoding));
    json.close('}');

    json.counts("chunks", {{"read", c.chunksRead},
                           {"bad", c.chunksBad},
                           {"duplicate", c.chunksDuplicate},
                           {"outOfOrder", c.chunksOutOfOrder},
                           {"reordered", c.chunksReordered},
                           {"noMedia", c.chunksNoMedia},
                           {"skipped", c.chunksSkipped},
                           {"tailBytes", c.tailBytes}});
    json.counts("audioRepair", {{"holesFilled", c.audioHolesFilled},
                                {"silentFramesFilled", c.silentFramesFilled},
                                {"holesNotFilled", c.audioHolesNotFilled},
                                {"duplicatesDropped", c.audioDuplicatesDropped},
                                {"framesRetimed", c.audioFramesRetimed}});
    json.counts("timestampResets", {{"video", c.videoStampResets}, {"audio", c.audioStampResets}});

    // Frames handed on and not written: the leading frames the start rule
    // drops, duplicates, cuts, audio after the last video. Where the counts
    // of the two sides are of different things (transcoded audio, a key
    // file's index), no difference is given.
    const bool transcoded = engine().audio.transcode != 0;
    const bool differenceOfFrames = !c.keyFile;
    json.open("streams", '{');
    json.open("video", '{');
    json.number("received", c.video.received);
    json.number("kept", c.video.written);
    // The subtraction is signed, so more frames written than received shows as a negative number
    // and does not wrap.
    if (differenceOfFrames)
        json.integer("dropped", static_cast<int64_t>(c.video.received) - static_cast<int64_t>(c.video.written));
    else
        json.raw("dropped", "null");
    json.number("droppedAtStart", c.videoDroppedAtStart);
    json.close('}');
    json.open("audio", '{');
    json.number("received", c.audio.received);
    json.number("silentFilled", c.silentFramesFilled);
    json.number("kept", c.audio.written);
    // Filled-in silent frames count on the incoming side too: 1000 received, 5 filled and 990
    // written make 15 dropped.
    if (transcoded || !differenceOfFrames)
        json.raw("dropped", "null");
    else
        json.integer("dropped", static_cast<int64_t>(c.audio.received + c.silentFramesFilled) -
                                    static_cast<int64_t>(c.audio.written));
    json.boolean("transcoded", transcoded);
    json.close('}');
    json.close('}');

    // Audio minus video: positive when the audio starts (ends) later.
    json.open("avOffsetMs", '{');
    // Unless both streams wrote something, there are no two times to compare and both offsets are
    // null. Video starting at 90000 and audio at 91800 gives 1800 ticks, "20.000".
    const bool both = c.video.anyWritten && c.audio.anyWritten;
    json.raw("start", both ? Milliseconds(c.audio.firstWrittenPts - c.video.firstWrittenPts) : "null");
    json.raw("end", both ? Milliseconds(c.audio.writtenEnd - c.video.writtenEnd) : "null");
    json.close('}');

    json.open("segments", '[');
    for (const KeptSegment& segment : KeptSegments(c, engine().cuts)) {
        json.open(nullptr, '{');
        // The time text is made from the low 32 bits and so wraps after about 13 hours 15 minutes;
        // startPts and endPts carry the full 64-bit values.
        json.string("start", FormatTime(static_cast<uint32_t>(segment.start)));
        json.string("end", FormatTime(static_cast<uint32_t>(segment.end)));
        json.integer("startPts", segment.start);
        json.integer("endPts", segment.end);
        json.raw("durationSeconds", Seconds(segment.end - segment.start));
        json.close('}');
    }
    json.close(']');

    // The files the writers opened that are still there (a download that
    // failed removes the empty ones).
    json.open("outputs", '[');
    for (const std::string& path : c.outputs) {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        json.open(nullptr, '{');
        json.string("path", path);
        json.number("bytes", static_cast<uint64_t>(info.st_size));
        json.close('}');
    }
    json.close(']');
    json.close('}');
    return json.text();
}

namespace {

// "out.json" gives ".", "/out.json" gives "/" and "/a/out.json" gives "/a".
std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Returns false so that a caller can report and fail in one statement. The error is passed by
// value, before Msg has a chance to change errno.
bool Refuse(const std::string& path, int error)
{
    Msg("Cannot write the report %s: %s\n", path.c_str(), std::strerror(error));
    return false;
}

// An empty file, or one that starts as a report does.
bool HoldsNoOtherData(const std::string& path)
{
    // A file that cannot be opened for reading is taken to hold other data, so it is not replaced.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    int c;
    do
        c = std::fgetc(file);
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    std::fclose(file);
    return c == EOF || c == '{';
}

} // namespace

// Checks the path without changing anything on disk, and prints the reason when it refuses.
bool ReportPathUsable(const std::string& path)
{
    if (path.empty() || path.back() == '/')
        return Refuse(path, EISDIR);
    struct stat info;
    // stat follows links, so a link to a directory is also reported as a directory.
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return Refuse(path, EISDIR);
    // lstat looks at the name itself: a symbolic link, device or pipe is refused, since the rename
    // would replace it. The type is tested first, so that a pipe is not opened, which could block.
    if (::lstat(path.c_str(), &info) == 0 && (!S_ISREG(info.st_mode) || !HoldsNoOtherData(path))) {
        Msg("Cannot write the report %s: a file of that name exists and holds no report\n", path.c_str());
        return false;
    }
    const std::string directory = DirectoryOf(path);
    if (::stat(directory.c_str(), &info) != 0)
        return Refuse(path, errno);
    if (!S_ISDIR(info.st_mode))
        return Refuse(path, ENOTDIR);
    // The report arrives by creating and renaming a file, which takes write and search permission
    // on the directory, not on an old report.
    if (::access(directory.c_str(), W_OK | X_OK) != 0)
        return Refuse(path, errno);
    return true;
}

// Writes the whole text to a temporary file beside the target and then renames it. A reader finds
// the old report or the complete new one, and a failure leaves the old one as it was. Sharing the
// directory keeps the rename within one file system.
bool WriteRepairReport(const std::string& path, const RepairReport& report)
{
    if (!ReportPathUsable(path))
        return false;
    const std::string text = RepairReportJson(report);
    std::string temporary = path + ".part-XXXXXX";
    // mkstemp replaces the X characters in the string itself, so from here on it holds the real
    // name that rename and unlink need.
    const int file = ::mkstemp(temporary.data());
    if (file < 0)
        return Refuse(path, errno);
    int error = 0;
    // A short write goes on from where it stopped. An interrupted one matches neither branch and
    // is tried again.
    for (size_t done = 0; done < text.size() && error == 0;) {
        const ssize_t wrote = ::write(file, text.data() + done, text.size() - done);
        if (wrote < 0 && errno != EINTR)
            error = errno;
        else if (wrote > 0)
            done += static_cast<size_t>(wrote);
    }
    // Readable as an ordinary new file would be (mkstemp makes it private).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 022 the file gets mode 0644.
    if (error == 0 && ::fchmod(file, 0666 & ~mask) != 0)
        error = errno;
    // close can be the first call to tell of a failed write, so it is checked before the rename.
    // An earlier error is kept in preference to this one.
    if (::close(file) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return Refuse(path, error);
    }
    return true;
}

} // namespace vexlin
