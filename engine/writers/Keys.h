// KEYS: writes the key file, an index of every I-frame of a recording: the
// frame's coded picture, its PTS, picture size and aspect code and the
// position in the recording where its data began; at the end the list of
// bad chunks, the recording's path and its kind. Cutdesk reads it to show
// the I-frames and to seek into the recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/writers/BaseWriter.h"

namespace vexlin {

class KEYS : public BaseWriter {
public:
    static constexpr char kMagic[] = "KFIDX006";
    static constexpr size_t kMagicSize = 8; // no terminator written
    static constexpr int kHeaderSize = 32;
    // Tags of the records after the frame records.
    static constexpr int32_t kBadChunkTag = -1;
    static constexpr int32_t kSourcePathTag = -2;
    static constexpr int32_t kSourceKindTag = -3;

    KEYS();
    ~KEYS() override;

    [[nodiscard]] int open(const char* name) override;
    void process(MuxNode* node) override;
    int start() override { return 1; }
    void finish(int mode) override; // mode ignored
    void close() override;

    // The source kind, from the stream facts.
    void takeStreamFacts(const StreamFacts& facts) override;

    // Set by the run: the recording's path and the demultiplexer's list of
    // bad chunk positions (read at close; null for none).
    std::string sourcePath;
    const std::vector<int64_t>* badChunks = nullptr;
    InputKind sourceKind = InputKind::TyStream;

    int32_t recordCounter = 0;
    int magicPending = 1;
    // From the last sequence header seen.
    int32_t verticalSize = 480;
    int32_t horizontalSize = 480;
    int32_t aspectCode = 2;

    // "TMF" for a path ending in TMF (any case), else "VOB" for program
    // stream input, else "TY".
    static const char* SourceKind(const std::string& path, InputKind kind);

private:
    void writeQueuedFrames();
    void writeFrameRecord(const MuxNode* node);
    // Writes one record (header and payload, after the magic when it is the
    // first frame record), then flushes.
    void writeRecord(bool frameRecord, int32_t tag, const uint8_t* payload, uint32_t length, int32_t vertical,
                     int32_t horizontal, int32_t aspect, int64_t position);

};

} // namespace vexlin
