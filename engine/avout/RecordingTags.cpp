// Recording metadata: the sidecar file and the containers' keys.
#include "engine/avout/RecordingTags.h"

#include <cstdio>
#include <fstream>

#include "engine/core/Utf8Text.h"

namespace vexlin {

namespace {

// Limits on what one sidecar can put into the metadata: kMaxValue goes to ValidUtf8 for each
// value, and kMaxLines stops the reading loop.
constexpr size_t kMaxValue = 1000;
constexpr int kMaxLines = 100;

// Strips blanks at both ends, the carriage return of a CRLF file included, since getline leaves
// that on the line. Text of nothing but blanks gives "".
std::string Trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return "";
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

} // namespace

std::string DateFromListYear(const std::string& year)
{
    int month = 0, day = 0, value = 0;
    char tail = 0;
    // The trailing %c catches anything after the year: "10/5/99" converts three fields and passes,
    // "10/5/99x" converts four and is refused.
    if (std::sscanf(year.c_str(), "%d/%d/%d%c", &month, &day, &value, &tail) != 3)
        return "";
    // 99 becomes 1999, 70 becomes 1970 and 5 becomes 2005. A three-digit year is left alone here
    // and fails the 1900 test below.
    if (value >= 0 && value < 100)
        value += value >= 70 ? 1900 : 2000;
    if (month < 1 || month > 12 || day < 1 || day > 31 || value < 1900 || value > 9999)
        return "";
    // The ranges checked above keep the result at ten characters, so it fits with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", value, month, day);
    return text;
}

std::string SidecarPath(const std::string& recordingPath)
{
    if (recordingPath.empty() || recordingPath == "-")
        return "";
    const size_t slash = recordingPath.rfind('/');
    const size_t dot = recordingPath.rfind('.');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // A dot counts only inside the file name and after its first character: "/a.b/show" gives
    // "/a.b/show.txt", and "/a/.ty" gives "/a/.ty.txt".
    if (dot == std::string::npos || dot <= nameStart)
        return recordingPath + ".txt";
    return recordingPath.substr(0, dot) + ".txt";
}

RecordingInfo ReadRecordingSidecar(const std::string& recordingPath)
{
    RecordingInfo info;
    const std::string path = SidecarPath(recordingPath);
    if (path.empty())
        return info;
    std::ifstream in(path);
    std::string line;
    // A file that did not open fails the first test, so info comes back empty. Lines without a
    // colon count towards the limit too.
    for (int lines = 0; in && lines < kMaxLines && std::getline(in, line); ++lines) {
        // Only the first colon divides the line, so "Title: Nova: Part 2" keeps "Nova: Part 2" as
        // its value.
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string tag = Trim(line.substr(0, colon));
        const std::string value = ValidUtf8(Trim(line.substr(colon + 1)), kMaxValue);
        // Tags must match in case. When one is repeated, the last line wins.
        if (tag == "Title")
            info.title = value;
        else if (tag == "EpisodeTitle")
            info.episodeTitle = value;
        else if (tag == "Description")
            info.description = value;
        else if (tag == "Station")
            info.station = value;
        else if (tag == "Year")
            info.date = DateFromListYear(value);
    }
    return info;
}

std::vector<std::pair<std::string, std::string>> MetadataFor(const RecordingInfo& given, ContainerFormat format)
{
    // Both containers hold UTF-8 only (a Matroska reader may give up on the
    // file at a tag that is not).
    RecordingInfo recording = given;
    for (std::string* value :
         {&recording.title, &recording.episodeTitle, &recording.description, &recording.station, &recording.date})
        *value = ValidUtf8(*value);
    if (format == ContainerFormat::kMatroska) {
        // Matroska's tag names (libavformat writes the keys upper-cased);
        // the title is the segment's title.
        return {{"title", recording.title},
                {"subtitle", recording.episodeTitle},
                {"description", recording.description},
                {"distributed_by", recording.station},
                {"date_recorded", recording.date}};
    }
    // MP4: the iTunes-style atoms of a TV episode (the name, the show, the
    // network), which media libraries read.
    const bool hasEpisode = !recording.episodeTitle.empty();
    // A station, description or date alone does not set media_type. Fields that are empty stay in
    // the list with empty values.
    const bool known = !recording.title.empty() || hasEpisode;
    return {{"title", hasEpisode ? recording.episodeTitle : recording.title},
            {"show", recording.title},
            {"description", recording.description},
            {"network", recording.station},
            {"date", recording.date},
            {"media_type", known ? "10" : ""}};
}

} // namespace vexlin
