// MUXER: writes one MPEG-2 program stream (2048-byte packs, (S)VCD-sized
// 2324-byte packs, or a DVD VOB with a navigation pack before every GOP). It
// keeps about ten seconds queued and multiplexes one second at a time: a
// sizing pass counts the packs of the second, the mux rate is set so they
// fill it, and a writing pass writes them with evenly spaced SCRs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/readers/BackgroundWriter.h"
#include "engine/writers/BaseWriter.h"
#include "engine/writers/MuxCutter.h"
#include "engine/ps/PackLayer.h"

namespace vexlin {

class MUXER : public BaseWriter {
public:
    MUXER();
    ~MUXER() override;

    [[nodiscard]] int open(const char* name) override;
    void process(MuxNode* node) override;
    int start() override;
    // 0: one second when ten are queued; 1: one second unconditionally;
    // 2: what is left in the carry packs.
    void finish(int mode) override;
    void close() override;
    // The output's audio coding: the transcoding target's, else the source's.
    void takeStreamFacts(const StreamFacts& facts) override;

    // Set by the writer choice before start.
    int vobFlag = 0;
    int packSize = kPackSize;
    // From the stream facts.
    int audioIsAc3 = 0;

    // Time origins of the two streams in the output.
    std::optional<int64_t> videoStartPts;
    std::optional<int64_t> audioStartPts;
    uint64_t scr = 0; // 27 MHz

    // Counts for the run's report and the tests.
    uint64_t packsWritten = 0;
    int passMismatches = 0;

protected:
    // Appends a kept frame to the queues; the cutting variants call these
    // with the frames they keep, after taking the cut offset off. Every
    // append goes through them (they keep the queued PTS range).
    void queueVideo(MuxNode* node);
    void queueAudio(MuxNode* node);
    // The "CHP2: " line for the next chapter-table entry once a video frame
    // (at its PTS in the recording's time) reaches it.
    void checkChapter(int64_t pts);
    // Detaches the queue's head up to and including `last` and returns it;
    // the queued PTS range is worked out again when next asked for.
    MuxNode* detachVideoThrough(MuxNode* last);
    MuxNode* detachAudioThrough(MuxNode* last);

    // Where built packs go; nothing is lost at close (writePending).
    uint8_t* packSlot();
    void commitPack();
    void writePending();
    // Writes what is pending and waits until the writing thread is done.
    void finishOutput();
    // `position`: ticks from the start of the output.
    void writeChapterLine(const char* tag, int64_t position);

    // Ends the file being written as close does (everything queued goes out,
    // then the end code and the "STOP: " line) and closes the files; the
    // intake (the held frame, the time-stamp repair) is left alone.
    void endFile();
    // Forgets all the multiplexer knew of the file it wrote: after open and
    // start the next file comes out as a new writer would write it. The
    // configuration (pack size, VOB flag, audio coding) and the run's counts
    // stay.
    void resetFileState();

    // Whether cut entries with a frame-accurate start or end are cut to the
    // frame (otherwise on their GOP boundaries, with a message).
    virtual bool cutsFrameAccurately() const { return true; }

    // Mode 2 of both multiplexers.
    virtual void writeDregs();
    // The SCR the next pack gets.
    virtual uint64_t nextScr() const { return scr; }

    AudioCoding fallbackCoding() const { return audioIsAc3 ? kAc3 : kLayerII; }
    int room() const { return pack.packSize - kPackHeaderSize; }

    PackLayer pack;
    std::unique_ptr<CarryPack> videoCarry;
    std::unique_ptr<CarryPack> audioCarry;

    int64_t lastVideoPtsQueued = 0;
    int chapterIndex = 0;

    bool started = false;

    // The lowest and highest PTS queued, kept up as frames arrive and worked
    // out again only after frames leave.
    void notePts(int64_t pts);
    bool queuedRange(int64_t& low, int64_t& high);
    bool rangeKnown = true;
    bool rangeEmpty = true;
    int64_t queuedLow = 0, queuedHigh = 0;

private:
    friend class MuxSizingLane;
    friend class MuxWritingLane;

    // Cutting: the cutter (MuxCutter.h) decides, through this hand-off,
    // what reaches the queues.
    class CutHandOff final : public CutOutput {
    public:
        explicit CutHandOff(MUXER& muxer) : muxer_(muxer) {}
        void checkChapter(int64_t pts) override { muxer_.checkChapter(pts); }
        void queueVideo(MuxNode* node) override { muxer_.queueVideo(node); }
        void queueAudio(MuxNode* node) override { muxer_.queueAudio(node); }
        const std::string& workBase() const override { return muxer_.mainName; }

    private:
        MUXER& muxer_;
    };
    void processWithCuts(MuxNode* node);
    void reportFrameAccurateEntries();
    bool frameAccurateReported_ = false;
    CutHandOff cutHandOff_{*this};
    MuxCutter cutter_{cutHandOff_};

    void multiplexSecond(int mode);
    // The drain at close: multiplexes until both queues are empty.
    void drainQueues();
    int64_t idleSecondsAhead() const;
    void skipIdleSeconds(int64_t seconds);
    // The two passes over one second's frames (MuxerPasses.cpp).
    int64_t sizeSecond(const MuxNode* video, const MuxNode* audio);
    int64_t writeSecond(const MuxNode* video, const MuxNode* audio, int64_t fullSize);
    void flushVideoPack(int64_t fullSize);
    void flushAudioPack(int64_t fullSize);
    void writeNavigationPack(int64_t fullSize);
    void advanceScr(int64_t fullSize);

    std::optional<int64_t> lastReferencePts; // output PTS of the last I- or P-frame written
    // Where the next second of each stream starts.
    std::optional<int64_t> audioWindowStart;
    std::optional<int64_t> videoWindowStart;

    // The sizing pass's view of the carry packs; persists between seconds.
    struct SizingState {
        int videoFill = 0;
        int audioFill = 0;
        bool firstVideoPes = false;
        bool firstAudioPes = false;
        AudioCoding audioCoding = kAudioUnknown;
    } sizing;


    // Packs are built straight into the writing thread's blocks.
    BackgroundWriter output;
    size_t outputUsed = 0;
};

} // namespace vexlin
