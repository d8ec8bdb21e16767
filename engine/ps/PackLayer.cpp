// The bytes of every pack and packet header, and of the packs the multiplexers flush.
#include "engine/ps/PackLayer.h"

#include <cstring>

namespace vexlin {

namespace {

// Puts packs together through a BitWriter: a pack header, then system, PES, padding or private
// stream packets. Video is gathered in a CarryPack first: beginVideoPes opens a packet there,
// appendVideoData adds bytes and updates its length, and buildVideoPack flushes the result. An
// audio carry gets its PES header at the flush instead. PackLayer remembers the decoder buffer
// sizes and whether the first video and audio headers were made, so the system header has to come
// before those packets for both to announce the same sizes.
constexpr int kNavPciLength = 980;
constexpr int kNavDsiLength = 1018;

// The DVD streams a VOB's system header lists, whatever the file carries.
constexpr SystemStream kVobStreams[] = {
    {0xB9, {1, 232}}, // all video streams
    {0xB8, {0, 32}},  // all audio streams
    {kStreamAudio, {0, 32}},
    {kStreamPrivate2, {1, 2}},
};

// A 33-bit time stamp field with its 4-bit prefix and markers, as 5 bytes.
void StampBytes(uint8_t* out, int prefix, uint64_t stamp)
{
    // The 33 bits go out in groups of 3, 15 and 15, each closed by a marker bit of 1. Stamp 90000
    // with prefix 2 becomes 21 00 05 BF 21.
    out[0] = static_cast<uint8_t>(prefix << 4 | ((stamp >> 30) & 0x7) << 1 | 1);
    out[1] = static_cast<uint8_t>(stamp >> 22);
    out[2] = static_cast<uint8_t>(((stamp >> 15) & 0x7F) << 1 | 1);
    out[3] = static_cast<uint8_t>(stamp >> 7);
    out[4] = static_cast<uint8_t>((stamp & 0x7F) << 1 | 1);
}

void AddToField16(uint8_t* field, int amount)
{
    // The carry reaches the high byte: 00 FF plus 1 gives 01 00.
    int value = (field[0] << 8 | field[1]) + amount;
    field[0] = static_cast<uint8_t>(value >> 8);
    field[1] = static_cast<uint8_t>(value);
}

} // namespace

void WritePackHeader(BitWriter& bits, uint64_t scr, uint32_t muxRate)
{
    // Every pack starts with one, so it is put together byte by byte.
    uint64_t base = scr / 300;
    // The clock runs at 27 MHz: 27000450 gives a 90 kHz base of 90001 and an extension of 150.
    uint64_t extension = scr % 300;
    uint8_t header[kPackHeaderSize] = {0x00, 0x00, 0x01, 0xBA};
    // Bits 01, then the base in groups of 3, 15 and 15 bits; each 0x04 is the marker bit that
    // closes a group.
    header[4] = static_cast<uint8_t>(0x40 | ((base >> 30) & 0x7) << 3 | 0x04 | ((base >> 28) & 0x3));
    header[5] = static_cast<uint8_t>(base >> 20);
    header[6] = static_cast<uint8_t>(((base >> 15) & 0x1F) << 3 | 0x04 | ((base >> 13) & 0x3));
    header[7] = static_cast<uint8_t>(base >> 5);
    header[8] = static_cast<uint8_t>((base & 0x1F) << 3 | 0x04 | ((extension >> 7) & 0x3));
    header[9] = static_cast<uint8_t>((extension & 0x7F) << 1 | 1);
    // 22 bits of rate and two marker bits: 25200 becomes 01 89 C3.
    header[10] = static_cast<uint8_t>(muxRate >> 14);
    header[11] = static_cast<uint8_t>(muxRate >> 6);
    header[12] = static_cast<uint8_t>((muxRate & 0x3F) << 2 | 0x3);
    header[13] = 0xF8; // reserved bits, no pack stuffing
    bits.copy(header, sizeof header);
}

void WriteSystemHeader(BitWriter& bits, const SystemHeader& header)
{
    bits.put(0x000001BB, 32);
    // Counts what follows this field: 6 fixed bytes and 3 per stream, so 18 for four streams. The
    // widths below must keep adding up to whole bytes, since copy and fill need a byte-aligned
    // position.
    bits.put(6 + 3 * header.streams.size(), 16);
    bits.put(1, 1);
    bits.put(header.rateBound, 22);
    bits.put(1, 1);
    bits.put(1, 6); // audio bound
    bits.put(0, 1); // fixed
    bits.put(0, 1); // CSPS
    bits.put(1, 1); // system audio lock
    bits.put(1, 1); // system video lock
    bits.put(1, 1);
    bits.put(1, 5); // video bound
    bits.put(header.packetRateRestriction ? 1 : 0, 1);
    bits.put(0x7F, 7);
    for (const SystemStream& stream : header.streams) {
        bits.put(stream.id, 8);
        bits.put(3, 2);
        // Scale 0 counts the size in units of 128 bytes, scale 1 in units of 1024, so {1, 232}
        // stands for 237568 bytes.
        bits.put(static_cast<uint64_t>(stream.buffer.scale), 1);
        bits.put(static_cast<uint64_t>(stream.buffer.size), 13);
    }
}

int PesHeaderBytes(uint8_t (&bytes)[kPesHeaderBytes], const PesHeader& header, int payloadLength)
{
    int length = PesHeaderLength(header);
    int dataLength = length - 9;
    // The start code and the length field, 6 bytes, are not counted: a 14-byte header before 2000
    // bytes of payload gives 2008.
    int packetLength = payloadLength + length - 6;
    // These are the header's two stamp flag bits: 2 for a PTS, 3 for both. A DTS without a PTS is
    // ignored.
    int flags = header.pts ? (header.dts ? 3 : 2) : 0;
    // Byte-wise like the pack header: one goes ahead of every packet.
    bytes[0] = 0x00;
    bytes[1] = 0x00;
    bytes[2] = 0x01;
    bytes[3] = header.streamId;
    bytes[4] = static_cast<uint8_t>(packetLength >> 8);
    bytes[5] = static_cast<uint8_t>(packetLength);
    bytes[6] = header.flags;
    bytes[7] = static_cast<uint8_t>(flags << 6 | (header.buffer ? 1 : 0));
    bytes[8] = static_cast<uint8_t>(dataLength);
    int at = 9;
    if (flags == 2) {
        StampBytes(bytes + at, 0x2, *header.pts);
        at += 5;
    } else if (flags == 3) {
        // The prefix tells the stamps apart: 2 for a lone PTS, 3 for a PTS with a DTS behind it, 1
        // for that DTS.
        StampBytes(bytes + at, 0x3, *header.pts);
        StampBytes(bytes + at + 5, 0x1, *header.dts);
        at += 10;
    }
    if (header.buffer) {
        // Only the P-STD buffer field of the extension.
        bytes[at++] = 0x1E;
        // Bits 01, the scale bit and 13 bits of size: {1, 232} becomes 60 E8.
        bytes[at++] = static_cast<uint8_t>(0x40 | (header.buffer->scale & 1) << 5 | ((header.buffer->size >> 8) & 0x1F));
        bytes[at++] = static_cast<uint8_t>(header.buffer->size);
    }
    return at;
}

int WritePesHeader(BitWriter& bits, const PesHeader& header, int payloadLength)
{
    uint8_t bytes[kPesHeaderBytes];
    int at = PesHeaderBytes(bytes, header, payloadLength);
    bits.copy(bytes, static_cast<size_t>(at));
    bits.fill(0xFF, static_cast<size_t>(header.stuffing));
    return PesHeaderLength(header);
}

void WritePadding(BitWriter& bits, size_t end)
{
    size_t position = bits.bytePosition();
    if (position >= end)
        return;
    size_t gap = end - position;
    if (gap < static_cast<size_t>(kSmallestPadding)) {
        bits.fill(0, gap);
        return;
    }
    bits.put(0x000001BE, 32);
    // The length leaves out the 6 bytes of start code and length field: a gap of 100 gives 94, and
    // a gap of exactly 6 gives an empty packet.
    bits.put(gap - kSmallestPadding, 16);
    bits.fill(0xFF, gap - kSmallestPadding);
}

void WritePrivateStream2(BitWriter& bits, int length)
{
    bits.put(0x000001BF, 32);
    bits.put(static_cast<uint64_t>(length), 16);
    bits.fill(0, static_cast<size_t>(length));
}

void WriteNavigationPack(uint8_t* pack, size_t packSize, uint64_t scr, uint32_t muxRate, const SystemHeader& system)
{
    BitWriter bits;
    bits.init(pack, packSize);
    WritePackHeader(bits, scr, muxRate);
    WriteSystemHeader(bits, system);
    // With four streams in the system header the parts add up to 14 + 24 + 986 + 1024 = 2048
    // bytes, one DVD sector.
    WritePrivateStream2(bits, kNavPciLength);
    WritePrivateStream2(bits, kNavDsiLength);
}

CarryPack::CarryPack() { std::memset(data, 0, sizeof data); }

void CarryPack::reset()
{
    // Only the filled bytes are ever read, so the old ones may stay.
    fill = 0;
    hasPts = false;
    pts = 0;
    headerPosition = -1;
}

SystemHeader PackLayer::vobSystemHeader()
{
    // The first packets then announce the buffers it lists for all video and
    // all audio.
    videoScale = 1, videoSize = 232;
    audioScale = 0, audioSize = 32;
    return {.rateBound = muxRate, .packetRateRestriction = true, .streams = kVobStreams};
}

void PackLayer::writeSystemHeader(BitWriter& bits, int videoId, int newVideoScale, int newVideoSize, int audioId,
                                  int newAudioScale, int newAudioSize)
{
    if (vob) {
        WriteSystemHeader(bits, vobSystemHeader());
        return;
    }
    SystemStream entries[2];
    size_t count = 0;
    // An id of 0 means no such stream: it gets no entry and its stored size stays. What is stored
    // here goes into the stream's first PES header.
    if (videoId != 0) {
        entries[count++] = {static_cast<uint8_t>(videoId), {newVideoScale, newVideoSize}};
        videoScale = newVideoScale, videoSize = newVideoSize;
    }
    if (audioId != 0) {
        entries[count++] = {static_cast<uint8_t>(audioId), {newAudioScale, newAudioSize}};
        audioScale = newAudioScale, audioSize = newAudioSize;
    }
    WriteSystemHeader(bits, {.rateBound = muxRate, .packetRateRestriction = true, .streams = {entries, count}});
}

int PackLayer::nextPesHeaderSize(int streamId, VideoHeader kind) const
{
    // The same test as in nextPesHeader, without setting the flags. The two have to agree, or the
    // size given here differs from the header written.
    bool extension = streamId == kStreamVideo ? !firstVideoPesWritten
                                              : (streamId == kStreamPrivate1 || streamId == kStreamAudio)
                                                    && !firstAudioPesWritten;
    return PesHeaderSize(kind, extension);
}

PesHeader PackLayer::nextPesHeader(int streamId, const uint32_t* pts, const uint32_t* dts, int stuffing)
{
    PesHeader header{.streamId = static_cast<uint8_t>(streamId), .stuffing = stuffing};
    if (pts) {
        header.pts = *pts;
        if (dts)
            header.dts = *dts;
    }
    // The first packet of each stream tells the decoder its buffer size.
    if (streamId == kStreamVideo && !firstVideoPesWritten) {
        // This uses up the one announcement, so each call has to stand for a header that is really
        // written. Private stream 1 and MPEG audio share the other flag.
        firstVideoPesWritten = true;
        header.buffer = PstdBuffer{videoScale, videoSize};
    } else if ((streamId == kStreamPrivate1 || streamId == kStreamAudio) && !firstAudioPesWritten) {
        firstAudioPesWritten = true;
        header.buffer = PstdBuffer{audioScale, audioSize};
    }
    return header;
}

int PackLayer::writePesHeader(BitWriter& bits, int streamId, int payloadLength, const uint32_t* pts,
                              const uint32_t* dts, int stuffing)
{
    return WritePesHeader(bits, nextPesHeader(streamId, pts, dts, stuffing), payloadLength) + payloadLength;
}

void PackLayer::buildNavigationPack(uint64_t scr, uint8_t* pack)
{
    // vobSystemHeader also stores the VOB buffer sizes, whatever `vob` says.
    WriteNavigationPack(pack, static_cast<size_t>(packSize), scr, muxRate, vobSystemHeader());
}

void PackLayer::buildEndPack(uint64_t scr, uint8_t* pack) const
{
    BitWriter bits;
    bits.initUncleared(pack, static_cast<size_t>(packSize));
    writePackHeader(bits, scr);
    // Stops 4 bytes short for the program end code: in a 2048-byte pack the padding packet covers
    // 2030 bytes, 2024 of them fill.
    WritePadding(bits, static_cast<size_t>(packSize) - 4);
    bits.put(0x000001B9, 32);
}

void PackLayer::buildVideoPack(CarryPack& carry, uint64_t scr, uint8_t* pack)
{
    BitWriter bits;
    bits.initUncleared(pack, static_cast<size_t>(packSize));
    writePackHeader(bits, scr);
    // The schedulers leave either no free byte or room for a pad packet;
    // should fewer than 6 remain, they go into the last PES header instead.
    int free = packSize - kPackHeaderSize - carry.fill;
    // With 2031 bytes carried in a 2048-byte pack, 3 are free and the PES header grows by 3. With
    // no header open, the gap is left to writePadding.
    if (free > 0 && free < kSmallestPadding && carry.headerPosition >= 0)
        stuffVideoPes(carry, free);
    bits.copy(carry.data, static_cast<size_t>(carry.fill));
    writePadding(bits);
    carry.reset();
}

void PackLayer::buildAudioPack(CarryPack& carry, uint64_t scr, const uint32_t* pts, uint8_t* pack)
{
    int streamId = carry.codingType == kAc3 ? kStreamPrivate1 : kStreamAudio;
    BitWriter bits;
    bits.initUncleared(pack, static_cast<size_t>(packSize));
    writePackHeader(bits, scr);

    uint8_t substream[kAc3SubstreamHeader] = {0x80, 0, 0, 0};
    int substreamLength = 0;
    if (carry.codingType == kAc3) {
        int frames = 0;
        int first = -1;
        for (int i = 0; i + 1 < carry.fill; ++i) {
            if (IsAc3Sync(carry.data + i, static_cast<size_t>(carry.fill - i))) {
                if (first < 0)
                    first = i;
                ++frames;
            }
        }
        // Counted from 1, with 0 for no frame start. Syncs at 100 and 868 give the substream bytes
        // 80 02 00 65.
        int pointer = first < 0 ? 0 : first + 1;
        substream[1] = static_cast<uint8_t>(frames);
        substream[2] = static_cast<uint8_t>(pointer >> 8);
        substream[3] = static_cast<uint8_t>(pointer);
        substreamLength = kAc3SubstreamHeader;
    }

    // Asked before writePesHeader, which sets the first-packet flag and so changes the answer.
    int header = nextPesHeaderSize(streamId, pts ? VideoHeader::PtsOnly : VideoHeader::NoPts);
    int free = packSize - kPackHeaderSize - header - substreamLength - carry.fill;
    // A 14-byte PES header, 4 substream bytes and 2013 bytes of audio leave 3 free in a 2048-byte
    // pack, and these become header stuffing. A gap above 6 is left to writePadding.
    int stuffing = (free >= 1 && free <= 6) ? free : 0;
    writePesHeader(bits, streamId, substreamLength + carry.fill, pts, nullptr, stuffing);
    bits.copy(substream, static_cast<size_t>(substreamLength));
    bits.copy(carry.data, static_cast<size_t>(carry.fill));
    writePadding(bits);
    carry.reset();
}

void PackLayer::beginVideoPes(CarryPack& carry, VideoHeader kind, uint32_t pts, uint32_t dts)
{
    const uint32_t* ptsField = kind == VideoHeader::PtsOnly || kind == VideoHeader::PtsDts ? &pts : nullptr;
    const uint32_t* dtsField = kind == VideoHeader::PtsDts ? &dts : nullptr;
    const PesHeader header = nextPesHeader(kStreamVideo, ptsField, dtsField, 0);
    uint8_t bytes[kPesHeaderBytes];
    // The payload length is 0 for now: a 19-byte header with both stamps starts with a packet
    // length of 13, and appendVideoData adds to it.
    int length = PesHeaderBytes(bytes, header, 0);
    if (carry.fill + length > CarryPack::kCapacity)
        return; // cannot happen: the schedulers start headers only with room to spare
    // The whole array in one fixed-size store where it fits; the bytes past
    // the header are overwritten by what follows it.
    if (carry.fill + kPesHeaderBytes <= CarryPack::kCapacity)
        std::memcpy(carry.data + carry.fill, bytes, kPesHeaderBytes);
    else
        std::memcpy(carry.data + carry.fill, bytes, static_cast<size_t>(length));
    carry.headerPosition = carry.fill;
    carry.fill += length;
}

void PackLayer::appendVideoData(CarryPack& carry, const uint8_t* bytes, int length)
{
    if (length <= 0)
        return;
    if (carry.fill + length > CarryPack::kCapacity)
        length = CarryPack::kCapacity - carry.fill;
    std::memcpy(carry.data + carry.fill, bytes, static_cast<size_t>(length));
    carry.fill += length;
    // The packet length sits 4 bytes into the header and counts the bytes stored after the cut
    // above. With no header open, they go in uncounted.
    if (carry.headerPosition >= 0)
        AddToField16(carry.data + carry.headerPosition + 4, length);
}

void PackLayer::stuffVideoPes(CarryPack& carry, int count)
{
    if (count <= 0 || carry.headerPosition < 0 || carry.fill + count > CarryPack::kCapacity)
        return;
    uint8_t* header = carry.data + carry.headerPosition;
    int end = carry.headerPosition + 9 + header[8];
    // The payload has to move up before the gap is filled, or the stuffing would overwrite its
    // first bytes.
    std::memmove(carry.data + end + count, carry.data + end, static_cast<size_t>(carry.fill - end));
    std::memset(carry.data + end, 0xFF, static_cast<size_t>(count));
    carry.fill += count;
    // Both length fields cover the stuffing: 3 bytes turn a packet length of 1500 into 1503 and a
    // header data length of 10 into 13.
    AddToField16(header + 4, count);
    header[8] = static_cast<uint8_t>(header[8] + count);
}

} // namespace vexlin
