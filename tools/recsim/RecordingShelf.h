// The recordings a simulated server offers: the .ty files of one directory,
// each with a number (its FSID) that stays the same for the life of the
// process, the list reply built from them, and deletion.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vexlin::recsim {

struct Recording {
    uint32_t fsid = 0;
    std::string fileName; // inside the served directory, no folder part
    uint64_t bytes = 0;
    std::map<std::string, std::string> tags; // Title, EpisodeTitle, ...
};

class RecordingShelf {
public:
    // `deleteFiles`: DELETE removes the file (and its .txt sidecar) from the
    // directory; otherwise the recording is only dropped from the list.
    RecordingShelf(std::string directory, bool deleteFiles);

    // The recordings now in the directory, by file name.
    std::vector<Recording> list();
    // The list reply for SHOWING; `hugeSize` puts 4294967295 in every TotalSize.
    std::string listReply(bool hugeSize);
    // The path of the file whose FSID is `fsid`, or "" when there is none.
    std::string partPath(uint32_t fsid);
    // Removes the recording; false when there is no such recording or the
    // file could not be removed.
    bool remove(uint32_t fsid, std::string* message);

private:
    std::vector<Recording> scanLocked();
    uint32_t fsidForLocked(const std::string& fileName);

    std::string directory_;
    bool deleteFiles_;
    std::mutex mutex_;
    std::map<std::string, uint32_t> fsids_;
    std::set<std::string> hidden_;
    uint32_t nextFsid_ = 1001;
};

// A tag value made safe for the list format: the characters that end a value
// or a record (">", "<", CR, LF, NUL) become spaces, and it is cut to 1000 bytes.
std::string CleanValue(const std::string& value);

// Parses a decimal FSID (1 to 10 digits, no sign, fits 32 bits).
bool ParseFsid(const std::string& text, uint32_t* fsid);

} // namespace vexlin::recsim
