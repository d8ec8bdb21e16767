// Tar containers (.tmf): the members after the first, read as one stream.
#include "engine/readers/TarFileReader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "engine/core/Engine.h"

namespace vexlin {

namespace {

constexpr uint64_t kBlock = 512;

uint64_t RoundUpToBlock(uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

// Reads a whole 512-byte header at `offset`; false when fewer bytes are there.
bool ReadHeaderAt(int fd, uint64_t offset, uint8_t* header)
{
    size_t done = 0;
    while (done < kBlock) {
        ssize_t count = ::pread(fd, header + done, kBlock - done, static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<size_t>(count);
    }
    return true;
}

} // namespace

uint64_t TarFileReader::MemberSize(const uint8_t* header)
{
    const uint8_t* field = header + 124;
    uint64_t size = 0;
    if (field[0] & 0x80) {
        // Base-256, as tar writes sizes of 8 GiB and more.
        for (int i = 1; i < 12; ++i)
            size = (size << 8) | field[i];
        return size;
    }
    for (int i = 0; i < 12; ++i)
        if (field[i] >= '0' && field[i] <= '7')
            size = size * 8 + static_cast<uint64_t>(field[i] - '0');
    return size;
}

int TarFileReader::open(const char* newPath, const char* newMode)
{
    int result = FileReader::open(newPath, newMode);
    if (result != 1)
        return result;

    memberCount = 0;
    uint8_t header[kBlock] = {};
    // The first member is not part of the media stream.
    ReadHeaderAt(fd, 0, header);
    firstDataHeader = kBlock + RoundUpToBlock(MemberSize(header));

    uint64_t headerOffset = firstDataHeader;
    while (memberCount < kMaxMembers && ReadHeaderAt(fd, headerOffset, header)) {
        Member& member = members[memberCount++];
        member.dataOffset = headerOffset + kBlock;
        member.size = MemberSize(header);
        headerOffset = member.dataOffset + RoundUpToBlock(member.size);
    }
    // A container that cannot be positioned (a pipe named .tmf) cannot be
    // read member by member: that is a failure to open, not an empty input.
    if (seek(0) < 0) {
        int error = errno ? errno : ESPIPE;
        Msg("Cannot position the tar container %s: %s\n", newPath, std::strerror(error));
        close();
        errno = error;
        return 0;
    }
    return 1;
}

int TarFileReader::memberAt(uint64_t fileOffset) const
{
    for (int i = 0; i < memberCount; ++i)
        if (fileOffset >= members[i].dataOffset && fileOffset - members[i].dataOffset < members[i].size)
            return i;
    return -1;
}

uint64_t TarFileReader::mediaEnd() const
{
    // Empty members (such as the zero blocks that end an archive) hold no media.
    uint64_t end = 0;
    for (int i = 0; i < memberCount; ++i)
        if (members[i].size > 0 && members[i].dataOffset + members[i].size > end)
            end = members[i].dataOffset + members[i].size;
    return end;
}

int TarFileReader::read(uint8_t* buffer, int length)
{
    if (!openFlag)
        return -2;
    if (length <= 0)
        return 0;

    int member = memberAt(position);
    if (member < 0) {
        // Not inside any member's data (the container start after a seek
        // past the end, or at a header): read the file as it is, skipping a
        // member header the file stands at.
        for (int i = 0; i < memberCount; ++i) {
            if (position + kBlock == members[i].dataOffset) {
                uint8_t header[kBlock];
                int skipped = FileReader::read(header, static_cast<int>(kBlock));
                if (skipped <= 0)
                    return 0;
                bytesRead -= static_cast<uint64_t>(skipped);
                position += static_cast<uint64_t>(skipped);
                break;
            }
        }
        member = memberAt(position);
        if (member < 0 && position >= mediaEnd())
            return 0; // the media stream has ended
        if (member < 0) {
            int count = FileReader::read(buffer, length);
            if (count <= 0)
                return count;
            position += static_cast<uint64_t>(count);
            return count;
        }
    }

    // Inside the media: a read that reaches the end of a member goes on with
    // the data of the next one, so that neither the next header nor the
    // padding of the member's last block is returned as media.
    int total = 0;
    while (total < length && member >= 0) {
        const Member& current = members[member];
        uint64_t left = current.dataOffset + current.size - position;
        int want = length - total;
        if (static_cast<uint64_t>(want) > left)
            want = static_cast<int>(left);
        int count = FileReader::read(buffer + total, want);
        if (count <= 0)
            break;
        total += count;
        position += static_cast<uint64_t>(count);
        if (count < want)
            break; // the file is shorter than its headers say
        if (position == current.dataOffset + current.size) {
            int following = member + 1;
            while (following < memberCount && members[following].size == 0)
                ++following;
            if (following >= memberCount)
                break;
            off_t moved = ::lseek(fd, static_cast<off_t>(members[following].dataOffset), SEEK_SET);
            if (moved < 0)
                break;
            position = static_cast<uint64_t>(moved);
            member = following;
        }
    }
    return total;
}

int64_t TarFileReader::tell() const
{
    if (!openFlag)
        return -1;
    uint64_t passed = 0;
    for (int i = 0; i < memberCount; ++i) {
        const Member& member = members[i];
        // At the member's header, inside its data or just past its end.
        if (position + kBlock == member.dataOffset)
            return static_cast<int64_t>(passed);
        if (position >= member.dataOffset && position - member.dataOffset <= member.size)
            return static_cast<int64_t>(passed + (position - member.dataOffset));
        passed += member.size;
    }
    return -1;
}

int64_t TarFileReader::seek(int64_t offset)
{
    if (!openFlag)
        return 0;
    uint64_t fileOffset = 0;
    if (offset >= 0) {
        uint64_t logical = static_cast<uint64_t>(offset);
        uint64_t passed = 0;
        for (int i = 0; i < memberCount; ++i) {
            if (logical < passed + members[i].size) {
                fileOffset = members[i].dataOffset + (logical - passed);
                break;
            }
            passed += members[i].size;
        }
    }
    int64_t result = FileReader::seek(static_cast<int64_t>(fileOffset));
    if (result >= 0)
        position = static_cast<uint64_t>(result);
    return result;
}

} // namespace vexlin
