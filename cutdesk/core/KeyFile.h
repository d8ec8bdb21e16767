// Cutdesk's view of a key file: the version check, the sparse index of
// every 50th key record, the special records (bad chunks, source path,
// source kind), fetching one key record, and the conversions between PTS,
// key index and time text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexlin::cutdesk {

enum class SourceKind { Unknown, TY, TMF, VOB };

// The 32-byte header of a record, as the file holds it (little-endian).
struct KeyRecordHeader {
    int32_t number = 0;
    uint32_t pts = 0;     // special records: -1, -2, -3
    uint32_t length = 0;  // of the data block that follows
    int32_t height = 0;
    int32_t width = 0;
    int32_t aspect = 0;   // 2 = 4:3, 3 = 16:9
    uint64_t offset = 0;  // where the GOP starts in the source recording
};

struct KeySample {
    int32_t index = 0;
    uint32_t pts = 0;
    uint64_t headerOffset = 0;
};

enum class KeyFileError { None, NotFound, NotKeyFile, WrongVersion };

// The message of a failed open, with the key file's path in it.
std::string KeyFileMessage(KeyFileError error, const std::string& path);

class KeyFile {
public:
    // Opens the file, checks its magic and reads the picture geometry from
    // the first header. A failed open leaves the object as it was.
    KeyFileError open(const std::string& path);
    // Scans every record from byte 8: the samples, the source path and kind,
    // the bad chunk list. `progress` hears the key index at every 50th
    // record. Returns the last key index (-1 for none).
    int buildKeySamples(const std::function<void(int index)>& progress = {});
    // Key record n's header and data block; false when it cannot be read.
    bool fetchKeyRecord(int n, KeyRecordHeader* header, std::vector<uint8_t>* data);
    // The first key record whose rounded PTS is at or after `pts`'s.
    int ptsToKeyIndex(uint32_t pts);

    bool isOpen() const;
    const std::string& path() const;
    int lastKeyIndex() const;
    int width() const;
    int height() const;
    int aspect() const;
    const std::string& sourcePath() const;
    SourceKind sourceKind() const;
    const std::vector<uint32_t>& badChunks() const;
    const std::vector<KeySample>& samples() const;

    KeyFile() = default;
    ~KeyFile();
    KeyFile(const KeyFile&) = delete;
    KeyFile& operator=(const KeyFile&) = delete;

    // Limits on what a key file can make us hold. A source path record
    // longer than kMaxSourcePath (with its terminator) is not taken: a path
    // cut short could name another file. A key picture longer than
    // kMaxKeyPicture is refused by fetchKeyRecord.
    static constexpr uint32_t kMaxSourcePath = 4096;
    static constexpr uint32_t kMaxKeyPicture = 32u << 20;
    // Picture sizes beyond what a sequence header can say (14 bits) read as 0.
    static constexpr int32_t kMaxPictureSide = 16383;

private:
    // The header at `offset`, false when fewer than 32 bytes are left there.
    bool readHeader(uint64_t offset, KeyRecordHeader* header) const;
    // The offset of the record after the one whose header is at `offset`,
    // false when its data block runs past the end of the file.
    bool nextRecord(uint64_t offset, const KeyRecordHeader& header, uint64_t* next) const;
    // Reads `length` bytes at `offset` whole.
    bool readAt(uint64_t offset, void* into, size_t length) const;

    // The file's size now: a key file may still be growing while kelpo runs.
    uint64_t currentSize() const;

    int fd_ = -1; // stays open until the next successful open or destruction
    std::string path_;
    int width_ = 0, height_ = 0, aspect_ = 0;
    std::vector<KeySample> samples_;
    int lastKeyIndex_ = -1;
    std::string sourcePath_;
    SourceKind sourceKind_ = SourceKind::Unknown;
    std::vector<uint32_t> badChunks_;
};

// Time text of a PTS ("%2.2d:%2.2d:%2.2d.%-3.3d"); 0xFFFFFFFF prints as
// 13:15:21.858.
std::string formatCutTime(uint32_t pts);
// The PTS of a time text, or 0xFFFFFFFF (-1) unless all seven items scan.
uint32_t parseCutTime(const std::string& text);
// The PTS cut down to whole milliseconds: parseCutTime(formatCutTime(pts)).
uint32_t roundPts(uint32_t pts);

} // namespace vexlin::cutdesk
