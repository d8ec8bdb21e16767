// BaseSplitter: the TyStream demultiplexer. Analyses the first chunks of a
// recording (recorder type, television standard, audio type, audio timing,
// first video time stamp), then turns every chunk into video and audio
// MuxNodes for the current writer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/mpeg/AudioHeaders.h"
#include "engine/mux/MuxNode.h"
#include "engine/readers/BaseReader.h"
#include "engine/splitter/StampLine.h"
#include "engine/ty/TyFormat.h"
#include "engine/writers/StreamFacts.h"

namespace vexlin {

class BaseWriter;

// The time stamp range and byte counts of one chunk. Absent values are
// 0xFFFFFFFF.
struct ChunkTimestamps {
    uint32_t startVideo = 0xFFFFFFFFu;
    uint32_t endVideo = 0xFFFFFFFFu;
    uint32_t startAudio = 0xFFFFFFFFu;
    uint32_t endAudio = 0xFFFFFFFFu;
    uint32_t videoByteCount = 0;
    uint32_t audioByteCount = 0;
    const uint8_t* videoCountBytes = nullptr; // the record bytes 5-7 the counts came from
    const uint8_t* audioCountBytes = nullptr;
};

// The demultiplexer's large working buffers. A BaseSplitter made on a set
// takes the buffers the set holds (making those it lacks) and hands them all
// back when it goes, so that a caller that runs many short inputs one after
// another (a fuzz target) does not pay for fresh pages on every run. Their
// bytes carry nothing from run to run: only bytes written in a run are read
// in it. One demultiplexer at a time uses a set.
struct SplitterBuffers {
    std::unique_ptr<uint8_t[]> frame;
    std::unique_ptr<uint8_t[]> audio;
    std::unique_ptr<uint8_t[]> work;
    std::unique_ptr<uint8_t[]> firstPtsCapture;
    std::vector<uint8_t> previousTable;
    std::unique_ptr<uint8_t[]> analysisChunks; // used in place by the analysis
};

class BaseSplitter {
public:
    static constexpr int kAnalysisChunks = 10;
    static constexpr uint32_t kFrameBufSize = 2097152;
    static constexpr uint32_t kAudBufSize = 262144;
    static constexpr uint32_t kFirstPtsCaptureSize = 262144;
    static constexpr uint32_t kSmallCaptureSize = 256;
    // The analysis gives up on an input that yields this many bad chunks
    // before it holds its ten good ones: an endless input that is no
    // TyStream would otherwise be read for ever.
    static constexpr int kMaxAnalysisBadChunks = 1000;

    BaseSplitter();
    explicit BaseSplitter(SplitterBuffers& buffers);
    virtual ~BaseSplitter();
    BaseSplitter(const BaseSplitter&) = delete;
    BaseSplitter& operator=(const BaseSplitter&) = delete;

    // The operations every demultiplexer provides.
    [[nodiscard]] virtual int checkNumRecs(const uint8_t* chunk); // record count or 0
    [[nodiscard]] virtual int ParseChunk(const uint8_t* chunk, int length); // 0, or -1 when rejected
    [[nodiscard]] virtual int Analyze(BaseReader* reader);       // 0, or -1: the job ends

    // The analysis of a recording that arrives over a connection while it
    // is read (no HD test). 0, or -1: the job ends (also when the run is
    // stopped while it waits for the first chunks).
    [[nodiscard]] int AnalyzeConnection(BaseReader& connection);

    // What the analysis found.
    virtual StreamFacts streamFacts() const;
    // The writer the analysis hands the stream facts to, once, before the
    // first frame reaches it (the run's writer); none when null.
    BaseWriter* factsReceiver = nullptr;

    // Whether the pump hands on a short last block (a TyStream's short last
    // piece is no chunk).
    virtual bool takesShortBlocks() const { return false; }
    // Called once by the pump after the last chunk, before the writer is
    // closed: parses a chunk and hands on every whole frame still held back
    // for a successor.
    virtual void EndOfInput();

    TivoType tivoType = kTivoUndecided;
    int audioHeaderSize = kAudioHeaderDTivo;
    AudioCoding audioType = kLayerII;
    uint32_t standardAudioSize = 0;
    uint32_t standardFrameLength = 0;
    uint32_t standardAudioDiff = 6480;
    uint32_t firstVidPTS = 0xFFFFFFFFu;
    int noOutput = 0;
    // Set for the key file writer, which keeps only the I-frames: every other
    // frame is handed on cut short after its picture header. The bytes before
    // its first start code, its stamp and its coding type, which the writers'
    // intake and the key file use, stay as they are; the copy of the rest is
    // saved.
    bool keyFramesOnly = false;
    std::vector<int64_t> badChunks;
    int64_t curChunkOffset = -1;
    int analysisDone = 0;

    // Per-chunk tests of the analysis.
    int IsHdChunk(const uint8_t* chunk);
    int ClassifyChunk(const uint8_t* chunk); // 0 undecided, 1 standalone, 2 DTivo, 3 Series2
    int DetectVideoStandard(const uint8_t* chunk, bool continuing); // 0 US, 1 UK, -1 undecided
    void CountAudioHeaders(const uint8_t* chunk, int& layerIICount, int& ac3Count);
    uint32_t MeasureAudioSizes(const uint8_t* chunk);
    uint32_t MeasureAudioStep(const uint8_t* chunk);
    uint32_t FindFirstVideoPts(const uint8_t* chunk);

    // Audio routines shared by the analysis and the parse. FindAudioFrame
    // returns 2 when a PES header and its frame sync were both found.
    int FindAudioFrame(const uint8_t* buffer, uint32_t length, uint32_t& pesOffset, uint32_t& syncOffset) const;
    uint32_t AudioPesPts(const uint8_t* header, uint32_t length) const;

    ChunkTimestamps ScanChunkTimestamps(const uint8_t* chunk);
    int ProcessAudioPacket(const uint8_t* packet, uint32_t length);
    void EmitStandaloneFrame(MuxNode* node);

    // Parse state.
    uint8_t prevFirst4[4] = {0, 0, 0, 0};
    // The record table of the previous chunk, in a whole chunk's room so that
    // it can be dumped like a chunk.
    std::vector<uint8_t> prevTable;
    size_t prevTableLen = 0;
    uint32_t lastSeq = 0;
    int seqSet = 0;
    bool seqConfirmed = false; // a chunk followed the first value
    int rejectedRun = 0;       // chunks turned away by the order test in a row
    uint32_t lastRejectedSeq = 0;
    uint32_t lastVidPTS = 0;
    uint32_t lastAudPTS = 0;
    int videoSync = 0;
    uint32_t frameLen = 0;
    int64_t frameStartOffset = -1;
    uint32_t curVidPTS = 0;
    int seqJustStarted = 0;
    uint32_t audLen = 0;
    int audHasData = 0;

    // Audio packet state.
    AudioCoding lastAudKind = kAudioUnknown; // by its start code: C0 Layer II, BD AC-3
    int firstAudioAccepted = 0;
    uint32_t firstAudPTS = 0;

protected:
    // Where every finished unit goes: the current writer's accept (freed when
    // there is no writer).
    virtual void emit(MuxNode* node);
    // The writer's finish(0) after a parsed chunk.
    virtual void finishChunk();
    // A recording's finished frame: its stamp is checked against the line
    // of its stream (StampLine) before it goes to emit, held back while the
    // frames after it are awaited.
    void HandOn(MuxNode* node);
    // Hands on every frame still held for its stamp (end of input).
    void HandOnHeldFrames();

    // True when MPEG audio PES headers of this recording are the 11-byte
    // DTivo form.
    bool dtivoAudio() const;

private:
    // Reads the next chunk of the analysis: 1 when a whole (or zero-filled
    // last) chunk arrived, 0 at the end of the input.
    int RunAnalysis(BaseReader& reader, bool fromConnection);
    void ChooseUndecidedAudioHeader(const uint8_t* chunks);

    // The checks and the records of a chunk that passed the order test: 0,
    // or -1 when it is rejected.
    int ParseInOrder(const uint8_t* chunk, int count);
    // A chunk whose sequence value jumped ahead waits until the next chunk
    // tells whether the recording goes on from it or it is out of line.
    void HoldChunk(const uint8_t* chunk, uint32_t sequence);
    void ParseHeldChunk();
    // Whether every video record that opens a sequence or a frame begins
    // with its start code; when one does not, a wrong size field has moved
    // the payloads of the chunk. `badIndex` names that record.
    bool FrameStartsInPlace(const uint8_t* chunk, int& badIndex) const;
    // While the analysis found no first video time stamp, the first frame
    // the parse assembles gives it.
    void NoteFirstVideoPts(uint32_t pts);
    void VideoRecord(const TyRecord& record, const uint8_t* payload, int index, uint32_t payloadOffset);
    void AudioRecord(const TyRecord& record, const uint8_t* payload);
    void AppendVideo(const uint8_t* payload, uint32_t size);
    // The buffer the next frame is assembled in: frameBuf when no output is
    // made, else a block of its own that its node takes over when the frame
    // is complete (its bytes are not copied again on their way to the writer).
    void ChooseFrameBuffer();
    // The assembled frame's node, its payload the `length` bytes from `skip`
    // on; null (after the message) when memory runs out.
    MuxNode* TakeFrameAsNode(uint32_t skip, uint32_t length, uint32_t pts);
    void FlushFrame(uint32_t pts);
    // How much of an assembled frame is handed on (see keyFramesOnly).
    uint32_t VideoBytesToHand(const uint8_t* frame, uint32_t length) const;
    void FlushSeries2Frame();
    // Completes the frame in lastAud with the tail bytes the next packet
    // brought (of kind nextKind) and hands it on. Once the input has ended, a
    // frame shorter than its header says is dropped instead of padded.
    void FinishAudioFrame(const uint8_t* tail, uint32_t tailSize, AudioCoding nextKind, bool inputEnded);
    void HandOnAudioFrame(const uint8_t* frame, uint32_t frameSize, uint32_t pts, AudioCoding nextKind);
    void CheckOutOfBand(const ChunkTimestamps& stamps);
    void DumpChunkBytes(const char* label, const uint8_t* chunk);

    // Assembly buffers, allocated once and left uninitialised: only the
    // bytes written are ever read.
    std::unique_ptr<uint8_t[]> frameBuf;
    uint8_t* frame_ = nullptr;  // the frame being assembled: frameBuf or frameBlock_
    uint8_t* frameBlock_ = nullptr; // owned (std::malloc), frameBlockCapacity_ + 10 bytes
    uint32_t frameBlockCapacity_ = 0;
    uint32_t lastFrameLen_ = 0; // sizes the next frame's block
    std::unique_ptr<uint8_t[]> audBuf;
    std::unique_ptr<uint8_t[]> workBuf; // a chunk's audio payloads, for the time stamp scan
    SplitterBuffers* lentBuffers = nullptr; // where the buffers go back to

    // Captures of the analysis tests; they carry over from chunk to chunk.
    std::unique_ptr<uint8_t[]> firstPtsCapture;
    uint32_t firstPtsLen = 0;
    bool firstPtsOpen = false;
    uint8_t hdCapture[kSmallCaptureSize] = {};
    uint32_t hdLen = 0;
    bool hdOpen = false;
    uint8_t standardCapture[kSmallCaptureSize] = {};
    uint32_t standardLen = 0;
    bool standardOpen = false;

    std::unique_ptr<uint8_t[]> heldChunk; // allocated at the first hold
    bool holding = false;
    uint32_t heldSeq = 0;
    int64_t heldOffset = -1;

    MuxNode* lastAud = nullptr;    // the previous packet, waiting for its tail
    MuxNode* pendingAud = nullptr; // the last finished frame, not yet handed on
    bool hasPending = false;       // also without a node, under noOutput
    uint32_t pendingPts = 0;

    StampLine videoLine{StampLine::Stream::kVideo};
    StampLine audioLine{StampLine::Stream::kAudio};
    std::vector<StampLine::Settled> settled_;
    bool videoHandedOn_ = false;
    void EmitSettled();

    ChunkDumpCounters dumpCounters;
    int otherRecords = 0;
    uint32_t videoBytes = 0;
    uint32_t audioBytes = 0;
};

} // namespace vexlin
