// The media members of a tar container (.tmf) read as one continuous stream:
// every member after the first, laid end to end.
#pragma once

#include <cstdint>

#include "engine/readers/FileReader.h"

namespace vexlin {

class TarFileReader : public FileReader {
public:
    static constexpr int kMaxMembers = 100;

    struct Member {
        uint64_t dataOffset = 0; // file offset of the member's first data byte
        uint64_t size = 0;       // data size from the member's header
    };

    // A read that reaches the end of a member's data goes on with the next
    // member's data; 0 once the last member's data is used up.
    [[nodiscard]] int read(uint8_t* buffer, int length) override;
    [[nodiscard]] int open(const char* path, const char* mode) override;
    // `offset` is a position in the logical stream; returns the file offset.
    [[nodiscard]] int64_t seek(int64_t offset) override;
    // The position of the next byte in the logical stream, the one seek
    // takes: the chunk positions the pump records (the key file's among
    // them) lead back to the same chunk as in a plain file. -1 when the
    // container stands outside the media (`position` has the file offset).
    int64_t tell() const override;

    // The size field of a 512-byte tar header (octal digits, others skipped;
    // base-256 when the first byte has its top bit set). 64-bit.
    static uint64_t MemberSize(const uint8_t* header);
    // The member whose data holds the file offset, -1 for none.
    int memberAt(uint64_t fileOffset) const;
    // The file offset just after the last media byte.
    uint64_t mediaEnd() const;

    uint64_t firstDataHeader = 0;
    Member members[kMaxMembers];
    int memberCount = 0;
    uint64_t position = 0;
};

} // namespace vexlin
