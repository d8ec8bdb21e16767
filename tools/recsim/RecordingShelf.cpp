// The served directory of a simulated recording server.
#include "tools/recsim/RecordingShelf.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace vexlin::recsim {
namespace {

// Turns the .ty files of one directory into numbered, tagged recordings, writes them out as the
// list reply, finds them by number, and deletes or hides them. No list is cached: each lookup,
// listing or removal scans the directory again under the mutex, and only the name-to-number map,
// the hidden names and the next number last between calls. The two methods ending in Locked expect
// the caller to hold the mutex, which is not recursive, so listReply goes through list() and takes
// no lock itself. The array below fixes the order of tags in a reply.
constexpr const char* kTagOrder[] = {"Title", "EpisodeTitle", "Description", "TyStream", "TotalSize",
                                     "Date", "Day", "Year", "Station", "FSID"};

// At least one character must stand before the ending, so ".ty" alone is refused, while "A.TY"
// passes because case is ignored.
bool EndsWithTy(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 3);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".ty";
}

std::string Trim(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return "";
    size_t end = text.find_last_not_of(" \t\r\n");
    // `end` is the index of the last character kept, hence the + 1: " a b " gives begin 1, end 3
    // and length 3.
    return text.substr(begin, end - begin + 1);
}

// "Show-Pilot.ty" gives the title "Show" and the episode title "Pilot";
// underscores stand for spaces.
void TagsFromName(const std::string& fileName, std::map<std::string, std::string>* tags)
{
    // Drops the ".ty" without looking, so the name must have passed EndsWithTy, as those from
    // scanLocked have.
    std::string stem = fileName.substr(0, fileName.size() - 3);
    std::replace(stem.begin(), stem.end(), '_', ' ');
    // Only the first dash splits: "A-B-C.ty" gives the title "A" and the episode title "B-C".
    size_t dash = stem.find('-');
    (*tags)["Title"] = dash == std::string::npos ? stem : stem.substr(0, dash);
    (*tags)["EpisodeTitle"] = dash == std::string::npos ? "" : stem.substr(dash + 1);
}

// The recording's time (the file's modification time, in UTC) as the list
// shows it: Date "MM/DD", Day "Tue", Year "M/D/YY".
void TagsFromTime(time_t when, std::map<std::string, std::string>* tags)
{
    struct tm parts {};
    gmtime_r(&when, &parts);
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d", parts.tm_mon + 1, parts.tm_mday);
    (*tags)["Date"] = text;
    (*tags)["Day"] = kDays[parts.tm_wday % 7];
    // tm_mon counts from 0 and tm_year from 1900, so 5 March 2024 (2 and 124) becomes "3/5/24"
    // here and "03/05" above.
    std::snprintf(text, sizeof text, "%d/%d/%02d", parts.tm_mon + 1, parts.tm_mday, parts.tm_year % 100);
    (*tags)["Year"] = text;
}

// The optional sidecar "<name>.txt" beside "<name>.ty": lines "Tag: value"
// for Title, EpisodeTitle, Description, Date, Day, Year and Station.
void TagsFromSidecar(const fs::path& sidecar, std::map<std::string, std::string>* tags)
{
    std::ifstream in(sidecar);
    std::string line;
    int lines = 0;
    // A missing sidecar leaves the stream failed, so the loop never runs and the tags stay as they
    // were. At most 100 lines are read, and a repeated tag takes its last value.
    while (in && lines++ < 100 && std::getline(in, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string tag = Trim(line.substr(0, colon));
        // Other names are ignored, so a sidecar cannot set FSID, TyStream or TotalSize. Only the
        // first colon splits the line: "Title: A: B" gives "A: B".
        if (tag == "Title" || tag == "EpisodeTitle" || tag == "Description" || tag == "Date" || tag == "Day" ||
            tag == "Year" || tag == "Station")
            (*tags)[tag] = Trim(line.substr(colon + 1));
    }
}

fs::path SidecarOf(const fs::path& recording)
{
    fs::path sidecar = recording;
    return sidecar.replace_extension(".txt");
}

} // namespace

std::string CleanValue(const std::string& value)
{
    // Cutting comes first, and each replacement is one byte for one, so the result never exceeds
    // 1000 bytes.
    std::string clean = value.substr(0, 1000);
    for (char& c : clean)
        if (c == '<' || c == '>' || c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return clean;
}

// Ten digits at most keep the 64-bit sum from overflowing, and the range check then refuses values
// such as 4294967296. Leading zeros are accepted, and *fsid is untouched on failure.
bool ParseFsid(const std::string& text, uint32_t* fsid)
{
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
    }
    if (value > 0xFFFFFFFFu)
        return false;
    *fsid = uint32_t(value);
    return true;
}

RecordingShelf::RecordingShelf(std::string directory, bool deleteFiles)
    : directory_(std::move(directory)), deleteFiles_(deleteFiles)
{
}

// Entries are never erased, so a number is not handed to a second name, and a file that disappears
// and returns under the same name gets its old number back.
uint32_t RecordingShelf::fsidForLocked(const std::string& fileName)
{
    auto found = fsids_.find(fileName);
    if (found != fsids_.end())
        return found->second;
    uint32_t fsid = nextFsid_++;
    fsids_[fileName] = fsid;
    return fsid;
}

// Only regular files directly in the directory count (no links, no folders),
// so nothing outside it is ever served or removed.
std::vector<Recording> RecordingShelf::scanLocked()
{
    std::vector<Recording> recordings;
    std::error_code error;
    // The error_code forms keep a missing or unreadable directory from throwing; the loop just
    // ends with what it has.
    for (fs::directory_iterator entry(directory_, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!EndsWithTy(name) || hidden_.count(name))
            continue;
        struct stat info {};
        // lstat does not follow links, so a symbolic link fails the regular-file test even when
        // its target is a regular file.
        if (lstat(entry->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        Recording recording;
        recording.fileName = name;
        recording.bytes = uint64_t(info.st_size);
        recordings.push_back(std::move(recording));
    }
    // Sorting comes before numbering, so a first scan of "b.ty" and "a.ty" gives a.ty 1001 and
    // b.ty 1002 whatever order the directory returns. A file added later gets the next number,
    // wherever it sorts.
    std::sort(recordings.begin(), recordings.end(),
              [](const Recording& a, const Recording& b) { return a.fileName < b.fileName; });
    for (Recording& recording : recordings) {
        recording.fsid = fsidForLocked(recording.fileName);
        const fs::path path = fs::path(directory_) / recording.fileName;
        struct stat info {};
        lstat(path.c_str(), &info);
        TagsFromName(recording.fileName, &recording.tags);
        TagsFromTime(info.st_mtime, &recording.tags);
        recording.tags["Station"] = "SIM";
        recording.tags["Description"] =
            "Served by recsim from " + recording.fileName + " (" + std::to_string(recording.bytes) + " bytes)";
        // The sidecar comes after the name, time and default tags so that it can replace them, and
        // before the three tags that must match the real file.
        TagsFromSidecar(SidecarOf(path), &recording.tags);
        recording.tags["TyStream"] = "/" + std::to_string(recording.fsid);
        // Size in MiB, rounded up: 1 byte gives 1, 1048577 bytes give 2, and an empty file gives
        // 0.
        recording.tags["TotalSize"] = std::to_string((recording.bytes + 1048575) / 1048576);
        recording.tags["FSID"] = std::to_string(recording.fsid);
    }
    return recordings;
}

std::vector<Recording> RecordingShelf::list()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return scanLocked();
}

std::string RecordingShelf::listReply(bool hugeSize)
{
    std::string reply = "<Tcl created pool>\n";
    // list() returns a copy, so the lock is already released while the text is built, and the size
    // override touches only this reply.
    for (Recording& recording : list()) {
        if (hugeSize)
            recording.tags["TotalSize"] = "4294967295";
        // Each tag is written even when its value is empty, with nothing between pairs:
        // "<Title>:<Show><EpisodeTitle>:<>".
        for (const char* tag : kTagOrder)
            reply += std::string("<") + tag + ">:<" + CleanValue(recording.tags[tag]) + ">";
        reply += "\n";
    }
    return reply;
}

std::string RecordingShelf::partPath(uint32_t fsid)
{
    // Looking through a new scan means a hidden or vanished recording gives "" even if its number
    // was listed earlier.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Recording& recording : scanLocked())
        if (recording.fsid == fsid)
            return (fs::path(directory_) / recording.fileName).string();
    return "";
}

bool RecordingShelf::remove(uint32_t fsid, std::string* message)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Recording& recording : scanLocked()) {
        if (recording.fsid != fsid)
            continue;
        const fs::path path = fs::path(directory_) / recording.fileName;
        if (deleteFiles_) {
            std::error_code error;
            if (!fs::remove(path, error)) {
                *message = "Could not delete " + std::to_string(fsid) + ": " + error.message();
                return false;
            }
            // The sidecar goes only after the recording itself is gone, and only if it is a
            // regular file. Its own failure does not change the result.
            const fs::path sidecar = SidecarOf(path);
            struct stat info {};
            if (lstat(sidecar.c_str(), &info) == 0 && S_ISREG(info.st_mode))
                fs::remove(sidecar, error);
        } else {
            // The file stays on disk. Its name is skipped by later scans for the life of this
            // object, so it can no longer be listed, fetched or deleted.
            hidden_.insert(recording.fileName);
        }
        *message = "Deleted " + std::to_string(fsid) + " (" + CleanValue(recording.fileName) + ")";
        return true;
    }
    *message = "No recording " + std::to_string(fsid);
    return false;
}

} // namespace vexlin::recsim
