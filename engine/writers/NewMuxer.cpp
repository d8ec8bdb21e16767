// NEWMUXER: GOP by GOP at a constant rate, each access unit released when its
// decoding time is at most 24024 ticks away.
#include "engine/writers/NewMuxer.h"

#include <cstring>

#include "engine/core/Engine.h"
#include "engine/writers/MuxPlacement.h"

namespace vexlin {

namespace {

constexpr int64_t kQueuedBeforeMux = 900000; // ten seconds
constexpr int64_t kReleaseAhead = 24024;     // eight 29.97 Hz frame periods
constexpr int64_t kFirstDtsLead = 9009;
constexpr uint64_t kBytesPerSecond = 1260000; // the mux rate 25200 in bytes

} // namespace

// Builds packs on the real carry packs; every pack moves B on by its size.
class NewMuxLane : public CarryPackLane {
public:
    explicit NewMuxLane(NEWMUXER& muxer)
        : CarryPackLane(muxer.pack, *muxer.videoCarry, *muxer.audioCarry), muxer_(muxer)
    {
    }

    void videoHeader(VideoHeader kind, const MuxNode& node)
    {
        muxer_.pack.beginVideoPes(video_, kind, OutputStamp(node.pts), OutputStamp(node.dts));
    }
    void closeVideo() { muxer_.flushVideo(); }

    void closeAudio() { muxer_.flushAudio(); }

private:
    NEWMUXER& muxer_;
};

void NEWMUXER::finish(int mode)
{
    if (!started)
        return;
    if (mode == 2) {
        writeDregs();
        return;
    }
    // Every pass takes the head of each queue that is not empty, so the
    // passes end.
    while (!videoQueue.empty() || !audioQueue.empty()) {
        if (mode == 0) {
            int64_t low = 0, high = 0;
            queuedRange(low, high);
            if (high - low < kQueuedBeforeMux)
                return;
        }

        // One GOP: up to the next I-frame after the head.
        MuxNode* gop = nullptr;
        MuxNode* last = videoQueue.head();
        limitPts.reset();
        while (last && last->next && FrameTypeOf(*last->next) != kFrameI)
            last = last->next;
        if (last) {
            gop = detachVideoThrough(last);
            if (!videoQueue.empty())
                limitPts = videoQueue.head()->pts;
        }

        // Audio up to the next GOP's start (the first frame always).
        MuxNode* audio = nullptr;
        MuxNode* lastAudio = audioQueue.head();
        while (lastAudio && lastAudio->next && (!limitPts || lastAudio->next->pts <= *limitPts))
            lastAudio = lastAudio->next;
        if (lastAudio)
            audio = detachAudioThrough(lastAudio);

        rebase(gop, &audio);
        multiplexGop(gop, audio);
        FreeNodeList(&gop);
        FreeNodeList(&audio);
    }
}

void NEWMUXER::rebase(MuxNode* gop, MuxNode** audio)
{
    if (!rebaseOffset) {
        const MuxNode* first = gop ? gop : *audio;
        rebaseOffset = first->pts - kReleaseAhead;
        videoStartPts = rebaseOffset;
    }
    const int64_t offset = *rebaseOffset;
    if (!referenceDts && gop)
        referenceDts = gop->pts - offset - kFirstDtsLead;

    for (MuxNode* node = gop; node; node = node->next) {
        node->pts -= offset;
        if (FrameTypeOf(*node) == kFrameB) {
            node->dts = node->pts;
        } else {
            node->dts = *referenceDts;
            referenceDts = node->pts;
        }
    }
    // Audio that would come before the output's time origin has no place in
    // it (its time stamp would wrap to the far end of the clock): it goes.
    MuxNode** link = audio;
    while (*link) {
        MuxNode* node = *link;
        if (node->pts - offset < 0) {
            *link = node->next;
            node->next = nullptr;
            FreeNode(&node);
            ++droppedAudio;
            continue;
        }
        node->pts -= offset;
        node->dts = node->pts;
        link = &node->next;
    }
}

void NEWMUXER::multiplexGop(MuxNode* gop, MuxNode* audio)
{
    if (pack.vob) {
        if (videoCarry->fill > 0)
            flushVideo();
        if (audioCarry->fill > 0)
            flushAudio();
        writeNavigation();
    }

    noteWritten(gop);
    noteWritten(audio);
    NewMuxLane lane(*this);
    const VideoRules rules{true, true};
    const MuxNode* video = gop;
    const MuxNode* nextAudio = audio;
    // A step that writes nothing moves B on by a pack, so every access unit
    // comes due and the steps end.
    while (video || nextAudio) {
        const int64_t due = static_cast<int64_t>(scrAtPosition() / 300) + kReleaseAhead;
        bool wroteVideo = false;
        if (video && due >= video->dts) {
            int type = FrameTypeOf(*video);
            if (!pack.vob && type == kFrameI && videoCarry->fill > 0)
                flushVideo(); // every I-frame starts a pack
            if (pack.vob && video->flag)
                writeChapterLine("CHAP: ", video->pts);
            PlaceVideoFrame(lane, *video, type, rules, room());
            ++videoFramesWritten;
            video = video->next;
            wroteVideo = true;
        }
        if (nextAudio && due >= nextAudio->dts)
            nextAudio = AudioTurn(lane, nextAudio, fallbackCoding());
        else if (!wroteVideo)
            streamPosition += idlePacksUntil(video, nextAudio) * static_cast<uint64_t>(pack.packSize);
    }
}

void NEWMUXER::writeDregs()
{
    if (videoCarry->fill > 0)
        flushVideo();
    if (audioCarry->fill > 0)
        flushAudio();
}

// Idle pack intervals write nothing, so the ones before the next access unit
// comes due are passed over at once: a gap of hours in the time stamps costs
// one step, not one per pack. The clock at position B is B * 90000 / 1260000
// = B / 14 ticks, so a unit with decoding stamp D is due from B = 14 * (D -
// kReleaseAhead) on.
uint64_t NEWMUXER::idlePacksUntil(const MuxNode* video, const MuxNode* audio) const
{
    static_assert(kBytesPerSecond == 14 * 90000, "the due position below takes 14 bytes a tick");
    int64_t next = INT64_MAX;
    if (video)
        next = video->dts;
    if (audio && audio->dts < next)
        next = audio->dts;
    const uint64_t packSize = static_cast<uint64_t>(pack.packSize);
    const int64_t ticks = next - kReleaseAhead;
    if (ticks <= 0)
        return 1;
    const uint64_t duePosition = static_cast<uint64_t>(ticks) * 14;
    if (duePosition <= streamPosition)
        return 1;
    return (duePosition - streamPosition + packSize - 1) / packSize;
}

uint64_t NEWMUXER::scrAtPosition() const { return streamPosition * 27000000 / kBytesPerSecond; }

void NEWMUXER::flushVideo()
{
    pack.buildVideoPack(*videoCarry, scrAtPosition(), packSlot());
    commitPack();
    streamPosition += static_cast<uint64_t>(pack.packSize);
}

void NEWMUXER::flushAudio()
{
    uint32_t pts = audioCarry->pts;
    pack.buildAudioPack(*audioCarry, scrAtPosition(), audioCarry->hasPts ? &pts : nullptr, packSlot());
    commitPack();
    streamPosition += static_cast<uint64_t>(pack.packSize);
}

void NEWMUXER::writeNavigation()
{
    pack.buildNavigationPack(scrAtPosition(), packSlot());
    commitPack();
    streamPosition += static_cast<uint64_t>(pack.packSize);
}

} // namespace vexlin
