// Cut file reading into the engine-wide cut and chapter tables, and the
// listing printed after loading.
#include "engine/cuts/CutList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"

namespace vexlin {

namespace {

// The longest line the reader takes; the rest of a longer line is ignored
// (with a message).
constexpr int kCutLineLimit = 255;

// Milliseconds times 90 give the PTS: 0:00:01.040 is 1040 ms, so 93600.
uint32_t TimeFieldsToPts(int hours, int minutes, int seconds, int millis)
{
    uint32_t total = static_cast<uint32_t>(millis) +
                     1000u * (static_cast<uint32_t>(seconds) +
                              60u * (static_cast<uint32_t>(minutes) + 60u * static_cast<uint32_t>(hours)));
    return 90u * total;
}

void AddCut(uint32_t start, uint32_t end, int32_t frameStart, int32_t frameEnd, const char* line)
{
    CutTable& cuts = engine().cuts;
    // A full table is no load error: the line is reported and dropped, and reading goes on with
    // the next one.
    if (cuts.count >= kMaxCuts) {
        Msg("Warning: The cut list holds more than %d cuts. Ignoring line: '%s'\n", kMaxCuts, line);
        return;
    }
    // Only four fields are filled. The working fields still hold the unset value that clear() gave
    // them before the first line was read.
    CutEntry& entry = cuts.entries[cuts.count++];
    entry.start = start;
    entry.end = end;
    entry.frameAccurateStart = frameStart;
    entry.frameAccurateEnd = frameEnd;
}

void AddChapter(uint32_t pts, const char* line)
{
    ChapterTable& chapters = engine().chapters;
    if (chapters.count >= kMaxChapters) {
        Msg("Warning: The cut list holds more than %d chapters. Ignoring line: '%s'\n", kMaxChapters, line);
        return;
    }
    chapters.pts[chapters.count++] = pts;
}

// One line, already cut at its first carriage return or line feed. False
// when it is in none of the formats.
bool ReadCutLine(const char* line)
{
    const CutLine parsed = ParseCutLine(line);
    switch (parsed.kind) {
    case CutLineKind::kSkipped:
        return true;
    case CutLineKind::kChapter:
        AddChapter(parsed.chapter, line);
        return true;
    case CutLineKind::kCut:
        AddCut(parsed.cut.start, parsed.cut.end, parsed.cut.frameAccurateStart, parsed.cut.frameAccurateEnd, line);
        return true;
    case CutLineKind::kUnreadable:
        break;
    }
    Msg("ERROR PARSING CUT FILE: Unknown line format: '%s'\n", line);
    return false;
}

// Hands out the lines of a file or of text in memory, each cut to 255
// characters (with a message) when it is longer.
class LineSource {
public:
    LineSource(const char* text, size_t length) : text_(text), length_(length) {}
    explicit LineSource(std::FILE* file) : file_(file) {}

    // Returns false only when the source ends before giving a character: an empty line is still a
    // line, and so is a last line without a line feed. An overlong line is read up to its line
    // feed, or its tail would be taken for the next line.
    bool next(char (&line)[kCutLineLimit + 1])
    {
        size_t used = 0;
        bool any = false;
        bool cut = false;
        int c;
        while ((c = get()) != EOF) {
            any = true;
            if (c == '\n')
                break;
            if (used < kCutLineLimit)
                line[used++] = static_cast<char>(c);
            else
                cut = true;
        }
        line[used] = '\0';
        if (cut)
            Msg("Warning: Cut list line longer than %d characters, the rest is ignored: '%s'\n", kCutLineLimit, line);
        return any;
    }

private:
    int get()
    {
        if (file_)
            return std::fgetc(file_);
        if (position_ >= length_)
            return EOF;
        // The cast keeps a byte of 0xFF apart from EOF, which would end the text early.
        return static_cast<unsigned char>(text_[position_++]);
    }

    // The file is borrowed, not owned. While it is null, get() reads from the text in memory
    // instead.
    std::FILE* file_ = nullptr;
    const char* text_ = nullptr;
    size_t length_ = 0;
    size_t position_ = 0;
};

// Clears both tables first, so a load replaces the earlier lists and never adds to them. A bad
// line stops the reading: what came before it stays in the tables, but is neither sorted nor
// merged.
int ReadLines(LineSource& source)
{
    engine().cuts.clear();
    engine().chapters.clear();
    char line[kCutLineLimit + 1];
    while (source.next(line)) {
        // Text ends at the first carriage return (or NUL byte).
        line[std::strcspn(line, "\r")] = '\0';
        if (!ReadCutLine(line))
            return kCutFileBadLine;
    }
    SortAndMergeCuts();
    return kCutFileLoaded;
}

} // namespace

CutLine ParseCutLine(const char* line)
{
    CutLine parsed;
    if (line[0] == '\0' || line[0] == '#' || line[0] == ';')
        return parsed;
    if (strncasecmp(line, "CHAP:", 5) == 0) {
        parsed.kind = CutLineKind::kChapter;
        parsed.chapter = ParseTime(line + 5);
        return parsed;
    }

    // The separators are only checked, never used; each is read into a
    // buffer its conversion cannot overrun.
    char sep[8][kCutLineLimit + 1];
    int h1 = 0, m1 = 0, s1 = 0, ms1 = 0, h2 = 0, m2 = 0, s2 = 0, ms2 = 0, frameStart = -1, frameEnd = -1;
    int fields = std::sscanf(line, "%d%255[:]%d%255[:]%d%255[.]%d%255[ \t,\n]%d%255[:]%d%255[:]%d%255[.]%d %d %d", &h1,
                             sep[0], &m1, sep[1], &s1, sep[2], &ms1, sep[3], &h2, sep[4], &m2, sep[5], &s2, sep[6],
                             &ms2, &frameStart, &frameEnd);
    if (fields >= 15) {
        if (fields != 17)
            frameStart = frameEnd = -1;
        parsed.kind = CutLineKind::kCut;
        parsed.cut = CutEntry{TimeFieldsToPts(h1, m1, s1, ms1), TimeFieldsToPts(h2, m2, s2, ms2), frameStart, frameEnd};
        return parsed;
    }

    unsigned start = 0, end = 0;
    frameStart = frameEnd = -1;
    fields = std::sscanf(line, "%u%255[ \t,\n]%u %d %d", &start, sep[0], &end, &frameStart, &frameEnd);
    if (fields >= 3) {
        if (fields != 5)
            frameStart = frameEnd = -1;
        parsed.kind = CutLineKind::kCut;
        parsed.cut = CutEntry{start, end, frameStart, frameEnd};
        return parsed;
    }
    parsed.kind = CutLineKind::kUnreadable;
    return parsed;
}

int LoadCutFileFrom(const char* const* candidates, const char* shownPath)
{
    std::FILE* file = nullptr;
    for (const char* const* candidate = candidates; *candidate && !file; ++candidate)
        file = std::fopen(*candidate, "r");
    if (!file) {
        engine().cuts.clear();
        engine().chapters.clear();
        Msg("Error: Could not open the cut list file: '%s'\n", shownPath);
        return kCutFileMissing;
    }
    LineSource source(file);
    int result = ReadLines(source);
    // LineSource does not close the file, so it is closed here, after a bad line as well.
    std::fclose(file);
    return result;
}

int LoadCutFile(const char* path)
{
    std::string withExtension = std::string(path) + ".cut";
    // The list points into withExtension, which has to live until the call returns.
    const char* candidates[] = {path, withExtension.c_str(), nullptr};
    return LoadCutFileFrom(candidates, path);
}

int LoadCutText(const char* text, size_t length)
{
    LineSource source(text, length);
    return ReadLines(source);
}

void PrintCutList()
{
    const CutTable& cuts = engine().cuts;
    const ChapterTable& chapters = engine().chapters;
    Msg("CutList:\n");
    for (int i = 0; i < cuts.count; ++i) {
        const CutEntry& entry = cuts.entries[i];
        Msg("\t%3d = (%9d) - ", i, static_cast<int>(entry.start));
        PrintTime(entry.start);
        Msg(" -> (%9d) - ", static_cast<int>(entry.end));
        PrintTime(entry.end);
        Msg("\n");
    }
    Msg("\n");
    Msg("Chapter List:\n");
    for (int i = 0; i < chapters.count; ++i) {
        Msg("\t%3d = (%9d) - ", i, static_cast<int>(chapters.pts[i]));
        PrintTime(chapters.pts[i]);
        Msg("\n");
    }
    Msg("\n");
    Msg("\nCut list loaded!\n\n");
}

bool SortAndMergeCuts()
{
    CutTable& cuts = engine().cuts;
    CutEntry* begin = cuts.entries;
    CutEntry* end = cuts.entries + cuts.count;
    bool changed = false;

    // A cut that ends where or before it starts leaves nothing out, unless
    // it starts and ends inside the same GOP, its last field removed at or
    // after its first (CutFields.h).
    auto empty = [](const CutEntry& entry) {
        if (entry.end != entry.start)
            return entry.end < entry.start;
        return entry.frameAccurateEnd < std::max(entry.frameAccurateStart, 0);
    };
    CutEntry* kept = begin;
    for (CutEntry* entry = begin; entry != end; ++entry) {
        if (empty(*entry)) {
            Msg("Warning: Cut %d (%s -> %s) does not end after it starts; it is left out.\n",
                static_cast<int>(entry - begin), FormatTime(entry->start).c_str(), FormatTime(entry->end).c_str());
            changed = true;
            continue;
        }
        *kept++ = *entry;
    }
    end = kept;

    if (!std::is_sorted(begin, end, [](const CutEntry& a, const CutEntry& b) { return a.start < b.start; })) {
        std::stable_sort(begin, end, [](const CutEntry& a, const CutEntry& b) { return a.start < b.start; });
        changed = true;
    }
    // Cuts that overlap or touch become one: the multiplexers leave each cut
    // on its end frame, which cannot begin another cut. Two that meet inside
    // one GOP with frames kept between them do not overlap.
    CutEntry* merged = begin;
    for (CutEntry* entry = begin; entry != end; ++entry) {
        if (merged != begin && entry->start <= (merged - 1)->end && !CutsMeetInsideGop(*(merged - 1), *entry)) {
            CutEntry& previous = *(merged - 1);
            // (Starting in the same GOP, the earlier start field.)
            if (entry->start == previous.start &&
                std::max(entry->frameAccurateStart, 0) < std::max(previous.frameAccurateStart, 0))
                previous.frameAccurateStart = entry->frameAccurateStart;
            // (Ending in the same GOP, the later end frame.)
            if (entry->end > previous.end ||
                (entry->end == previous.end && entry->frameAccurateEnd > previous.frameAccurateEnd)) {
                previous.end = entry->end;
                previous.frameAccurateEnd = entry->frameAccurateEnd;
            }
            changed = true;
            continue;
        }
        *merged++ = *entry;
    }
    int count = static_cast<int>(merged - begin);
    for (int i = count; i < cuts.count; ++i)
        cuts.entries[i] = CutEntry{};
    int before = cuts.count;
    cuts.count = count;
    if (changed)
        Msg("Note: The cut list was out of time order or had overlapping cuts: sorted and merged (%d cut(s) read, "
            "%d kept).\n",
            before, count);
    return changed;
}

bool CutsMeetInsideGop(const CutEntry& first, const CutEntry& second)
{
    // At least one field between the first's last field removed and the
    // second's first (-1 at an end keeps the GOP from field 0 on).
    return second.start == first.end && first.end != kCutToEnd &&
           second.frameAccurateStart > first.frameAccurateEnd + 1;
}

int CutIndexStrictlyInside(uint32_t pts)
{
    const CutTable& cuts = engine().cuts;
    const uint32_t time = CutTimeOf(pts);
    for (int i = 0; i < cuts.count; ++i) {
        const CutEntry& entry = cuts.entries[i];
        if (entry.start < time && time < entry.end)
            return i;
        if (time == entry.end && i + 1 < cuts.count && cuts.entries[i + 1].start == time)
            return i + 1;
    }
    return -1;
}

bool StrictlyInsideCut(uint32_t pts) { return CutIndexStrictlyInside(pts) >= 0; }

bool InsideCutFromStart(uint32_t pts)
{
    const CutTable& cuts = engine().cuts;
    const uint32_t time = CutTimeOf(pts);
    for (int i = 0; i < cuts.count; ++i)
        if (cuts.entries[i].start <= time && time < cuts.entries[i].end)
            return true;
    return false;
}

} // namespace vexlin
