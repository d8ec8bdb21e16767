// Internals of the recording builder shared by its source files: the
// timeline of units to record, the records each unit becomes for a layout,
// and the packer that lays those records into chunks.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tests/support/TyBuilder.h"

namespace vexlin::test::detail {

// The sequence value written into logical chunk `logical`: its own, unless
// the options damage it.
inline uint32_t ChunkSequence(const BuildOptions& options, int logical) {
    for (const BuildOptions::SequenceValue& s : options.sequenceValues) {
        if (s.chunk == logical) return s.value & 0xFFFFFF;
    }
    return (options.firstChunkSequence + (uint32_t)logical) & 0xFFFFFF;
}

constexpr int kChunkBytes = 131072;

struct VideoUnit {
    int clip = 0;           // video source (0 unless composed of clips)
    int source = 0;         // picture index in the source
    int pass = 0;           // repeat pass
    int gop = 0;            // over the whole recording
    int64_t displayIndex = 0;
    int64_t gopDisplay = 0; // composed: display index of its GOP's first picture
    int64_t ptsTicks = 0;   // after the first displayed picture
    int64_t dtsTicks = 0;
    uint64_t pts33 = 0;     // as written
    bool reset = false;
};

struct AudioUnit {
    int64_t index = 0;
    int clip = 0;           // audio source (0 unless composed of clips)
    int source = 0;
    int64_t ptsTicks = 0;   // after the first displayed picture (negative: earlier)
    uint64_t pts33 = 0;
    bool dropped = false;
    bool reset = false;
};

// Which unit a piece of a record belongs to.
struct Owner {
    int kind = 0; // 0 none, 1 video, 2 audio
    int64_t index = -1;
};

struct PendingRecord {
    int type = 0;
    int subtype = 0;
    std::vector<uint8_t> payload;
    size_t prefix = 0;      // head bytes never split (tail and PES header)
    bool splittable = false;
    int continuationSubtype = 2;
    bool markExtension = false; // record bytes 12-15 FF (standalone audio headers)
    int64_t time = 0;
    Owner owner;
    Owner tailOwner;        // the previous audio frame's tail at the front
};

class Timeline {
public:
    bool init(const BuildOptions& options, std::string* error);

    const BuildOptions& options() const { return options_; }
    // The first (or only) source: the format of the recording.
    const VideoSource& video() const { return videoSources_[0]; }
    const AudioSource& audio() const { return audioSources_[0]; }
    const SourcePicture& picture(size_t unit) const {
        const VideoUnit& u = videoUnits_[unit];
        return videoSources_[(size_t)u.clip].pictures[(size_t)u.source];
    }
    const std::vector<VideoUnit>& videoUnits() const { return videoUnits_; }
    const std::vector<AudioUnit>& audioUnits() const { return audioUnits_; }
    uint32_t frameTicks() const { return (uint32_t)video().ticksAt(1); }

    // The bytes of a video unit as written (GOP time code moved on for later
    // passes, I-pictures padded) and of an audio unit.
    std::vector<uint8_t> videoBytes(size_t unit) const;
    const std::vector<uint8_t>& audioBytes(size_t unit) const;

    // The records of one unit, in the order they are written.
    void videoRecords(size_t unit, std::vector<PendingRecord>* out) const;
    // `tailFrom`: the previous written audio unit whose tail rides in front
    // (-1 none); `cutTail`: leave this frame's own tail for the next packet.
    void audioRecords(size_t unit, int64_t tailFrom, bool cutTail, std::vector<PendingRecord>* out) const;

private:
    BuildOptions options_;
    std::vector<VideoSource> videoSources_;
    std::vector<AudioSource> audioSources_;
    std::vector<VideoUnit> videoUnits_;
    std::vector<AudioUnit> audioUnits_;
    int usedPictures_ = 0;   // pictures of one pass
    int usedDisplay_ = 0;
    bool standaloneLayout() const;
    bool loadSources(std::string* error);
    bool composeVideo(std::string* error);
    bool composeAudio(std::string* error);
    void composeRepeats();
};

// Records of chunk placements of every unit, for the report.
struct Placement {
    int firstChunk = -1;
    int lastChunk = -1;
};

class ChunkPacker {
public:
    explicit ChunkPacker(const Timeline& timeline);
    // The next chunk as built (131072 bytes); false after the last.
    bool next(std::vector<uint8_t>* chunk);
    int chunksMade() const { return chunks_; }
    const std::vector<Placement>& videoPlacement() const { return videoPlace_; }
    const std::vector<Placement>& audioPlacement() const { return audioPlace_; }
    const std::vector<int>& recordCounts() const { return recordCounts_; }

private:
    bool pick(PendingRecord* record);
    void refillVideo();
    void refillAudio();
    void place(const Owner& owner, int chunk);

    const Timeline& timeline_;
    std::deque<PendingRecord> videoQueue_, audioQueue_;
    size_t nextVideo_ = 0, nextAudio_ = 0;
    int64_t lastWrittenAudio_ = -1;
    bool haveCarry_ = false;
    PendingRecord carry_;
    int chunks_ = 0;
    std::vector<Placement> videoPlace_, audioPlace_;
    std::vector<int> recordCounts_;
};

// PES headers as the builder writes them.
void PutPts(uint8_t* field, uint64_t pts33, int prefixNibble);
std::vector<uint8_t> VideoPesHeader(uint64_t pts33, size_t payloadLength);
std::vector<uint8_t> AudioPesHeader16(uint64_t pts33, size_t payloadLength);
std::vector<uint8_t> AudioPesHeader11(uint64_t pts33, size_t payloadLength);
std::vector<uint8_t> Ac3PesHeader14(uint64_t pts33, size_t payloadLength);

} // namespace vexlin::test::detail
