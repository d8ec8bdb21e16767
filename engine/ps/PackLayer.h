// Program-stream packs and packets for every writer: header builders, and the multiplexers' carry packs on top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/mpeg/AudioHeaders.h"
#include "engine/ps/BitWriter.h"

namespace vexlin {

constexpr int kPackSize = 2048;
constexpr int kSvcdPackSize = 2324;
constexpr int kPackHeaderSize = 14;
constexpr uint32_t kInitialMuxRate = 25200; // 50-byte units: 10.08 Mbit/s
constexpr int kSmallestPadding = 6;          // a padding packet's start code and length

enum StreamId : uint8_t {
    kStreamPrivate1 = 0xBD,
    kStreamPadding = 0xBE,
    kStreamPrivate2 = 0xBF,
    kStreamAudio = 0xC0,
    kStreamVideo = 0xE0,
};

// The P-STD buffer bound of a stream: `size` in units of 1024 bytes when
// `scale` is 1, of 128 bytes when it is 0.
struct PstdBuffer {
    int scale = 0;
    int size = 0;
};

// One stream entry of a system header.
struct SystemStream {
    uint8_t id = 0;
    PstdBuffer buffer;
};

// What sets one system header apart from another; the audio and video
// bounds (one each) and the locks (both on) are alike for every user.
struct SystemHeader {
    uint32_t rateBound = 0; // 50-byte units
    bool packetRateRestriction = true;
    std::span<const SystemStream> streams = {};
};

// What one PES header carries. A DTS goes out only together with a PTS.
struct PesHeader {
    uint8_t streamId = kStreamVideo;
    uint8_t flags = 0x81; // '10', not scrambled, no priority or alignment, original
    std::optional<uint64_t> pts = std::nullopt;
    std::optional<uint64_t> dts = std::nullopt;
    std::optional<PstdBuffer> buffer = std::nullopt; // the P-STD extension
    int stuffing = 0;
};

// 14 bytes: the SCR in 27 MHz ticks and the mux rate in 50-byte units.
void WritePackHeader(BitWriter& bits, uint64_t scr, uint32_t muxRate);
void WriteSystemHeader(BitWriter& bits, const SystemHeader& header);
// Bytes of the header alone: 9, 5 per time stamp, 3 for the P-STD
// extension, and the stuffing. (Inline, like the other sizes here: the
// multiplexers ask for them for every packet.)
inline int PesHeaderLength(const PesHeader& header)
{
    int stamps = header.pts ? (header.dts ? 10 : 5) : 0;
    return 9 + stamps + (header.buffer ? 3 : 0) + header.stuffing;
}
// The header of a packet with `payloadLength` bytes of data after it;
// returns PesHeaderLength.
int WritePesHeader(BitWriter& bits, const PesHeader& header, int payloadLength);
// The longest PES header without its stuffing: 9 bytes, two time stamps and
// the P-STD extension.
constexpr int kPesHeaderBytes = 9 + 10 + 3;
// The same header's bytes up to the stuffing into `bytes`; returns their
// count.
int PesHeaderBytes(uint8_t (&bytes)[kPesHeaderBytes], const PesHeader& header, int payloadLength);
// A padding packet from the position up to `end`. Fewer than 6 bytes cannot
// hold one; they are zero-filled, and no pack the writers build leaves such
// a gap.
void WritePadding(BitWriter& bits, size_t end);
// A private stream 2 packet of `length` zero bytes.
void WritePrivateStream2(BitWriter& bits, int length);
// A DVD navigation pack in `packSize` bytes: pack header, system header and
// the PCI and DSI packets as zero-filled placeholders; the rest is zero.
void WriteNavigationPack(uint8_t* pack, size_t packSize, uint64_t scr, uint32_t muxRate,
                         const SystemHeader& system);

// A partly built pack. The video carry pack holds PES headers and data; the
// audio carry pack holds bare audio data (its PES header is made when it is
// flushed). The fill excludes the pack header.
struct CarryPack {
    static constexpr int kCapacity = kSvcdPackSize + 10;
    uint8_t data[kCapacity];
    int fill = 0;
    bool hasPts = false;
    uint32_t pts = 0;
    AudioCoding codingType = kAudioUnknown; // audio only
    int headerPosition = -1;         // video: the PES header the pack's data extends

    CarryPack();
    void reset(); // zero-filled, empty, no PTS; the coding type is kept
};

// Kinds of video PES header a node or continuation starts with.
enum class VideoHeader { None, NoPts, PtsOnly, PtsDts };

// Bytes of a PES header: 9, plus 5 per time stamp, plus 3 for the P-STD
// extension.
inline int PesHeaderSize(VideoHeader kind, bool withExtension)
{
    int stamps = kind == VideoHeader::PtsDts ? 10 : (kind == VideoHeader::PtsOnly ? 5 : 0);
    return 9 + stamps + (withExtension ? 3 : 0);
}

// The sub-stream header ahead of AC-3 data in a private stream 1 packet.
constexpr int kAc3SubstreamHeader = 4;

// Room for audio data in an audio pack of the coding type, with or without
// the P-STD extension of a stream's first packet.
inline int AudioRoom(int packSize, AudioCoding coding, bool firstPesWritten)
{
    // The pack header and a PES header with a PTS always come first.
    int room = packSize - kPackHeaderSize - PesHeaderSize(VideoHeader::PtsOnly, false);
    if (coding == kAc3)
        room -= kAc3SubstreamHeader;
    if (!firstPesWritten)
        room -= 3;
    return room;
}

class PackLayer {
public:
    int packSize = kPackSize;
    uint32_t muxRate = kInitialMuxRate;
    bool vob = false;

    // P-STD buffer parameters carried in the first PES header of each stream.
    int videoScale = 1, videoSize = 232;
    int audioScale = 0, audioSize = 32;
    bool firstVideoPesWritten = false;
    bool firstAudioPesWritten = false;

    void writePackHeader(BitWriter& bits, uint64_t scr) const { WritePackHeader(bits, scr, muxRate); }
    // An id of 0 leaves its stream out. In VOB mode the entries are always
    // the four of a DVD, whatever is asked for.
    void writeSystemHeader(BitWriter& bits, int videoId, int videoScale, int videoSize, int audioId,
                           int audioScale, int audioSize);
    // Returns the bytes of header plus payload. Sets the first-PES flag of
    // the stream when this header carries the P-STD extension.
    int writePesHeader(BitWriter& bits, int streamId, int payloadLength, const uint32_t* pts,
                       const uint32_t* dts, int stuffing);
    // Bytes the next PES header of the stream takes.
    int nextPesHeaderSize(int streamId, VideoHeader kind) const;
    // Up to the end of the pack.
    void writePadding(BitWriter& bits) const { WritePadding(bits, static_cast<size_t>(packSize)); }

    // Each builds one whole pack of packSize bytes into `pack`. Navigation
    // packs are for VOB mode.
    void buildNavigationPack(uint64_t scr, uint8_t* pack);
    // The last pack of a DVD file: a pad packet and the program end code, so
    // that the file stays whole 2048-byte sectors.
    void buildEndPack(uint64_t scr, uint8_t* pack) const;
    void buildVideoPack(CarryPack& carry, uint64_t scr, uint8_t* pack);
    // pts: the PES time stamp, null for none.
    void buildAudioPack(CarryPack& carry, uint64_t scr, const uint32_t* pts, uint8_t* pack);

    // Video carry pack building: a PES header at the end of the fill, data
    // that extends the last header's packet, and stuffing at the end of that
    // header (the data behind it moves back).
    void beginVideoPes(CarryPack& carry, VideoHeader kind, uint32_t pts, uint32_t dts);
    static void appendVideoData(CarryPack& carry, const uint8_t* bytes, int length);
    static void stuffVideoPes(CarryPack& carry, int count);

    // Room for audio data in an audio pack of the coding type.
    int audioRoom(AudioCoding coding) const { return AudioRoom(packSize, coding, firstAudioPesWritten); }

private:
    // The PES header writePesHeader writes, and its first-PES flag set.
    PesHeader nextPesHeader(int streamId, const uint32_t* pts, const uint32_t* dts, int stuffing);
    // The system header of every VOB pack that has one.
    SystemHeader vobSystemHeader();
};

} // namespace vexlin
