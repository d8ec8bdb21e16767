// repeat_recording: makes a long TyStream recording out of a short one by
// writing its chunks again and again, each pass with the chunk sequence
// values continued and every PES time stamp (video and audio) shifted on by
// the length of the recording, so that the result plays as one recording
// of N times the length (audio and video by the same amount, so a gap the
// source has between its last audio and its last video comes at each join).
// The benchmarks use it for peak-memory runs of two hours and more.
// Usage: repeat_recording IN.ty OUT.ty COUNT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "engine/ty/TyFormat.h"

using namespace vexlin;

namespace {

bool IsStampedPes(const uint8_t* p, size_t left)
{
    if (left < 14 || p[0] != 0 || p[1] != 0 || p[2] != 1)
        return false;
    if (p[3] != 0xE0 && p[3] != 0xC0 && p[3] != 0xBD)
        return false;
    return (p[6] & 0xC0) == 0x80 && (p[7] & 0x80) != 0;
}

uint64_t ReadStamp(const uint8_t* p)
{
    return (uint64_t(p[0] >> 1) & 7) << 30 | uint64_t(p[1]) << 22 | uint64_t(p[2] >> 1) << 15 | uint64_t(p[3]) << 7 |
           uint64_t(p[4] >> 1);
}

void WriteStamp(uint8_t* p, uint64_t stamp)
{
    stamp &= (uint64_t(1) << 33) - 1;
    p[0] = static_cast<uint8_t>((p[0] & 0xF0) | ((stamp >> 30) & 7) << 1 | 1);
    p[1] = static_cast<uint8_t>(stamp >> 22);
    p[2] = static_cast<uint8_t>(((stamp >> 15) & 0x7F) << 1 | 1);
    p[3] = static_cast<uint8_t>(stamp >> 7);
    p[4] = static_cast<uint8_t>((stamp & 0x7F) << 1 | 1);
}

// Calls visit(stamp bytes, is video) for every PTS and DTS whose PES header
// lies whole inside one video or audio record of the chunk.
template <typename Visit>
void ForEachStamp(uint8_t* chunk, Visit visit)
{
    if (SoundRecordCount(chunk) == 0)
        return;
    PayloadWalk walk(chunk);
    TyRecord record;
    uint32_t offset = 0;
    while (walk.next(record, offset)) {
        if (record.type != kVideoRecord && record.type != kAudioRecord)
            continue;
        uint8_t* payload = chunk + offset;
        size_t size = record.payloadLength();
        for (size_t at = 0; at + 14 <= size; ++at) {
            uint8_t* p = payload + at;
            if (!IsStampedPes(p, size - at))
                continue;
            bool video = p[3] == 0xE0;
            visit(p + 9, video);
            if ((p[7] & 0x40) && at + 19 <= size)
                visit(p + 14, video);
            at += 8 + p[8];
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || std::atoi(argv[3]) < 1) {
        std::fprintf(stderr, "usage: repeat_recording IN.ty OUT.ty COUNT\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[1 << 16];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(in);
    size_t chunks = bytes.size() / kChunkSize;
    if (chunks == 0) {
        std::fprintf(stderr, "repeat_recording: %s holds no whole chunk\n", argv[1]);
        return 1;
    }

    // One pass lasts from the first video stamp to one frame past the last.
    std::set<uint64_t> videoStamps;
    uint32_t firstSequence = 0, lastSequence = 0;
    bool sequenced = false;
    for (size_t c = 0; c < chunks; ++c) {
        uint8_t* chunk = bytes.data() + c * kChunkSize;
        ForEachStamp(chunk, [&](uint8_t* stamp, bool video) {
            if (video)
                videoStamps.insert(ReadStamp(stamp));
        });
        if (!IsChunksStart(chunk) && SoundRecordCount(chunk) > 0) {
            lastSequence = ChunkSequenceValue(chunk);
            if (!sequenced)
                firstSequence = lastSequence;
            sequenced = true;
        }
    }
    if (videoStamps.size() < 2) {
        std::fprintf(stderr, "repeat_recording: %s has too few video stamps\n", argv[1]);
        return 1;
    }
    uint64_t span = *videoStamps.rbegin() - *videoStamps.begin();
    uint64_t shift = span + span / (videoStamps.size() - 1);
    uint32_t sequenceStep = lastSequence - firstSequence + 1;

    FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    int count = std::atoi(argv[3]);
    std::vector<uint8_t> chunk(kChunkSize);
    for (int pass = 0; pass < count; ++pass) {
        for (size_t c = 0; c < chunks; ++c) {
            const uint8_t* source = bytes.data() + c * kChunkSize;
            if (pass > 0 && IsChunksStart(source))
                continue; // the recording's header chunk comes once
            std::memcpy(chunk.data(), source, kChunkSize);
            if (pass > 0 && SoundRecordCount(chunk.data()) > 0) {
                ForEachStamp(chunk.data(), [&](uint8_t* stamp, bool) {
                    WriteStamp(stamp, ReadStamp(stamp) + uint64_t(pass) * shift);
                });
                int records = RecordCount(chunk.data());
                uint8_t* last = chunk.data() + 4 + kRecordSize * (records - 1);
                uint32_t sequence = (ChunkSequenceValue(chunk.data()) + uint32_t(pass) * sequenceStep) & 0xFFFFFF;
                last[10] = static_cast<uint8_t>(sequence >> 16);
                last[11] = static_cast<uint8_t>(sequence >> 8);
                last[12] = static_cast<uint8_t>(sequence);
            }
            if (std::fwrite(chunk.data(), 1, kChunkSize, out) != static_cast<size_t>(kChunkSize)) {
                std::perror(argv[2]);
                return 1;
            }
        }
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    std::printf("%s: %d passes of %zu chunks, stamps shifted %llu ticks a pass\n", argv[2], count, chunks,
                static_cast<unsigned long long>(shift));
    return 0;
}
