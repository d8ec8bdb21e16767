// The TyStream recording builder: turns an MPEG-2 video elementary stream and
// a Layer II or AC-3 audio elementary stream into a TiVo recording of a chosen
// recorder layout, optionally with the damage typical of pulled recordings,
// and reports the ground truth every demultiplexer test measures against.
//
// Source clips (made at build time by scripts/make-clips.sh into ClipDir()):
//   ntsc.m2v    720x480 4:3 interlaced MPEG-2, 29.97 Hz, 20 s, 4.5 Mbit/s
//   pal.m2v     720x576 4:3 interlaced MPEG-2, 25 Hz, 20 s, 4.5 Mbit/s
//   hd.m2v      1280x720 progressive MPEG-2, 29.97 Hz, 6 s, 8 Mbit/s
//   tone48.mp2  1 kHz sine, MPEG-1 Layer II, 48 kHz stereo, 192 kbit/s (576-byte frames)
//   tone32.mp2  1 kHz sine, MPEG-1 Layer II, 32 kHz stereo, 192 kbit/s (864-byte frames)
//   tone48.ac3  1 kHz sine, AC-3, 48 kHz 5.1, 384 kbit/s (1536-byte frames)
// The video clips have GOPs of 15 pictures with two B-pictures between
// reference pictures (ffmpeg mpeg2video -g 15 -bf 2), a sequence header before
// every GOP, and a sequence end code only at the very end (the builder leaves
// it out). As ffprobe and the parser here find them, the first GOP is closed
// and holds 13 pictures, I0 P3 B1 B2 P6 B4 B5 ... in decode order (letter and
// temporal reference), so B-pictures follow right after the first P-picture;
// every later GOP is open and holds 15: I2 B0 B1 P5 B3 B4 ..., whose two
// leading B-pictures display before the GOP's I-picture and refer to the
// previous GOP. The clips end with a short GOP (ntsc.m2v and hd.m2v: I1 B0).
//
// Record layout common to every variant (bytes of the 16-byte record):
//   0-2   payload size (20 bits) and subtype, 3 type
//   5-7   byte count: the payload size, on every audio and video record
//   10-12 of the last record of a chunk: the chunk sequence value, which
//         counts up by one per chunk from BuildOptions::firstChunkSequence
//   everything else 0 unless said below; chunk bytes 2-3 are 0.
// PES headers (PTS only, no DTS):
//   video, 16 bytes: 00 00 01 E0, length, 84 80 07, PTS, FF FF (stuffing)
//   MPEG audio, 16 bytes: 00 00 01 C0, length, 84 80 07, PTS, FF FF
//   MPEG audio (DTivo), 11 bytes: 00 00 01 C0, length, PTS (MPEG-1 form)
//   AC-3, 14 bytes: 00 00 01 BD, length, 84 80 05, PTS; the frame's 0B 77
//   follows directly
// A video frame is everything from its sequence or GOP header (when it has
// one) or picture start code to the next of these; the sequence and GOP
// headers travel with the picture after them.
//
// Layouts:
//   standalone, standalone-uk (Series 1; the same bytes, the name says which
//   clip frame rate is expected: 29.97 Hz or 25 Hz):
//     frame with a sequence header: E0/7 [sequence header .. GOP header],
//       E0/6 [16-byte video PES header], E0/10 [picture start ..], E0/2 ...
//     other frame: E0/6 [PES header], E0/10 (I, P) or E0/11 (B) [picture or
//       GOP header ..], E0/2 [..] ...
//     audio frame: C0/3 16 bytes [MPEG audio PES header] with record bytes
//       12-15 FF FF FF FF, then C0/2 [the frame]; AC-3: C0/3 16 bytes
//       [14-byte AC-3 header, 0B 77], C0/2 [rest of the frame]
//   dtivo: video as standalone; audio C0/3 [11-byte header, frame] for Layer
//     II, C0/9 [14-byte header, frame] for AC-3
//   series2: video E0/7 [PES header, sequence header .. GOP header], then
//     E0/8 [picture start ..], E0/2 ...; other frames E0/10 (I, P) or E0/11
//     (B) [PES header, picture ..], E0/2 ...; audio C0/3 [16-byte header,
//     frame] or C0/9 [14-byte AC-3 header, frame]. Recognised by its embedded
//     PES headers (three or more of each per chunk); no marker record unless
//     markerRecords is set (a marker also satisfies the HD test).
//   hd: series2 plus one type-14 record at the start of every chunk: header
//     only (byte 0 = 80) in even chunks, with an 8-byte body of zeros in odd
//     ones. With hd.m2v the E0/8 record after each sequence record also lets
//     the HD test read a 1280x720 sequence header.
// Video records carry at most videoRecordSize payload bytes. A record that
// does not fit in what is left of a chunk is split: its head ends the chunk,
// its rest opens the next chunk as a continuation record (video E0/2, audio
// C0/4). Records are written in time order (video by decode time, spread over
// the frame's period; audio by PTS), so each chunk holds the video and audio
// of about the same span. Headers are never split.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/mpeg/AudioHeaders.h"

namespace vexlin::test {

enum class Layout { kStandalone, kStandaloneUk, kDTivo, kSeries2, kHd };
// The engine's audio coding names the builder's audio too.
using AudioCoding = vexlin::AudioCoding;

// "standalone", "standalone-uk", "dtivo", "series2", "hd".
const char* LayoutName(Layout layout);
bool ParseLayout(const std::string& name, Layout* layout);
// Every layout, for tables of tests.
std::vector<Layout> AllLayouts();

// Where the source clips are (the build tree's clips directory) and one clip.
std::string ClipDir();
std::string ClipPath(const std::string& name);
// Where CachedRecording keeps its recordings (the build tree's recordings
// directory).
std::string RecordingDir();

// ---------------------------------------------------------------------------
// Source elementary streams.

struct SourcePicture {
    size_t offset = 0;          // in the elementary stream
    std::vector<uint8_t> bytes; // headers that travel with it, then the picture
    int pictureType = 0;        // 1 I, 2 P, 3 B
    int temporalReference = 0;
    bool sequenceHeader = false; // bytes start with 00 00 01 B3
    bool gopHeader = false;      // bytes hold a GOP header
    int gop = -1;                // index of the GOP it belongs to
    int displayIndex = 0;        // GOP's first display index + temporal reference
};

struct VideoSource {
    std::vector<SourcePicture> pictures; // decode order; no sequence end code
    int width = 0, height = 0;
    int frameRateCode = 0;   // 3 = 25 Hz, 4 = 29.97 Hz
    int frameRateNum = 0, frameRateDen = 1; // pictures per second as a fraction
    int gopCount = 0;
    int displayCount = 0;    // pictures in display order
    // 90 kHz ticks from the first displayed picture to display index n.
    uint64_t ticksAt(int64_t n) const;
};

// Cuts an MPEG-2 video elementary stream into pictures. False (with a
// message) when it holds no sequence header or no picture.
bool ParseVideoSource(const std::vector<uint8_t>& stream, VideoSource* source, std::string* error);
bool LoadVideoSource(const std::string& path, VideoSource* source, std::string* error);

struct SourceAudioFrame {
    size_t offset = 0;
    std::vector<uint8_t> bytes;
};

struct AudioSource {
    AudioCoding coding = AudioCoding::kLayerII;
    std::vector<SourceAudioFrame> frames;
    int sampleRate = 0;
    int bitRate = 0;              // bits per second
    unsigned samplesPerFrame = 0; // 1152 Layer II, 1536 AC-3
    unsigned maxFrameLength = 0;
    // 90 kHz ticks from the first frame to frame n.
    uint64_t ticksAt(int64_t n) const;
};

// Cuts a Layer II (FF Fx sync) or AC-3 (0B 77) stream into frames; the coding
// is taken from the first sync found.
bool ParseAudioSource(const std::vector<uint8_t>& stream, AudioSource* source, std::string* error);
bool LoadAudioSource(const std::string& path, AudioSource* source, std::string* error);

// ---------------------------------------------------------------------------
// Building.

constexpr uint64_t kPtsMask = (uint64_t(1) << 33) - 1;

struct BuildOptions {
    Layout layout = Layout::kSeries2;
    std::string video; // MPEG-2 video elementary stream
    std::string audio; // Layer II (.mp2) or AC-3 (.ac3) elementary stream

    int repeat = 1;       // the source played this many times in a row, with
                          // continuous time stamps and GOP time codes
    double seconds = 0;   // > 0: only the GOPs that start before this many
                          // seconds of each pass (whole GOPs)
    uint64_t videoStartPts = 450000; // 33-bit PTS of the first displayed picture
    uint32_t audioLead = 9000;       // the first audio frame is this much earlier
    uint32_t firstChunkSequence = 1;
    int videoRecordSize = 8192;      // largest video record payload
    int padIFrames = 0;              // zero bytes appended to every I-picture
                                     // (legal stuffing; makes I-frames span chunks)
    bool markerRecords = false;      // series2/hd: a type-0x20 marker (size 4,
                                     // subtype 15) at the start of every chunk

    // Composition (when videoSpans is set; video, audio, repeat and seconds
    // are then unused): the pictures are the GOPs of videoClips (MPEG-2
    // elementary streams of closed GOPs, all of one size and frame rate) in
    // the order of the spans, their GOP time codes counting from the first
    // picture; the audio frames are those of audioClips (one coding and
    // sample rate), each frame taken from the clip whose span holds the
    // frame's middle, cycling through the clip without its first and last
    // audioClipSkip frames (the encoder's start and end).
    std::vector<std::string> videoClips;
    struct VideoSpan {
        int clip = 0;
        int firstGop = 0;  // GOPs of the clip from this one on, wrapping round
        int gops = 1;      // to its first
    };
    std::vector<VideoSpan> videoSpans;
    std::vector<std::string> audioClips;
    struct AudioSpan {
        int64_t fromTicks = 0; // ticks after the first displayed picture
        int clip = 0;          // (the first span also covers what is before)
    };
    std::vector<AudioSpan> audioSpans;
    int audioClipSkip = 8;
    bool reportFrameBytes = true; // false: the report's frames carry no bytes

    // Damage. Chunk numbers are those of the recording as built (0 = first
    // chunk of media), before any damage moves them.
    std::vector<int> duplicateChunks;  // written twice; the copy follows after
    int duplicateGap = 0;              // this many other chunks
    std::vector<int> outOfOrderChunks; // written after the chunk that follows
    int outOfOrderShift = 1;           // (this many chunks later; negative: written
                                       // just before the chunk that many earlier)
    std::vector<int> zeroCountChunks;  // record count set to 0
    std::vector<int> oversizeChunks;   // a payload size raised past the chunk
    std::vector<int> noiseChunks;      // random bytes under a plausible record table:
                                       // the same record count and sequence value,
                                       // video, audio, 0x0E, 0x20 and type-3 records
    struct RecordResize {
        int chunk = -1;                // the chunk (-1: none), its record index and
        int record = 0;                // the payload size its table entry then
        uint32_t size = 0;             // claims; the payloads stay where they were
    } resizeRecord;
    bool chunksStart = false;          // a leading F5 46 7A BD chunk
    int audioHoleFrame = -1;           // first audio frame (timeline index) left out
    int audioHoleFrames = 0;           // how many
    int64_t ptsResetAt = -1;           // ticks after the first video PTS: every
    uint32_t ptsResetBy = 0;           // unit from there on has its PTS lowered by this
    struct PtsShift {
        int64_t frame = -1;            // audio frame (timeline index) whose PES PTS
        int64_t ticks = 0;             // is written this much earlier (later if < 0)
    } shiftAudioPts;
    PtsShift shiftVideoPts;            // the same for one video frame (decode order)
    struct SequenceValue {
        int chunk = -1;                // chunk whose sequence value is written as
        uint32_t value = 0;            // this 24-bit value instead of its own
    };
    std::vector<SequenceValue> sequenceValues;
    int truncateTail = 0;              // > 0: only this many bytes of the last chunk
    int audioTailBytes = 0;            // the last bytes of each audio frame ride at
                                       // the front of the next audio packet
                                       // (not for the standalone layouts)
    bool tmf = false;                  // a .tmf tar container: a first member that is
    int tmfMembers = 3;                // not media, then the chunks in this many members
    struct VideoGarble {
        int64_t frame = -1;            // video frame (decode order over the recording)
        int offset = 0;                // whose bytes from this one on (its headers
        int length = 0;                // included), this many, become noise: seeded,
    };                                 // never 00 or 01, so no start code is made
    std::vector<VideoGarble> garbleVideo;
};

enum class ChunkFault {
    kNone,
    kDuplicate,   // the second copy of a chunk
    kOutOfOrder,  // the chunk written late
    kZeroCount,   // record count 0
    kOversize,    // payload sizes sum past 131072
    kChunksStart, // F5 46 7A BD
    kTruncated,   // partial last chunk
    kNoise,       // random bytes under a plausible record table
    kResized,     // one record's size field changed
};
const char* ChunkFaultName(ChunkFault fault);

struct ChunkInfo {
    int logical = -1;            // chunk number as built; -1 for the chunks-start chunk
    ChunkFault fault = ChunkFault::kNone;
    uint64_t streamOffset = 0;   // in the TyStream (the media members laid end to end)
    uint64_t fileOffset = 0;     // in the file written (differs inside a .tmf)
    uint32_t length = 131072;    // less only for a truncated tail
    uint32_t sequence = 0;       // chunk sequence value
    int records = 0;
};

struct VideoFrame {
    std::vector<uint8_t> bytes; // as the demultiplexer must emit it (PES header cut out)
    uint32_t pts = 0;           // the written PTS modulo 2^32
    uint64_t pts33 = 0;         // the written 33-bit PTS
    int pictureType = 0;        // 1 I, 2 P, 3 B
    int temporalReference = 0;
    bool sequenceHeader = false;
    int gop = 0;                // GOP number over the whole recording
    int64_t displayIndex = 0;   // over the whole recording
    bool ptsReset = false;      // lowered by the time-stamp reset
    int firstChunk = -1;        // logical chunks holding its first and last byte
    int lastChunk = -1;
    int fileChunk = -1;         // index into BuildReport::chunks of the first
                                // chunk the demultiplexer meets it in
    bool intact = true;         // none of its chunks was lost to damage
};

struct AudioFrame {
    std::vector<uint8_t> bytes; // the frame without its PES header
    uint32_t pts = 0;
    uint64_t pts33 = 0;
    int64_t index = 0;          // timeline index (frame count from the first)
    bool dropped = false;       // left out for the audio hole (not written)
    bool ptsReset = false;
    int firstChunk = -1, lastChunk = -1, fileChunk = -1;
    bool intact = true;
};

struct BuildReport {
    Layout layout = Layout::kSeries2;
    AudioCoding audioCoding = AudioCoding::kLayerII;
    int width = 0, height = 0, frameRateCode = 0;
    uint32_t frameTicks = 0;        // 3003 or 3600 (rounded for other rates)
    int audioSampleRate = 0;
    uint32_t audioFrameTicks = 0;   // 2160, 3240, 2880 ...
    unsigned audioFrameLength = 0;  // largest audio frame
    std::vector<VideoFrame> video;  // every frame written, decode order
    std::vector<AudioFrame> audio;  // the whole audio timeline, hole included
    std::vector<ChunkInfo> chunks;  // every chunk of the file, in file order
    int builtChunks = 0;            // chunks as built, before damage
    std::vector<int> lostChunks;    // logical chunks a demultiplexer cannot use
                                    // (rejected, moved out of order, truncated)
    uint32_t firstVideoPts = 0;     // PTS of the first decoded picture (an I-picture)
    uint32_t firstAudioPts = 0;
    uint64_t streamBytes = 0;       // size of the TyStream
    uint64_t fileBytes = 0;         // size of the file written
    // Frames whose chunks all survived, in the order written.
    std::vector<const VideoFrame*> intactVideo() const;
    std::vector<const AudioFrame*> intactAudio() const; // not dropped, intact
};

// Builds the recording into outPath (a .ty file, or a .tmf container when
// options.tmf is set). The report may be null; when given, it holds every
// frame's bytes. False with a message in *error on bad options or sources.
bool BuildRecording(const BuildOptions& options, const std::string& outPath, BuildReport* report,
                    std::string* error);

// Builds into RecordingDir()/<key>.ty (or .tmf) once per option set and
// reuses the file afterwards; safe when several test programs ask at once.
// The report, when asked for, is made again each call (it is not stored).
// Returns the path, or "" with *error set.
std::string CachedRecording(const BuildOptions& options, BuildReport* report = nullptr,
                            std::string* error = nullptr);

// The report alone, no file written (what a build of these options would
// make).
bool PlanRecording(const BuildOptions& options, BuildReport* report, std::string* error);

// Options for a layout with the usual clips: ntsc.m2v (pal.m2v for
// standalone-uk) and tone48.mp2 or tone48.ac3.
BuildOptions DefaultOptions(Layout layout, AudioCoding coding = AudioCoding::kLayerII);

// ---------------------------------------------------------------------------
// Small helpers for tests.

// Payload size sum of a chunk by the walk rule (header-only records of types
// 1-5 and 14 own nothing); false when a payload would leave the chunk.
bool ChunkPayloadEnd(const uint8_t* chunk, size_t length, uint32_t* end);
// The 33-bit PTS of a PES header at `header` (00 00 01 xx, MPEG-2 form, or
// the MPEG-1 form of the 11-byte DTivo audio header).
uint64_t ReadPesPts(const uint8_t* header, size_t length);
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
// The 64-bit FNV-1a hash of a text (cache keys).
uint64_t Fnv1a(const std::string& text);

} // namespace vexlin::test
