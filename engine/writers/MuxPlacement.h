// How video frames and audio frames are laid into packs: the fill rules both
// multiplexers share. They run over a "lane", which either only counts (the
// sizing pass) or builds and writes real packs (the writing passes), so the
// two can never disagree about where a pack ends.
//
// A lane provides:
//   int  videoFill();                 bytes of the video pack after its pack header
//   void videoHeader(VideoHeader, const MuxNode&);
//   void videoData(const MuxNode&, uint32_t offset, int length);
//   void videoStuffing(int count);    at the end of the pack's last PES header
//   void closeVideo();
//   int  audioFill(); AudioCoding audioCoding(); void setAudioCoding(AudioCoding); int audioRoom();
//   void audioData(const MuxNode&, uint32_t offset, int length);
//   void closeAudio();
// CarryPackLane below is the common part of the lanes that build real packs.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/mpeg/AudioHeaders.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/mux/MuxNode.h"
#include "engine/ps/PackLayer.h"

namespace vexlin {

// A time in the output (ticks from its origin) as the 32-bit stamp the pack
// layer and time text take: an output would have to run for 13 hours to
// leave that range.
inline uint32_t OutputStamp(int64_t outputTicks) { return static_cast<uint32_t>(outputTicks); }

// The frame type of a video node's first picture header, quietly.
inline int FrameTypeOf(const MuxNode& node) { return FrameTypeOf(node.data, node.size); }

// A frame's own sync tells its coding; a node that starts with neither sync
// keeps the current coding (or the given one when there is none yet).
inline AudioCoding AudioCodingOf(const MuxNode& node, AudioCoding current, AudioCoding fallback)
{
    const AudioCoding coding = FrameCoding(node.data, node.size);
    if (coding != kAudioUnknown)
        return coding;
    return current != kAudioUnknown ? current : fallback;
}

// The lane calls that fill the real carry packs, alike for both
// multiplexers; a writing lane adds the video header and how packs close.
class CarryPackLane {
public:
    CarryPackLane(const PackLayer& pack, CarryPack& video, CarryPack& audio) : pack_(pack), video_(video), audio_(audio)
    {
    }

    int videoFill() const { return video_.fill; }
    void videoData(const MuxNode& node, uint32_t offset, int length)
    {
        PackLayer::appendVideoData(video_, node.data + offset, length);
    }
    void videoStuffing(int count) { PackLayer::stuffVideoPes(video_, count); }

    int audioFill() const { return audio_.fill; }
    AudioCoding audioCoding() const { return audio_.codingType; }
    void setAudioCoding(AudioCoding coding) { audio_.codingType = coding; }
    int audioRoom() const { return pack_.audioRoom(audio_.codingType); }
    void audioData(const MuxNode& node, uint32_t offset, int length)
    {
        if (offset == 0 && !audio_.hasPts) {
            audio_.pts = OutputStamp(node.pts - audioOrigin_);
            audio_.hasPts = true;
        }
        std::memcpy(audio_.data + audio_.fill, node.data + offset, static_cast<size_t>(length));
        audio_.fill += length;
    }

protected:
    const PackLayer& pack_;
    CarryPack& video_;
    CarryPack& audio_;
    int64_t audioOrigin_ = 0; // the audio's time origin in the output
};

struct VideoRules {
    // DVD style: only I-frames carry time stamps and other frames continue the
    // pack's PES packet; otherwise every frame starts a PES packet.
    bool dvdHeaders = true;
    // DVD style: a pack stays open up to 10 bytes short of full (the flush
    // pads it); otherwise up to 24 short, and anything closer is stuffed.
    bool dvdFill = true;
};

// Lays one whole video frame into the video carry pack, closing every pack it
// fills. `room` is the pack size less its pack header.
template <class Lane>
void PlaceVideoFrame(Lane& lane, const MuxNode& node, int frameType, VideoRules rules, int room)
{
    VideoHeader kind;
    if (rules.dvdHeaders)
        kind = frameType == kFrameI ? VideoHeader::PtsDts
                                    : (lane.videoFill() == 0 ? VideoHeader::NoPts : VideoHeader::None);
    else
        kind = frameType == kFrameB ? VideoHeader::PtsOnly : VideoHeader::PtsDts;

    int remaining = static_cast<int>(node.size);
    uint32_t offset = 0;
    for (;;) {
        if (kind != VideoHeader::None)
            lane.videoHeader(kind, node);
        int fill = lane.videoFill();
        int total = fill + remaining;
        if (rules.dvdFill) {
            if (total < room - 10) {
                lane.videoData(node, offset, remaining);
                return;
            }
            if (total < room) {
                lane.videoData(node, offset, remaining);
                if (total > room - 10)
                    lane.videoStuffing(room - total);
                lane.closeVideo();
                return;
            }
        } else {
            if (total < room - 24) {
                lane.videoData(node, offset, remaining);
                return;
            }
            if (total <= room) {
                lane.videoData(node, offset, remaining);
                if (total < room)
                    lane.videoStuffing(room - total);
                lane.closeVideo();
                return;
            }
        }
        int part = room - fill;
        lane.videoData(node, offset, part);
        lane.closeVideo();
        offset += static_cast<uint32_t>(part);
        remaining -= part;
        if (remaining == 0)
            return;
        kind = VideoHeader::NoPts; // the continuation opens the new pack
    }
}

// One audio turn: whole frames go into the audio carry pack while they fit;
// the frame that reaches the room fills it, the pack is closed and the rest of
// that frame starts the next pack. Returns the first frame not yet placed.
template <class Lane>
const MuxNode* AudioTurn(Lane& lane, const MuxNode* node, AudioCoding fallbackCoding)
{
    while (node) {
        AudioCoding coding = AudioCodingOf(*node, lane.audioCoding(), fallbackCoding);
        if (coding != lane.audioCoding()) {
            if (lane.audioFill() > 0)
                lane.closeAudio();
            lane.setAudioCoding(coding);
        }
        int room = lane.audioRoom();
        int fill = lane.audioFill();
        int size = static_cast<int>(node->size);
        if (fill + size < room) {
            lane.audioData(*node, 0, size);
            node = node->next;
            continue;
        }
        int offset = room - fill;
        lane.audioData(*node, 0, offset);
        lane.closeAudio();
        // A frame longer than a whole pack's room closes one pack per room-full.
        while (size - offset >= (room = lane.audioRoom())) {
            lane.audioData(*node, static_cast<uint32_t>(offset), room);
            lane.closeAudio();
            offset += room;
        }
        if (size > offset)
            lane.audioData(*node, static_cast<uint32_t>(offset), size - offset);
        return node->next;
    }
    return nullptr;
}

} // namespace vexlin
