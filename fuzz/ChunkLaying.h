// Shared by the chunk fuzz targets: so that a small input makes small work,
// a chunk laid from the first `laid` bytes of an input claims no more than
// those bytes hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/ty/TyFormat.h"

namespace vexlin {

// Cuts the record count to the whole records of the first `laid` bytes, and
// each payload size so that the payloads, laid one after another behind the
// table, end within those bytes.
inline void CutToLaidBytes(uint8_t* chunk, size_t laid)
{
    int held = laid >= 4 ? static_cast<int>((laid - 4) / kRecordSize) : 0;
    if (RecordCount(chunk) > held) {
        chunk[0] = static_cast<uint8_t>(held);
        chunk[1] = static_cast<uint8_t>(held >> 8);
    }
    int count = RecordCount(chunk);
    size_t offset = 4 + static_cast<size_t>(kRecordSize) * static_cast<size_t>(count);
    for (int i = 0; i < count; ++i) {
        uint8_t* record = chunk + 4 + kRecordSize * i;
        uint32_t length = DecodeRecord(record).payloadLength();
        uint32_t room = static_cast<uint32_t>(laid - offset);
        if (length > room) {
            length = room;
            record[0] = static_cast<uint8_t>(length >> 12);
            record[1] = static_cast<uint8_t>(length >> 4);
            record[2] = static_cast<uint8_t>(((length & 0x0F) << 4) | (record[2] & 0x0F));
        }
        offset += length;
    }
}

} // namespace vexlin
