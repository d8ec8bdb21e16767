// Key file loading for Cutdesk: the version check, the sparse index over the
// key records, the records after them, and the PTS / key index / time text
// conversions the editor works with.
#include "cutdesk/core/KeyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/core/TimeText.h"

namespace vexlin::cutdesk {

namespace {

constexpr char kMagic[] = "KFIDX006";
constexpr size_t kMagicSize = 8;
constexpr size_t kMagicPrefix = 5; // "KFIDX": a key file, of some version
constexpr uint64_t kFirstRecord = kMagicSize;
constexpr size_t kHeaderSize = 32;
constexpr int kSampleStep = 50;

constexpr uint32_t kBadChunkTag = static_cast<uint32_t>(-1);
constexpr uint32_t kSourcePathTag = static_cast<uint32_t>(-2);
constexpr uint32_t kSourceKindTag = static_cast<uint32_t>(-3);
// The kind text is "TY", "TMF" or "VOB"; anything longer is no kind we know.
constexpr uint32_t kMaxKindText = 16;

uint32_t Le32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

bool IsSpecial(const KeyRecordHeader& header)
{
    const bool tag = header.pts == kBadChunkTag || header.pts == kSourcePathTag || header.pts == kSourceKindTag;
    return tag && header.height == 0 && header.width == 0;
}

int32_t BoundedSide(int32_t side) { return side >= 0 && side <= KeyFile::kMaxPictureSide ? side : 0; }

// The text of a zero-terminated data block (up to its first NUL).
std::string BlockText(const std::vector<char>& block)
{
    return std::string(block.data(), strnlen(block.data(), block.size()));
}

} // namespace

std::string KeyFileMessage(KeyFileError error, const std::string& path)
{
    const char* format = nullptr;
    switch (error) {
    case KeyFileError::None:
        return {};
    case KeyFileError::NotFound:
        format = "Input file %s not found\n";
        break;
    case KeyFileError::NotKeyFile:
        format = "ERROR: Input file %s is NOT Cutdesk Key File.\n";
        break;
    case KeyFileError::WrongVersion:
        format = "ERROR: Input Key File %s is the wrong version.\r\n\r\nPlease rebuild the key file.\r\n\r\n"
                 "This will not effect an existing .cut file only the a new .key file is needed.";
        break;
    }
    const int length = std::snprintf(nullptr, 0, format, path.c_str());
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, path.c_str());
    text.resize(static_cast<size_t>(length));
    return text;
}

KeyFile::~KeyFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

KeyFileError KeyFile::open(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return KeyFileError::NotFound;
    }
    char magic[kMagicSize] = {};
    const ssize_t got = ::pread(fd, magic, kMagicSize, 0);
    const size_t have = got > 0 ? static_cast<size_t>(got) : 0;
    KeyFileError error = KeyFileError::None;
    if (have < kMagicPrefix || std::memcmp(magic, kMagic, kMagicPrefix) != 0)
        error = KeyFileError::NotKeyFile;
    else if (have < kMagicSize || std::memcmp(magic, kMagic, kMagicSize) != 0)
        error = KeyFileError::WrongVersion;
    if (error != KeyFileError::None) {
        ::close(fd);
        return error;
    }

    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    path_ = path;
    // A key file of nothing but its magic has no geometry: 0 x 0, which the
    // decoder refuses like any other size it cannot take.
    KeyRecordHeader first;
    if (!readHeader(kFirstRecord, &first))
        first = KeyRecordHeader{};
    height_ = BoundedSide(first.height);
    width_ = BoundedSide(first.width);
    aspect_ = first.aspect;
    samples_.clear();
    lastKeyIndex_ = -1;
    sourcePath_.clear();
    sourceKind_ = SourceKind::Unknown;
    badChunks_.clear();
    return KeyFileError::None;
}

uint64_t KeyFile::currentSize() const
{
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0 || info.st_size < 0)
        return 0;
    return static_cast<uint64_t>(info.st_size);
}

bool KeyFile::readAt(uint64_t offset, void* into, size_t length) const
{
    auto* bytes = static_cast<uint8_t*>(into);
    size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd_, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

bool KeyFile::readHeader(uint64_t offset, KeyRecordHeader* header) const
{
    uint8_t raw[kHeaderSize];
    if (fd_ < 0 || !readAt(offset, raw, kHeaderSize))
        return false;
    header->number = static_cast<int32_t>(Le32(raw));
    header->pts = Le32(raw + 4);
    header->length = Le32(raw + 8);
    header->height = static_cast<int32_t>(Le32(raw + 12));
    header->width = static_cast<int32_t>(Le32(raw + 16));
    header->aspect = static_cast<int32_t>(Le32(raw + 20));
    header->offset = static_cast<uint64_t>(Le32(raw + 24)) | static_cast<uint64_t>(Le32(raw + 28)) << 32;
    return true;
}

bool KeyFile::nextRecord(uint64_t offset, const KeyRecordHeader& header, uint64_t* next) const
{
    *next = offset + kHeaderSize + header.length;
    return *next <= currentSize();
}

int KeyFile::buildKeySamples(const std::function<void(int index)>& progress)
{
    samples_.clear();
    badChunks_.clear();
    lastKeyIndex_ = -1;
    if (fd_ < 0)
        return -1;

    // One size for the whole scan: a record still being written when the
    // scan began is left for the next load.
    const uint64_t size = currentSize();
    int index = 0;
    uint64_t offset = kFirstRecord;
    KeyRecordHeader header;
    while (readHeader(offset, &header)) {
        const uint64_t next = offset + kHeaderSize + header.length;
        // A data block that runs past the end of the file is a record cut
        // short: the scan ends before it rather than index what is not there.
        if (next > size)
            break;
        if (IsSpecial(header)) {
            if (header.pts == kBadChunkTag) {
                uint8_t chunk[4];
                if (header.length >= sizeof chunk && readAt(offset + kHeaderSize, chunk, sizeof chunk))
                    badChunks_.push_back(Le32(chunk));
            } else if (header.length > 0 && header.length <= (header.pts == kSourcePathTag ? kMaxSourcePath : kMaxKindText)) {
                std::vector<char> block(header.length);
                if (readAt(offset + kHeaderSize, block.data(), block.size())) {
                    if (header.pts == kSourcePathTag) {
                        sourcePath_ = BlockText(block);
                    } else {
                        const std::string kind = BlockText(block);
                        sourceKind_ = kind == "TY"    ? SourceKind::TY
                                      : kind == "TMF" ? SourceKind::TMF
                                      : kind == "VOB" ? SourceKind::VOB
                                                      : SourceKind::Unknown;
                    }
                }
            }
        } else {
            if (index % kSampleStep == 0) {
                if (progress)
                    progress(index);
                samples_.push_back(KeySample{index, header.pts, offset});
            }
            ++index;
        }
        offset = next;
    }
    lastKeyIndex_ = index - 1;
    return lastKeyIndex_;
}

bool KeyFile::fetchKeyRecord(int n, KeyRecordHeader* header, std::vector<uint8_t>* data)
{
    if (fd_ < 0 || n < 0 || n > lastKeyIndex_ || samples_.empty())
        return false;
    // The last sample at or below n; samples are in ascending index order.
    size_t s = samples_.size() - 1;
    while (s > 0 && samples_[s].index > n)
        --s;
    uint64_t offset = samples_[s].headerOffset;
    KeyRecordHeader current;
    int index = samples_[s].index;
    for (;;) {
        if (!readHeader(offset, &current))
            return false;
        if (!IsSpecial(current)) {
            if (index == n)
                break;
            ++index;
        }
        if (!nextRecord(offset, current, &offset))
            return false;
    }
    const uint64_t dataOffset = offset + kHeaderSize;
    if (current.length > kMaxKeyPicture || dataOffset + current.length > currentSize())
        return false;
    if (data) {
        data->resize(current.length);
        if (current.length > 0 && !readAt(dataOffset, data->data(), current.length)) {
            data->clear();
            return false;
        }
    }
    if (header)
        *header = current;
    return true;
}

int KeyFile::ptsToKeyIndex(uint32_t pts)
{
    const uint32_t r = roundPts(pts);
    if (r == 0)
        return lastKeyIndex_ < 0 ? -1 : 0;
    if (r == roundPts(0xFFFFFFFFu) || samples_.empty())
        return lastKeyIndex_;
    if (r < roundPts(samples_.front().pts))
        return 0;
    size_t s = 0;
    while (s + 1 < samples_.size() && roundPts(samples_[s + 1].pts) <= r)
        ++s;

    // Count the key records from the sample on that still lie before r.
    int index = samples_[s].index;
    uint64_t offset = samples_[s].headerOffset;
    KeyRecordHeader header;
    while (index < lastKeyIndex_ && readHeader(offset, &header)) {
        if (!IsSpecial(header)) {
            if (roundPts(header.pts) >= r)
                break;
            ++index;
        }
        if (!nextRecord(offset, header, &offset))
            break;
    }
    return index;
}

bool KeyFile::isOpen() const { return fd_ >= 0; }
const std::string& KeyFile::path() const { return path_; }
int KeyFile::lastKeyIndex() const { return lastKeyIndex_; }
int KeyFile::width() const { return width_; }
int KeyFile::height() const { return height_; }
int KeyFile::aspect() const { return aspect_; }
const std::string& KeyFile::sourcePath() const { return sourcePath_; }
SourceKind KeyFile::sourceKind() const { return sourceKind_; }
const std::vector<uint32_t>& KeyFile::badChunks() const { return badChunks_; }
const std::vector<KeySample>& KeyFile::samples() const { return samples_; }

std::string formatCutTime(uint32_t pts)
{
    // Cutdesk's own arithmetic, kept as it is so that its time texts are the
    // ones its cut files have always held: at some exact whole hours the
    // product comes out just below the hour and the text reads 60 minutes
    // of the hour before (00:60:00.000), which reads back to the same PTS.
    const double ms = pts / 90.0;
    const int hours = static_cast<int>(ms * 2.7777777777777776e-7);
    const int rest = static_cast<int>(ms) - hours * 3600000;
    const int minutes = static_cast<int>(ms - hours * 3600000.0) / 60000;
    const int seconds = (rest % 60000) / 1000;
    const int millis = (rest % 60000) % 1000;
    char text[48];
    std::snprintf(text, sizeof text, "%2.2d:%2.2d:%2.2d.%-3.3d", hours, minutes, seconds, millis);
    return text;
}

uint32_t parseCutTime(const std::string& text) { return ParseTime(text.c_str()); }

uint32_t roundPts(uint32_t pts) { return parseCutTime(formatCutTime(pts)); }

} // namespace vexlin::cutdesk
