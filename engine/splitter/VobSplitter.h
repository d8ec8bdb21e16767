// VobSplitter: MPEG-2 program streams (DVD VOBs, .mpg files) as input. It
// takes the input in the pump's blocks, cuts them into packs, takes the video
// and audio elementary streams out of the PES packets, cuts them into frames,
// stamps them and hands them on as MuxNodes, so that a recording converted
// earlier can be re-multiplexed, cut or indexed without its TyStream.
//
// Video frames pass through a holding queue that starts with a reference
// picture and the B pictures decoded after it: when the next reference
// picture arrives, the missing time stamps of the group are filled in from a
// display clock that knows about repeated fields, and the group goes to the
// writer in decoding order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/mux/NodeQueue.h"
#include "engine/splitter/BaseSplitter.h"

namespace vexlin {

// A block of zero bytes only, which a program stream reader passes over.
bool IsZeroBlock(const uint8_t* block, int length);

class VobSplitter : public BaseSplitter {
public:
    static constexpr uint32_t kBufferSize = 2097152;
    static constexpr uint32_t kAudioBufferSize = 262144;
    // Every time stamp of the program stream is moved on by 100 seconds.
    static constexpr uint32_t kPtsOffset = 9000000;
    static constexpr uint32_t kNoPts = 0xFFFFFFFFu;
    // The audio frame pattern is learned once this many bytes are in hand.
    static constexpr uint32_t kSyncLearnBytes = 10240;

    VobSplitter();
    ~VobSplitter() override;

    [[nodiscard]] int checkNumRecs(const uint8_t* block) override; // every block is taken
    [[nodiscard]] int ParseChunk(const uint8_t* block, int length) override;
    [[nodiscard]] int Analyze(BaseReader* reader) override;
    StreamFacts streamFacts() const override; // a program stream's
    bool takesShortBlocks() const override { return true; }
    // The last pack (no pack header follows it), the held group and the
    // frame still being collected, then the writer's finish(0).
    void EndOfInput() override;

    // The holding queue.
    void QueueVideoFrame(MuxNode* node, int type);
    void FlushHoldingQueue();
    uint32_t FrameDuration(const MuxNode* node);
    uint32_t PulldownDuration();
    static int HasRepeatFirstField(const MuxNode* node);
    void DumpQueueEntry(const char* label, const MuxNode* node) const;

    int packSize = -1;
    int ptsSeen = 0;
    uint32_t videoStartPTS = kNoPts;
    uint8_t syncPattern[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    int syncKnown = 0;
    uint32_t firstEsAudPTS = kNoPts;
    uint32_t audioBasePTS = 0;
    uint32_t audioFrameCount = 0;
    uint32_t runningPTS = kNoPts;
    int firstGopChecked = 0;
    int pulldownToggle = 0;
    int unstampedKeyFrames = 0; // I-frames left out of a key file: no stamp to give them

private:
    bool Allocate();
    // A run of input bytes: the held input or a block, and the input offset
    // of its first byte.
    struct Span {
        const uint8_t* bytes;
        uint32_t length;
        int64_t base;
    };
    void Append(const uint8_t* bytes, uint32_t length);
    // The position of the first genuine pack start at or after `from`; -1
    // when there is none, -2 when one may start in the last bytes and more
    // input is needed to tell.
    int64_t FindRealPack(const Span& span, size_t from, bool inputEnded) const;
    int64_t PackEndByPackets(const Span& span, size_t start, bool inputEnded) const;
    void CutPacks(const Span& span, bool inputEnded);
    // Keeps the span's bytes from `from` on as the held input.
    void Keep(const Span& span, uint32_t from);
    void ProcessPack(const uint8_t* pack, size_t length, int64_t offset);
    void VideoPacket(const uint8_t* packet, size_t length, int64_t offset);
    void AudioPacket(const uint8_t* packet, size_t length, uint8_t streamId);
    void CutVideoFrames();
    // The end of the frame that begins vidBuf: the next picture, sequence or
    // GOP start code after its first picture start code; 0 until it is in.
    uint32_t FrameEnd();
    uint32_t FrameStamp(uint32_t pictureStart) const;
    // Removes the frame [0, length) from the front of the video buffer.
    void DropFrontOfVideo(uint32_t length, uint32_t pictureStart);
    void ShiftMarks(uint32_t length, uint32_t pictureStart);
    // The frame [0, end) as a video node, its bytes moved, not copied.
    MuxNode* TakeFrame(uint32_t end, uint32_t pictureStart, uint32_t pts);

    unsigned AudioFrameAt(const uint8_t* at, size_t available, int* rate) const;
    bool MatchesPattern(const uint8_t* at, size_t available) const;
    void TakePattern(const uint8_t* at);
    bool LearnSyncPattern();
    void FrameAudio(uint32_t pts, bool knownBefore, bool heldBefore);
    void EmitAudioFrame(const uint8_t* frame, unsigned length, int rate);
    void HandOnAudio(MuxNode* node);
    void ReleaseAudioHold();
    void HandOnVideo(MuxNode* node);
    // Stamps the group in display order and hands it on, with the groups
    // before it that waited for a first stamp.
    void CompleteGroup(int headType, bool inputEnded = false);
    void NoteFrameRate(const uint8_t* block, int length);

    // The buffers: input not yet cut into packs, video and audio elementary
    // stream bytes not yet cut into frames.
    std::unique_ptr<uint8_t[]> inputBuf;
    uint8_t* vidBuf = nullptr; // std::malloc'd: a frame's bytes become its node's payload
    uint32_t vidCap = 0;
    std::unique_ptr<uint8_t[]> esAudBuf;
    bool allocated = false;
    uint32_t inputLen = 0;
    int64_t inputBase = -1; // input offset of inputBuf[0]
    int64_t packStart = -1; // in inputBuf: the genuine pack start being collected
    uint32_t vidLen = 0;
    int64_t pictureAt = -1;       // the frame's first picture start code, once found
    uint32_t frameSearchFrom = 0; // where the search goes on
    // Where video payloads began in vidBuf, the input offset of their pack
    // and the time stamp of their PES header (kNoPts when it had none).
    struct VideoMark {
        uint32_t pos;
        uint32_t pts;
        int64_t offset;
    };
    std::vector<VideoMark> marks;
    uint32_t esAudLen = 0;
    uint32_t firstEsAudPos = 0; // where the payload of the first stamped audio packet began
    bool dvdSubstreams = false; // private stream 1 carries DVD substream headers
    MuxNode* audioHold = nullptr;
    NodeQueue holdQueue;
    // Groups completed before any picture had a stamp, in decoding order,
    // and all their pictures in display order.
    static constexpr size_t kMaxWaitingFrames = 120;
    NodeQueue waiting;
    std::vector<MuxNode*> waitingDisplay;
};

} // namespace vexlin
