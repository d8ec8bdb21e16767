// Program-stream pack and packet layer: the bytes of every pack the
// multiplexers write.
#include "engine/ps/PackLayer.h"

#include <algorithm>
#include <cstring>

namespace vexlin {

namespace {

constexpr int kNavPciLength = 980;
constexpr int kNavDsiLength = 1018;
constexpr int kAc3SubstreamHeader = 4;

// A 33-bit time stamp field (bit 32 stays 0) with its 4-bit prefix and
// markers, as 5 bytes.
void StampBytes(uint8_t* out, int prefix, uint32_t value)
{
    uint64_t stamp = value;
    out[0] = static_cast<uint8_t>(prefix << 4 | ((stamp >> 30) & 0x7) << 1 | 1);
    out[1] = static_cast<uint8_t>(stamp >> 22);
    out[2] = static_cast<uint8_t>(((stamp >> 15) & 0x7F) << 1 | 1);
    out[3] = static_cast<uint8_t>(stamp >> 7);
    out[4] = static_cast<uint8_t>((stamp & 0x7F) << 1 | 1);
}

void AddToField16(uint8_t* field, int amount)
{
    int value = (field[0] << 8 | field[1]) + amount;
    field[0] = static_cast<uint8_t>(value >> 8);
    field[1] = static_cast<uint8_t>(value);
}

} // namespace

void BitWriter::init(uint8_t* buffer, size_t limit)
{
    buffer_ = buffer;
    limit_ = limit;
    bitPosition_ = 0;
    std::memset(buffer, 0, limit);
}

void BitWriter::initUncleared(uint8_t* buffer, size_t limit)
{
    buffer_ = buffer;
    limit_ = limit;
    bitPosition_ = 0;
}

void BitWriter::put(uint64_t value, int bits)
{
    // A byte's worth at a time: the free bits of the current byte first.
    while (bits > 0) {
        size_t byte = bitPosition_ / 8;
        if (byte >= limit_)
            return;
        int used = static_cast<int>(bitPosition_ % 8);
        int take = std::min(bits, 8 - used);
        int shift = 8 - used - take;
        uint8_t mask = static_cast<uint8_t>(((1u << take) - 1) << shift);
        uint8_t part = static_cast<uint8_t>(((value >> (bits - take)) & ((1u << take) - 1)) << shift);
        buffer_[byte] = static_cast<uint8_t>((buffer_[byte] & ~mask) | part);
        bitPosition_ += static_cast<size_t>(take);
        bits -= take;
    }
}

void BitWriter::copy(const uint8_t* bytes, size_t length)
{
    size_t position = bytePosition();
    if (position >= limit_)
        return;
    if (length > limit_ - position)
        length = limit_ - position;
    std::memcpy(buffer_ + position, bytes, length);
    bitPosition_ += length * 8;
}

void BitWriter::fill(uint8_t value, size_t length)
{
    size_t position = bytePosition();
    if (position >= limit_)
        return;
    if (length > limit_ - position)
        length = limit_ - position;
    std::memset(buffer_ + position, value, length);
    bitPosition_ += length * 8;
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

int PesHeaderSize(VideoHeader kind, bool withExtension)
{
    int size = 9;
    if (kind == VideoHeader::PtsOnly)
        size += 5;
    else if (kind == VideoHeader::PtsDts)
        size += 10;
    return size + (withExtension ? 3 : 0);
}

void PackLayer::writePackHeader(BitWriter& bits, uint64_t scr) const
{
    // Every pack starts with one, so it is put together byte by byte.
    uint64_t base = scr / 300;
    uint64_t extension = scr % 300;
    uint8_t header[kPackHeaderSize] = {0x00, 0x00, 0x01, 0xBA};
    header[4] = static_cast<uint8_t>(0x40 | ((base >> 30) & 0x7) << 3 | 0x04 | ((base >> 28) & 0x3));
    header[5] = static_cast<uint8_t>(base >> 20);
    header[6] = static_cast<uint8_t>(((base >> 15) & 0x1F) << 3 | 0x04 | ((base >> 13) & 0x3));
    header[7] = static_cast<uint8_t>(base >> 5);
    header[8] = static_cast<uint8_t>((base & 0x1F) << 3 | 0x04 | ((extension >> 7) & 0x3));
    header[9] = static_cast<uint8_t>((extension & 0x7F) << 1 | 1);
    header[10] = static_cast<uint8_t>(muxRate >> 14);
    header[11] = static_cast<uint8_t>(muxRate >> 6);
    header[12] = static_cast<uint8_t>((muxRate & 0x3F) << 2 | 0x3);
    header[13] = 0xF8; // reserved bits, no pack stuffing
    bits.copy(header, sizeof header);
}

void PackLayer::writeSystemHeader(BitWriter& bits, int videoId, int newVideoScale, int newVideoSize, int audioId,
                                  int newAudioScale, int newAudioSize)
{
    struct Entry {
        int id, scale, size;
    } entries[4];
    int count = 0;
    if (vob) {
        entries[count++] = {0xB9, 1, 232};
        entries[count++] = {0xB8, 0, 32};
        entries[count++] = {0xC0, 0, 32};
        entries[count++] = {0xBF, 1, 2};
        videoScale = 1, videoSize = 232;
        audioScale = 0, audioSize = 32;
    } else {
        if (videoId != 0) {
            entries[count++] = {videoId, newVideoScale, newVideoSize};
            videoScale = newVideoScale, videoSize = newVideoSize;
        }
        if (audioId != 0) {
            entries[count++] = {audioId, newAudioScale, newAudioSize};
            audioScale = newAudioScale, audioSize = newAudioSize;
        }
    }
    bits.put(0x000001BB, 32);
    bits.put(static_cast<uint64_t>(6 + 3 * count), 16);
    bits.put(1, 1);
    bits.put(muxRate, 22); // rate bound
    bits.put(1, 1);
    bits.put(1, 6); // audio bound
    bits.put(0, 1); // fixed
    bits.put(0, 1); // CSPS
    bits.put(1, 1); // system audio lock
    bits.put(1, 1); // system video lock
    bits.put(1, 1);
    bits.put(1, 5); // video bound
    bits.put(1, 1); // packet rate restriction
    bits.put(0x7F, 7);
    for (int i = 0; i < count; ++i) {
        bits.put(static_cast<uint64_t>(entries[i].id), 8);
        bits.put(3, 2);
        bits.put(static_cast<uint64_t>(entries[i].scale), 1);
        bits.put(static_cast<uint64_t>(entries[i].size), 13);
    }
}

int PackLayer::nextPesHeaderSize(int streamId, VideoHeader kind) const
{
    bool extension = streamId == kStreamVideo ? !firstVideoPesWritten
                                              : (streamId == kStreamPrivate1 || streamId == kStreamAudio)
                                                    && !firstAudioPesWritten;
    return PesHeaderSize(kind, extension);
}

int PackLayer::writePesHeader(BitWriter& bits, int streamId, int payloadLength, const uint32_t* pts,
                              const uint32_t* dts, int stuffing)
{
    int flags = 0;
    int dataLength = stuffing;
    if (pts && dts) {
        flags = 3;
        dataLength += 10;
    } else if (pts) {
        flags = 2;
        dataLength += 5;
    }
    bool extension = false;
    if (streamId == kStreamVideo && !firstVideoPesWritten) {
        firstVideoPesWritten = true;
        extension = true;
    } else if ((streamId == kStreamPrivate1 || streamId == kStreamAudio) && !firstAudioPesWritten) {
        firstAudioPesWritten = true;
        extension = true;
    }
    if (extension)
        dataLength += 3;

    int packetLength = payloadLength + dataLength + 3;
    uint8_t header[9 + 10 + 3];
    header[0] = 0x00;
    header[1] = 0x00;
    header[2] = 0x01;
    header[3] = static_cast<uint8_t>(streamId);
    header[4] = static_cast<uint8_t>(packetLength >> 8);
    header[5] = static_cast<uint8_t>(packetLength);
    header[6] = 0x81; // '10', not scrambled, no priority or alignment, original
    header[7] = static_cast<uint8_t>(flags << 6 | (extension ? 1 : 0));
    header[8] = static_cast<uint8_t>(dataLength);
    size_t length = 9;
    if (flags == 2) {
        StampBytes(header + length, 0x2, *pts);
        length += 5;
    } else if (flags == 3) {
        StampBytes(header + length, 0x3, *pts);
        StampBytes(header + length + 5, 0x1, *dts);
        length += 10;
    }
    if (extension) {
        // Only the P-STD buffer field: scale and size of the stream.
        bool video = streamId == kStreamVideo;
        int scale = video ? videoScale : audioScale;
        int size = video ? videoSize : audioSize;
        header[length++] = 0x1E;
        header[length++] = static_cast<uint8_t>(0x40 | (scale & 1) << 5 | ((size >> 8) & 0x1F));
        header[length++] = static_cast<uint8_t>(size);
    }
    bits.copy(header, length);
    bits.fill(0xFF, static_cast<size_t>(stuffing));
    return payloadLength + dataLength + 9;
}

void PackLayer::writePadding(BitWriter& bits) const
{
    size_t position = bits.bytePosition();
    size_t end = static_cast<size_t>(packSize);
    if (position >= end)
        return;
    bits.put(0x000001BE, 32);
    bits.put(end - position - 6, 16);
    bits.fill(0xFF, end - position - 6);
}

void PackLayer::writePrivateStream2(BitWriter& bits, int length)
{
    bits.put(0x000001BF, 32);
    bits.put(static_cast<uint64_t>(length), 16);
    bits.fill(0, static_cast<size_t>(length));
}

void PackLayer::buildNavigationPack(uint64_t scr, uint8_t* pack)
{
    BitWriter bits;
    bits.init(pack, static_cast<size_t>(packSize));
    writePackHeader(bits, scr);
    writeSystemHeader(bits, 0, 0, 0, 0, 0, 0);
    writePrivateStream2(bits, kNavPciLength);
    writePrivateStream2(bits, kNavDsiLength);
}

void PackLayer::buildEndPack(uint64_t scr, uint8_t* pack) const
{
    BitWriter bits;
    bits.initUncleared(pack, static_cast<size_t>(packSize));
    writePackHeader(bits, scr);
    size_t padding = static_cast<size_t>(packSize) - bits.bytePosition() - 6 - 4;
    bits.put(0x000001BE, 32);
    bits.put(padding, 16);
    bits.fill(0xFF, padding);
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
    if (free > 0 && free < 6 && carry.headerPosition >= 0)
        stuffVideoPes(carry, free);
    bits.copy(carry.data, static_cast<size_t>(carry.fill));
    writePadding(bits);
    carry.reset();
}

void PackLayer::buildAudioPack(CarryPack& carry, uint64_t scr, const uint32_t* pts, uint8_t* pack)
{
    int streamId = carry.codingType == kCodingAc3 ? kStreamPrivate1 : kStreamAudio;
    BitWriter bits;
    bits.initUncleared(pack, static_cast<size_t>(packSize));
    writePackHeader(bits, scr);

    uint8_t substream[kAc3SubstreamHeader] = {0x80, 0, 0, 0};
    int substreamLength = 0;
    if (carry.codingType == kCodingAc3) {
        int frames = 0;
        int first = -1;
        for (int i = 0; i + 1 < carry.fill; ++i) {
            if (carry.data[i] == 0x0B && carry.data[i + 1] == 0x77) {
                if (first < 0)
                    first = i;
                ++frames;
            }
        }
        int pointer = first < 0 ? 0 : first + 1;
        substream[1] = static_cast<uint8_t>(frames);
        substream[2] = static_cast<uint8_t>(pointer >> 8);
        substream[3] = static_cast<uint8_t>(pointer);
        substreamLength = kAc3SubstreamHeader;
    }

    int header = nextPesHeaderSize(streamId, pts ? VideoHeader::PtsOnly : VideoHeader::NoPts);
    int free = packSize - kPackHeaderSize - header - substreamLength - carry.fill;
    int stuffing = (free >= 1 && free <= 6) ? free : 0;
    writePesHeader(bits, streamId, substreamLength + carry.fill, pts, nullptr, stuffing);
    bits.copy(substream, static_cast<size_t>(substreamLength));
    bits.copy(carry.data, static_cast<size_t>(carry.fill));
    writePadding(bits);
    carry.reset();
}

void PackLayer::beginVideoPes(CarryPack& carry, VideoHeader kind, uint32_t pts, uint32_t dts)
{
    uint8_t header[32];
    BitWriter bits;
    bits.init(header, sizeof header);
    const uint32_t* ptsField = kind == VideoHeader::PtsOnly || kind == VideoHeader::PtsDts ? &pts : nullptr;
    const uint32_t* dtsField = kind == VideoHeader::PtsDts ? &dts : nullptr;
    int length = writePesHeader(bits, kStreamVideo, 0, ptsField, dtsField, 0);
    if (carry.fill + length > CarryPack::kCapacity)
        return; // cannot happen: the schedulers start headers only with room to spare
    std::memcpy(carry.data + carry.fill, header, static_cast<size_t>(length));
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
    if (carry.headerPosition >= 0)
        AddToField16(carry.data + carry.headerPosition + 4, length);
}

void PackLayer::stuffVideoPes(CarryPack& carry, int count)
{
    if (count <= 0 || carry.headerPosition < 0 || carry.fill + count > CarryPack::kCapacity)
        return;
    uint8_t* header = carry.data + carry.headerPosition;
    int end = carry.headerPosition + 9 + header[8];
    std::memmove(carry.data + end + count, carry.data + end, static_cast<size_t>(carry.fill - end));
    std::memset(carry.data + end, 0xFF, static_cast<size_t>(count));
    carry.fill += count;
    AddToField16(header + 4, count);
    header[8] = static_cast<uint8_t>(header[8] + count);
}

int PackLayer::audioRoom(int codingType) const
{
    int room = packSize - 28;
    if (codingType == kCodingAc3)
        room -= kAc3SubstreamHeader;
    if (!firstAudioPesWritten)
        room -= 3;
    return room;
}

} // namespace vexlin
