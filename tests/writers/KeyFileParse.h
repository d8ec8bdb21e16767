// Reads a key file back into its records, for the tests of the key file
// writer and of kelpo -k.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vexlin::test {

struct KeyRecord {
    int32_t index = 0;
    int32_t tag = 0;      // a PTS for a frame record, -1, -2 or -3 for the others
    int32_t vertical = 0;
    int32_t horizontal = 0;
    int32_t aspect = 0;
    int64_t position = 0; // the two position fields together
    std::vector<uint8_t> payload;
};

struct KeyFile {
    bool readable = false; // the records fill the file exactly
    bool magic = false;    // the file begins with KFIDX006
    std::vector<KeyRecord> records;
};

inline uint32_t KeyLe32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

inline KeyFile ReadKeyFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    KeyFile file;
    size_t at = 0;
    file.magic = bytes.size() >= 8 && std::memcmp(bytes.data(), "KFIDX006", 8) == 0;
    if (file.magic)
        at = 8;
    while (at + 32 <= bytes.size()) {
        const uint8_t* header = &bytes[at];
        KeyRecord record;
        record.index = static_cast<int32_t>(KeyLe32(header));
        record.tag = static_cast<int32_t>(KeyLe32(header + 4));
        size_t length = KeyLe32(header + 8);
        record.vertical = static_cast<int32_t>(KeyLe32(header + 12));
        record.horizontal = static_cast<int32_t>(KeyLe32(header + 16));
        record.aspect = static_cast<int32_t>(KeyLe32(header + 20));
        record.position = static_cast<int64_t>(static_cast<uint64_t>(KeyLe32(header + 28)) << 32 | KeyLe32(header + 24));
        if (length > bytes.size() - at - 32)
            return file;
        record.payload.assign(bytes.begin() + static_cast<long>(at + 32),
                              bytes.begin() + static_cast<long>(at + 32 + length));
        file.records.push_back(std::move(record));
        at += 32 + length;
    }
    file.readable = at == bytes.size();
    return file;
}

} // namespace vexlin::test
