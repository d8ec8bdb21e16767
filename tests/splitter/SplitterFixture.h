// Small fixtures for the demultiplexer tests: hand-made chunks, PES and
// frame headers, and a demultiplexer that records every unit it hands on.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/mux/MuxNode.h"
#include "engine/splitter/BaseSplitter.h"
#include "engine/ty/TyFormat.h"

namespace vexlin::test {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 5-byte PTS field of a PES header.
inline Bytes PtsField(uint64_t pts, int prefix = 2)
{
    return {static_cast<uint8_t>((prefix << 4) | (((pts >> 30) & 7) << 1) | 1), static_cast<uint8_t>(pts >> 22),
            static_cast<uint8_t>((((pts >> 15) & 0x7F) << 1) | 1), static_cast<uint8_t>(pts >> 7),
            static_cast<uint8_t>(((pts & 0x7F) << 1) | 1)};
}
inline Bytes VideoPes(uint32_t pts) { return Bytes{0, 0, 1, 0xE0, 0, 0, 0x84, 0x80, 7} + PtsField(pts) + Bytes{0xFF, 0xFF}; }
inline Bytes AudioPes(uint32_t pts) { return Bytes{0, 0, 1, 0xC0, 0, 0, 0x84, 0x80, 7} + PtsField(pts) + Bytes{0xFF, 0xFF}; }
inline Bytes DTivoAudioPes(uint32_t pts) { return Bytes{0, 0, 1, 0xC0, 0, 0} + PtsField(pts); }
inline Bytes Ac3Pes(uint32_t pts) { return Bytes{0, 0, 1, 0xBD, 0, 0, 0x84, 0x80, 5} + PtsField(pts); }

// Sequence header (with the given size and frame rate code) and a GOP header.
inline Bytes SequenceAndGop(int width = 720, int height = 480, int rateCode = 4)
{
    return Bytes{0, 0, 1, 0xB3, static_cast<uint8_t>(width >> 4),
                 static_cast<uint8_t>(((width & 15) << 4) | (height >> 8)), static_cast<uint8_t>(height),
                 static_cast<uint8_t>(0x20 | rateCode), 0xFF, 0xFF, 0xE0, 0x18, 0, 0, 1, 0xB8, 0, 8, 0, 0};
}
// A picture header of the given coding type and some picture bytes.
inline Bytes Picture(int type, size_t bodyBytes = 40, uint8_t fill = 0x5A)
{
    Bytes picture{0, 0, 1, 0, 0, static_cast<uint8_t>(type << 3), 0xFF, 0xF8};
    picture.insert(picture.end(), bodyBytes, fill);
    return picture;
}
// A Layer II frame, 192 kbit/s at 48 kHz: 576 bytes.
inline Bytes LayerIIFrame(uint8_t fill = 0x33, size_t length = 576)
{
    Bytes frame(length, fill);
    frame[0] = 0xFF;
    frame[1] = 0xFD;
    frame[2] = 0xA4;
    frame[3] = 0x00;
    return frame;
}
// An AC-3 frame, 384 kbit/s at 48 kHz (frame size code 28): 1536 bytes.
inline Bytes Ac3Frame(uint8_t fill = 0x44, size_t length = 1536)
{
    Bytes frame(length, fill);
    frame[0] = 0x0B;
    frame[1] = 0x77;
    frame[2] = 0;
    frame[3] = 0;
    frame[4] = 0x1C;
    return frame;
}

// Lays records into a 131072-byte chunk: the table, then the payloads back
// to back. Every record gets its payload size as byte count (bytes 5-7).
class ChunkMaker {
public:
    ChunkMaker& add(int type, int subtype, const Bytes& payload, bool countBytes = true)
    {
        Record record;
        record.bytes.assign(16, 0);
        size_t size = payload.size();
        record.bytes[0] = static_cast<uint8_t>(size >> 12);
        record.bytes[1] = static_cast<uint8_t>(size >> 4);
        record.bytes[2] = static_cast<uint8_t>(((size & 15) << 4) | subtype);
        record.bytes[3] = static_cast<uint8_t>(type);
        if (countBytes) {
            record.bytes[5] = static_cast<uint8_t>(size >> 16);
            record.bytes[6] = static_cast<uint8_t>(size >> 8);
            record.bytes[7] = static_cast<uint8_t>(size);
        }
        record.payload = payload;
        records_.push_back(record);
        return *this;
    }
    ChunkMaker& video(int subtype, const Bytes& payload) { return add(kVideoRecord, subtype, payload); }
    ChunkMaker& audio(int subtype, const Bytes& payload) { return add(kAudioRecord, subtype, payload); }
    // Record bytes 12-15 of the last record added.
    ChunkMaker& extension(uint8_t b12, uint8_t b13, uint8_t b14, uint8_t b15)
    {
        Bytes& bytes = records_.back().bytes;
        bytes[12] = b12;
        bytes[13] = b13;
        bytes[14] = b14;
        bytes[15] = b15;
        return *this;
    }
    ChunkMaker& sequence(uint32_t value)
    {
        sequence_ = value;
        return *this;
    }
    size_t records() const { return records_.size(); }

    Bytes build() const
    {
        Bytes chunk(kChunkSize, 0);
        size_t count = records_.size();
        chunk[0] = static_cast<uint8_t>(count);
        chunk[1] = static_cast<uint8_t>(count >> 8);
        size_t payloadAt = 4 + 16 * count;
        for (size_t i = 0; i < count; ++i) {
            Bytes bytes = records_[i].bytes;
            if (i + 1 == count) {
                bytes[10] = static_cast<uint8_t>(sequence_ >> 16);
                bytes[11] = static_cast<uint8_t>(sequence_ >> 8);
                bytes[12] = static_cast<uint8_t>(sequence_);
            }
            std::memcpy(chunk.data() + 4 + 16 * i, bytes.data(), 16);
            if (!records_[i].payload.empty())
                std::memcpy(chunk.data() + payloadAt, records_[i].payload.data(), records_[i].payload.size());
            payloadAt += records_[i].payload.size();
        }
        return chunk;
    }

private:
    struct Record {
        Bytes bytes;
        Bytes payload;
    };
    std::vector<Record> records_;
    uint32_t sequence_ = 1;
};

struct CapturedUnit {
    int kind = 0;
    uint32_t pts = 0;
    int64_t chunkOffset = -1;
    Bytes bytes;
};

// A demultiplexer that keeps every unit it would hand to the writer.
class CapturingSplitter : public BaseSplitter {
public:
    using BaseSplitter::BaseSplitter;

    std::vector<CapturedUnit> video;
    std::vector<CapturedUnit> audio;
    int finishCalls = 0;

    // Hands on the frames whose stamps still wait for the frames after them.
    void settleStamps() { HandOnHeldFrames(); }

protected:
    void emit(MuxNode* node) override
    {
        CapturedUnit unit{node->kind, static_cast<uint32_t>(node->pts), node->chunkOffset,
                          Bytes(node->data, node->data + node->size)};
        (node->kind == kNodeVideo ? video : audio).push_back(unit);
        FreeNode(&node);
    }
    void finishChunk() override { ++finishCalls; }
};

// Engine state reset and a message recorder for every test.
class EngineScope {
public:
    explicit EngineScope(int verbosity = 0)
    {
        ResetEngine();
        engine().verbosity = verbosity;
    }
    ~EngineScope() { ResetEngine(); }
    MessageRecorder messages;
};

} // namespace vexlin::test
