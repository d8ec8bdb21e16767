// The program-stream pack and packet layer shared by the multiplexers: a bit
// writer over a pack buffer, pack and system headers, PES headers with the
// P-STD extension, padding, the private stream 2 packets of a DVD navigation
// pack, and the flushes that turn a carry pack into a finished pack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlin {

constexpr int kPackSize = 2048;
constexpr int kSvcdPackSize = 2324;
constexpr int kPackHeaderSize = 14;
constexpr uint32_t kInitialMuxRate = 25200; // 50-byte units: 10.08 Mbit/s

enum StreamId : uint8_t {
    kStreamPrivate1 = 0xBD,
    kStreamPadding = 0xBE,
    kStreamPrivate2 = 0xBF,
    kStreamAudio = 0xC0,
    kStreamVideo = 0xE0,
};

enum AudioCoding { kCodingUnknown = -1, kCodingMpeg = 1, kCodingAc3 = 2 };

// Most-significant-bit-first writer over one pack buffer; nothing is written
// at or past the limit.
class BitWriter {
public:
    // Starts at byte 0 and zero-fills `limit` bytes.
    void init(uint8_t* buffer, size_t limit);
    // The same without the zero fill, for packs whose every byte is written.
    void initUncleared(uint8_t* buffer, size_t limit);
    // The low `bits` bits of value (bits <= 64).
    void put(uint64_t value, int bits);
    // Whole bytes at the (byte-aligned) position, cut at the limit.
    void copy(const uint8_t* bytes, size_t length);
    void fill(uint8_t value, size_t length);
    size_t bytePosition() const { return bitPosition_ / 8; }
    size_t limit() const { return limit_; }
    uint8_t* buffer() const { return buffer_; }

private:
    uint8_t* buffer_ = nullptr;
    size_t limit_ = 0;
    size_t bitPosition_ = 0;
};

// A partly built pack. The video carry pack holds PES headers and data; the
// audio carry pack holds bare audio data (its PES header is made when it is
// flushed). The fill excludes the pack header.
struct CarryPack {
    static constexpr int kCapacity = kSvcdPackSize + 10;
    uint8_t data[kCapacity];
    int fill = 0;
    bool hasPts = false;
    uint32_t pts = 0;
    int codingType = kCodingUnknown; // audio only
    int headerPosition = -1;         // video: the PES header the pack's data extends

    CarryPack();
    void reset(); // zero-filled, empty, no PTS; the coding type is kept
};

// Kinds of video PES header a node or continuation starts with.
enum class VideoHeader { None, NoPts, PtsOnly, PtsDts };

// Bytes of a PES header: 9, plus 5 per time stamp, plus 3 for the P-STD
// extension.
int PesHeaderSize(VideoHeader kind, bool withExtension);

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

    void writePackHeader(BitWriter& bits, uint64_t scr) const;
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
    void writePadding(BitWriter& bits) const;
    static void writePrivateStream2(BitWriter& bits, int length);

    // Each builds one whole pack of packSize bytes into `pack`.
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
    int audioRoom(int codingType) const;
};

} // namespace vexlin
