// The two passes of MUXER over one second of frames: the sizing pass counts
// the packs the second will take, the writing pass builds them. Both walk the
// frames through the same placement rules (MuxPlacement.h) in the same
// interleaved order: one video frame, one audio turn, and so on.
#include <cstdint>
#include <cstring>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/writers/MuxPlacement.h"
#include "engine/writers/Muxer.h"

namespace vexlin {

// Counts packs on the simulated fills; writes nothing.
class MuxSizingLane {
public:
    explicit MuxSizingLane(MUXER& muxer) : state_(muxer.sizing), packSize_(muxer.pack.packSize) {}

    int videoFill() const { return state_.videoFill; }
    void videoHeader(VideoHeader kind, const MuxNode&)
    {
        state_.videoFill += PesHeaderSize(kind, !state_.firstVideoPes);
        state_.firstVideoPes = true;
    }
    void videoData(const MuxNode&, uint32_t, int length) { state_.videoFill += length; }
    void videoStuffing(int count) { state_.videoFill += count; }
    void closeVideo()
    {
        state_.videoFill = 0;
        total += packSize_;
    }

    int audioFill() const { return state_.audioFill; }
    AudioCoding audioCoding() const { return state_.audioCoding; }
    void setAudioCoding(AudioCoding coding) { state_.audioCoding = coding; }
    int audioRoom() const { return AudioRoom(packSize_, state_.audioCoding, state_.firstAudioPes); }
    void audioData(const MuxNode&, uint32_t, int length) { state_.audioFill += length; }
    void closeAudio()
    {
        state_.audioFill = 0;
        state_.firstAudioPes = true;
        total += packSize_;
    }

    void navigationPack() { total += packSize_; }
    void beginVideoFrame(const MuxNode&, int) {}
    void beginAudioTurn(const MuxNode&) {}

    int64_t total = 0;

private:
    MUXER::SizingState& state_;
    int packSize_;
};

// Builds and writes the packs on the real carry packs.
class MuxWritingLane : public CarryPackLane {
public:
    MuxWritingLane(MUXER& muxer, int64_t fullSize)
        : CarryPackLane(muxer.pack, *muxer.videoCarry, *muxer.audioCarry), muxer_(muxer), fullSize_(fullSize)
    {
        audioOrigin_ = muxer.audioStartPts.value_or(0);
    }

    void videoHeader(VideoHeader kind, const MuxNode&)
    {
        muxer_.pack.beginVideoPes(video_, kind, OutputStamp(framePts_), OutputStamp(frameDts_));
    }
    void closeVideo()
    {
        muxer_.flushVideoPack(fullSize_);
        done += muxer_.pack.packSize;
    }

    void closeAudio()
    {
        muxer_.flushAudioPack(fullSize_);
        done += muxer_.pack.packSize;
    }

    void navigationPack()
    {
        muxer_.writeNavigationPack(fullSize_);
        done += muxer_.pack.packSize;
    }
    void beginVideoFrame(const MuxNode& node, int type)
    {
        ++muxer_.videoFramesWritten;
        const int64_t frame = engine().frameDuration;
        if (!muxer_.videoStartPts)
            muxer_.videoStartPts = node.pts - 8 * frame;
        framePts_ = node.pts - *muxer_.videoStartPts;
        frameDts_ = framePts_;
        if (type != kFrameB) {
            // A reference frame is decoded while the one before it is shown.
            // With two B-frames between references that is PTS - 3 frames;
            // taking the real predecessor also holds for a GOP of another
            // shape (a recording's last GOP is often I B).
            frameDts_ = muxer_.lastReferencePts.value_or(framePts_ - 3 * frame);
            muxer_.lastReferencePts = framePts_;
        }
        if (muxer_.pack.vob && node.flag)
            muxer_.writeChapterLine("CHAP: ", framePts_);
    }
    void beginAudioTurn(const MuxNode& node)
    {
        if (!muxer_.audioStartPts) {
            muxer_.audioStartPts = node.pts - 8 * int64_t{engine().frameDuration};
            audioOrigin_ = *muxer_.audioStartPts;
        }
    }

    int64_t done = 0;

private:
    MUXER& muxer_;
    int64_t fullSize_;
    int64_t framePts_ = 0; // output time stamps of the frame being placed
    int64_t frameDts_ = 0;
};

namespace {

template <class Lane>
void WalkSecond(Lane& lane, const MuxNode* video, const MuxNode* audio, bool vob, int room, AudioCoding fallbackCoding)
{
    VideoRules rules{vob, vob};
    const MuxNode* nextAudio = audio;
    for (const MuxNode* frame = video; frame; frame = frame->next) {
        int type = FrameTypeOf(*frame);
        if (vob && type == kFrameI) {
            // Every GOP starts a DVD unit behind its navigation pack.
            if (lane.videoFill() > 0)
                lane.closeVideo();
            if (lane.audioFill() > 0)
                lane.closeAudio();
            lane.navigationPack();
        }
        lane.beginVideoFrame(*frame, type);
        PlaceVideoFrame(lane, *frame, type, rules, room);
        if (nextAudio) {
            lane.beginAudioTurn(*nextAudio);
            nextAudio = AudioTurn(lane, nextAudio, fallbackCoding);
        }
    }
    while (nextAudio) {
        lane.beginAudioTurn(*nextAudio);
        nextAudio = AudioTurn(lane, nextAudio, fallbackCoding);
    }
}

} // namespace

int64_t MUXER::sizeSecond(const MuxNode* video, const MuxNode* audio)
{
    MuxSizingLane lane(*this);
    WalkSecond(lane, video, audio, pack.vob, room(), fallbackCoding());
    return lane.total;
}

int64_t MUXER::writeSecond(const MuxNode* video, const MuxNode* audio, int64_t fullSize)
{
    MuxWritingLane lane(*this, fullSize);
    WalkSecond(lane, video, audio, pack.vob, room(), fallbackCoding());
    return lane.done;
}

} // namespace vexlin
