// BaseSplitter: the TyStream demultiplexer. Analyses the first chunks of a
// recording (recorder type, television standard, audio type, audio timing,
// first video time stamp), then turns every chunk into video and audio
// MuxNodes for the current writer.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/mux/MuxNode.h"
#include "engine/readers/FileReader.h"
#include "engine/ty/TyFormat.h"

namespace vexlin {

class BaseWriter;

enum TivoType { kTivoUndecided = -1, kTivoStandalone = 0, kTivoDTivo = 1, kTivoSeries2 = 2, kTivoProgramStream = 3 };

class BaseSplitter {
public:
    BaseSplitter();
    virtual ~BaseSplitter();
    BaseSplitter(const BaseSplitter&) = delete;
    BaseSplitter& operator=(const BaseSplitter&) = delete;

    // Virtual operations, in slot order.
    virtual int checkNumRecs(const uint8_t* chunk); // record count or 0
    virtual int ParseChunk(const uint8_t* chunk, int length); // 0, or -1 when rejected
    virtual int Analyze(FileReader* reader);         // 0, or -1: the job ends

    // The analysis fed from a connection (any readable descriptor).
    int AnalyzeConnection(int socket);

    int tivoType = kTivoUndecided;
    int audioHeaderSize = kAudioHeaderDTivo;
    int audioType = 0;
    uint32_t standardAudioSize = 0;
    uint32_t standardFrameLength = 0;
    uint32_t standardAudioDiff = 6480;
    uint32_t firstVidPTS = 0xFFFFFFFFu;
    int noOutput = 0;
    std::vector<int64_t> badChunks;
    int64_t curChunkOffset = -1;
    int analysisDone = 0;
};

} // namespace vexlin
