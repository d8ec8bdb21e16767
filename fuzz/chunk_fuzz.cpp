// Fuzz target: one TyStream chunk (the input padded with zeros or cut to
// 131072 bytes) through validation, the payload walk and both dumps at the
// most talkative verbosity. Bit 0 of chunk byte 2 (a byte the format leaves
// uninterpreted) picks the DTivo audio header form for the dumps. So that a
// small input makes small work, the record count and the payload sizes are
// cut to the bytes given, unless bit 1 of byte 2 asks for the chunk as given
// (damaged counts and sizes, at the cost of dumping every record claimed).
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/ty/TyFormat.h"
#include "fuzz/ChunkLaying.h"

using namespace vexlin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exactly sized heap buffer, so that a read past the chunk is caught;
    // kept from input to input, with only the bytes the last input laid
    // cleared again.
    static std::vector<uint8_t> chunk(kChunkSize, 0);
    static size_t laid = 0;
    std::memset(chunk.data(), 0, laid);
    laid = size < chunk.size() ? size : chunk.size();
    std::memcpy(chunk.data(), data, laid);
    if (!(chunk[2] & 2))
        CutToLaidBytes(chunk.data(), laid);
    int audioHeaderSize = (chunk[2] & 1) ? kAudioHeaderDTivo : kAudioHeaderStandard;
    ResetEngine();
    engine().verbosity = 3;
    {
        MessageRecorder recorder;
        int count = checkNumRecs(chunk.data());
        // The walk must stay inside the chunk whatever the verdict.
        PayloadWalk walk(chunk.data());
        TyRecord record;
        uint32_t offset = 0;
        uint32_t sum = 0;
        while (walk.next(record, offset)) {
            uint32_t length = record.payloadLength();
            if (length)
                sum += chunk[offset] + chunk[offset + length - 1];
        }
        if (count > 0 && walk.overrun())
            __builtin_trap(); // an accepted chunk's payloads all lie inside it
        DumpRecordTable("fuzz", chunk.data(), audioHeaderSize);
        ChunkDumpCounters counters;
        DumpChunkHeaders("fuzz", chunk.data(), counters, audioHeaderSize);
        (void)sum;
        (void)RecordByteCount(chunk.data() + 4);
        (void)ChunkSequenceValue(chunk.data());
    }
    ResetEngine();
    return 0;
}
