// Bytes of the program-stream pack layer, against values worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/ps/PackLayer.h"

using namespace vexlin;

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the bytes up to the write position, so a comparison checks the length as well as the
// contents.
Bytes Written(const BitWriter& bits) { return Bytes(bits.buffer(), bits.buffer() + bits.bytePosition()); }

Bytes Slice(const uint8_t* data, size_t from, size_t length) { return Bytes(data + from, data + from + length); }

int Field16(const uint8_t* at) { return at[0] << 8 | at[1]; }

// Spaces go first, then digits are read in pairs. The expected strings can therefore group digits
// by field, even splitting a byte: "1100013 6c7" reads as 11 00 01 36 c7.
Bytes FromHex(std::string text)
{
    std::erase(text, ' ');
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace

TEST(BitWriter, WritesMostSignificantFirstAndStopsAtTheLimit)
{
    uint8_t buffer[4];
    std::memset(buffer, 0xAA, sizeof buffer);
    BitWriter bits;
    bits.init(buffer, 3);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[3], 0xAA); // outside the limit: untouched
    bits.put(0x5, 3);
    bits.put(0x1F, 5);
    EXPECT_EQ(buffer[0], 0xBF);
    uint8_t tail[] = {1, 2, 3, 4};
    // Two bytes are left, so the copy keeps 1 and 2 and drops the rest; the later put is dropped
    // as well.
    bits.copy(tail, sizeof tail);
    EXPECT_EQ(bits.bytePosition(), 3u);
    EXPECT_EQ(buffer[1], 1);
    EXPECT_EQ(buffer[2], 2);
    EXPECT_EQ(buffer[3], 0xAA);
    bits.put(0xFF, 8);
    EXPECT_EQ(buffer[3], 0xAA);
}

TEST(PackHeader, ScrBaseExtensionAndMuxRate)
{
    PackLayer layer;
    uint8_t buffer[kPackSize];
    BitWriter bits;

    bits.init(buffer, sizeof buffer);
    // 27000301 / 300 is 90001 with remainder 1. The low extension bits sit just above a marker bit
    // in byte 9, so extension 1 turns the 0x01 of a zero clock into 0x03.
    layer.writePackHeader(bits, 27000301); // base 90001, extension 1
    EXPECT_EQ(Written(bits), (Bytes{0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x16, 0xFC, 0x8C, 0x03, 0x01, 0x89, 0xC3, 0xF8}));

    bits.init(buffer, sizeof buffer);
    layer.writePackHeader(bits, 0);
    EXPECT_EQ(Written(bits), (Bytes{0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8}));

    // The highest base bits land in the first byte after the start code.
    bits.init(buffer, sizeof buffer);
    layer.muxRate = 0x3FFFFF;
    // Sets bit 32 of the base alone. The first clock byte holds 01, base bits 32 to 30, a marker
    // and base bits 29 to 28: 01 100 1 00 is 0x64.
    layer.writePackHeader(bits, (uint64_t{1} << 32) * 300);
    EXPECT_EQ(buffer[4], 0x64);
    EXPECT_EQ(Slice(buffer, 10, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xF8}));
}

TEST(SystemHeader, PlainWithBothStreamsTakesTheirBufferSizes)
{
    PackLayer layer;
    uint8_t buffer[kPackSize];
    BitWriter bits;
    bits.init(buffer, sizeof buffer);
    // Each stream takes three bytes: its id, then two one bits, the scale bit and a 13-bit size.
    // Scale 1 with 400 gives E1 90, scale 0 with 64 gives C0 40. The length field is 6 fixed bytes
    // plus 2 x 3, or 0x0C. The call also stores the sizes in the layer.
    layer.writeSystemHeader(bits, 0xE0, 1, 400, 0xC0, 0, 64);
    EXPECT_EQ(Written(bits), (Bytes{0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0xFF, 0xE0,
                                    0xE1, 0x90, 0xC0, 0xC0, 0x40}));
    EXPECT_EQ(layer.videoSize, 400);
    EXPECT_EQ(layer.audioSize, 64);
    EXPECT_EQ(layer.audioScale, 0);

    bits.init(buffer, sizeof buffer);
    // A zero video id leaves that stream out: the length field is 6 + 3 = 9, the total is 15
    // bytes, and the audio entry moves up to byte 12.
    layer.writeSystemHeader(bits, 0, 0, 0, 0xBD, 0, 64);
    EXPECT_EQ(bits.bytePosition(), 15u);
    EXPECT_EQ(Field16(buffer + 4), 9);
    EXPECT_EQ(buffer[12], 0xBD);
}

TEST(SystemHeader, VobAlwaysListsTheFourDvdStreams)
{
    PackLayer layer;
    layer.vob = true;
    layer.videoSize = 400;
    layer.audioSize = 64;
    uint8_t buffer[kPackSize];
    BitWriter bits;
    bits.init(buffer, sizeof buffer);
    // The sizes given here and set above are overridden by 232 for video and 32 for audio, and the
    // audio entry is written though its id is 0. Four entries make the length 6 + 4 x 3 = 0x12.
    layer.writeSystemHeader(bits, 0xE0, 1, 400, 0, 0, 0);
    EXPECT_EQ(Written(bits), (Bytes{0x00, 0x00, 0x01, 0xBB, 0x00, 0x12, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0xFF,
                                    0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xC0, 0xC0, 0x20, 0xBF, 0xE0, 0x02}));
    EXPECT_EQ(layer.videoSize, 232);
    EXPECT_EQ(layer.audioSize, 32);
}

TEST(SystemHeader, ParametersGiveTheMultiplexersAndTheMenusHeaders)
{
    const SystemStream plain[] = {{0xE0, {1, 400}}, {0xC0, {0, 64}}};
    const SystemStream vob[] = {{0xB9, {1, 232}}, {0xB8, {0, 32}}, {0xC0, {0, 32}}, {0xBF, {1, 2}}};
    const SystemStream menu[] = {{0xB9, {1, 232}}, {0xB8, {0, 32}}, {0xBD, {1, 58}}, {0xBF, {1, 2}}};
    // The first two rows repeat the bytes PackLayer produces above, so the free function and the
    // class must stay in step. The second member of the header sets the top bit of the last fixed
    // byte: FF when true, 7F when false. At rate 0x3FFFFF the 22 rate bits and a marker on either
    // side fill three bytes with ones.
    struct Case {
        const char* name;
        SystemHeader header;
        const char* bytes;
    } cases[] = {
        {"multiplexer", {kInitialMuxRate, true, plain}, "000001bb 000c 80c4e104e1ff e0e190 c0c040"},
        {"multiplexer vob", {kInitialMuxRate, true, vob}, "000001bb 0012 80c4e104e1ff b9e0e8 b8c020 c0c020 bfe002"},
        {"menu", {kInitialMuxRate, false, menu}, "000001bb 0012 80c4e104e17f b9e0e8 b8c020 bde03a bfe002"},
        {"no streams, top rate", {0x3FFFFF, true, {}}, "000001bb 0006 ffffff04e1ff"},
    };
    for (const Case& c : cases) {
        uint8_t buffer[64];
        BitWriter bits;
        bits.init(buffer, sizeof buffer);
        WriteSystemHeader(bits, c.header);
        EXPECT_EQ(Written(bits), FromHex(c.bytes)) << c.name;
    }
}

TEST(PesHeader, BuilderWritesEachFieldItIsGiven)
{
    // An id of 0xE0 and a flags byte of 0x81 apply when a row sets neither. In the third row the
    // header data is 5 + 5 + 3 = 13 bytes, so the length field is 3 + 13 + 1 = 0x11. A DTS without
    // a PTS sets no flag and takes no room.
    struct Case {
        const char* name;
        PesHeader header;
        int payload;
        const char* bytes;
    } cases[] = {
        {"flags byte as given", {.streamId = 0xBD, .flags = 0x88}, 2024, "000001bd 07eb 88 00 00"},
        {"33-bit PTS", {.pts = uint64_t{1} << 32 | 3}, 0, "000001e0 0008 81 80 05 29000100 07"},
        {"PTS, DTS, buffer scale 0",
         {.streamId = 0xC0, .pts = 16020, .dts = 7011, .buffer = PstdBuffer{0, 0x1FFF}},
         1,
         "000001c0 0011 81 c1 0d 3100017d29 1100013 6c7 1e 5fff"},
        {"DTS without PTS is left out", {.dts = 7011, .stuffing = 2}, 0, "000001e0 0005 81 00 02 ffff"},
    };
    for (const Case& c : cases) {
        uint8_t buffer[64];
        BitWriter bits;
        bits.init(buffer, sizeof buffer);
        int length = WritePesHeader(bits, c.header, c.payload);
        EXPECT_EQ(Written(bits), FromHex(c.bytes)) << c.name;
        EXPECT_EQ(length, static_cast<int>(bits.bytePosition())) << c.name;
        EXPECT_EQ(length, PesHeaderLength(c.header)) << c.name;
        // The length field leaves out the start code and itself, 6 bytes together, and counts the
        // payload that follows.
        EXPECT_EQ(Field16(buffer + 4), length - 6 + c.payload) << c.name;
    }
}

TEST(PesHeader, FirstVideoHeaderCarriesThePstdExtension)
{
    PackLayer layer;
    uint8_t buffer[64];
    BitWriter bits;
    uint32_t pts = 24024, dts = 15015;

    bits.init(buffer, sizeof buffer);
    // Unlike WritePesHeader, the method returns header plus payload: 9 + 5 + 5 + 3 + 100 = 122.
    // The 3-byte extension carries the layer's videoSize, 232 by default, as 60 E8; the next call
    // omits it and returns 119.
    EXPECT_EQ(layer.writePesHeader(bits, kStreamVideo, 100, &pts, &dts, 0), 122);
    EXPECT_EQ(Written(bits), (Bytes{0x00, 0x00, 0x01, 0xE0, 0x00, 0x74, 0x81, 0xC1, 0x0D, 0x31, 0x00, 0x01, 0xBB,
                                    0xB1, 0x11, 0x00, 0x01, 0x75, 0x4F, 0x1E, 0x60, 0xE8}));
    EXPECT_TRUE(layer.firstVideoPesWritten);
    EXPECT_FALSE(layer.firstAudioPesWritten);

    bits.init(buffer, sizeof buffer);
    EXPECT_EQ(layer.writePesHeader(bits, kStreamVideo, 100, &pts, &dts, 0), 119);
    EXPECT_EQ(Slice(buffer, 4, 5), (Bytes{0x00, 0x71, 0x81, 0xC0, 0x0A}));

    bits.init(buffer, sizeof buffer);
    EXPECT_EQ(layer.writePesHeader(bits, kStreamVideo, 0, &pts, nullptr, 2), 16);
    EXPECT_EQ(Written(bits), (Bytes{0x00, 0x00, 0x01, 0xE0, 0x00, 0x0A, 0x81, 0x80, 0x07, 0x21, 0x00, 0x01, 0xBB,
                                    0xB1, 0xFF, 0xFF}));

    bits.init(buffer, sizeof buffer);
    EXPECT_EQ(layer.writePesHeader(bits, kStreamVideo, 0, nullptr, nullptr, 0), 9);
    EXPECT_EQ(Written(bits), (Bytes{0x00, 0x00, 0x01, 0xE0, 0x00, 0x03, 0x81, 0x00, 0x00}));
}

TEST(PesHeader, AudioExtensionOnceForEitherAudioStream)
{
    PackLayer layer;
    layer.audioSize = 64;
    uint8_t buffer[64];
    BitWriter bits;
    uint32_t pts = 0xFFFFFFFF;
    bits.init(buffer, sizeof buffer);
    EXPECT_EQ(layer.nextPesHeaderSize(kStreamPrivate1, VideoHeader::PtsOnly), 17);
    EXPECT_EQ(layer.writePesHeader(bits, kStreamPrivate1, 10, &pts, nullptr, 0), 27);
    // 33-bit field from a 32-bit value: bit 32 is 0.
    EXPECT_EQ(Slice(buffer, 9, 8), (Bytes{0x27, 0xFF, 0xFF, 0xFF, 0xFF, 0x1E, 0x40, 0x40}));
    // Writing private stream 1 has used up the audio extension, so the other audio stream needs
    // just 9 + 5 = 14 bytes, while video, with its own flag, still reserves 9 + 10 + 3 = 22.
    EXPECT_EQ(layer.nextPesHeaderSize(kStreamAudio, VideoHeader::PtsOnly), 14);
    EXPECT_EQ(layer.nextPesHeaderSize(kStreamVideo, VideoHeader::PtsDts), 22);
}

TEST(Padding, FillsThePackAndDoesNothingWhenFull)
{
    PackLayer layer;
    uint8_t buffer[kPackSize];
    BitWriter bits;
    bits.init(buffer, sizeof buffer);
    bits.fill(0x11, kPackSize - 7);
    layer.writePadding(bits);
    EXPECT_EQ(Slice(buffer, kPackSize - 7, 7), (Bytes{0x00, 0x00, 0x01, 0xBE, 0x00, 0x01, 0xFF}));
    EXPECT_EQ(bits.bytePosition(), size_t(kPackSize));
    layer.writePadding(bits);
    EXPECT_EQ(bits.bytePosition(), size_t(kPackSize));
}

TEST(Padding, GapsTooSmallForAPacketAreZeroFilled)
{
    // The padding stops short of the limit, as in the end pack: the byte
    // after it stays.
    struct Case {
        size_t gap;
        const char* bytes;
    } cases[] = {
        {0, ""}, {1, "00"}, {5, "0000000000"}, {6, "000001be0000"}, {8, "000001be0002ffff"},
    };
    for (const Case& c : cases) {
        uint8_t buffer[32];
        std::memset(buffer, 0xAA, sizeof buffer);
        BitWriter bits;
        // Left uncleared so that the 0xAA after the gap reveals a write that goes too far.
        bits.initUncleared(buffer, sizeof buffer);
        bits.fill(0x11, 10);
        // The second argument is an end position, not a count. A gap of 8 gives a 6-byte header
        // and 2 data bytes, a gap of 6 a packet of length 0.
        WritePadding(bits, 10 + c.gap);
        EXPECT_EQ(Slice(buffer, 10, c.gap), FromHex(c.bytes)) << c.gap;
        EXPECT_EQ(bits.bytePosition(), 10 + c.gap) << c.gap;
        EXPECT_EQ(buffer[10 + c.gap], 0xAA) << c.gap;
    }
}

TEST(NavigationPack, FillsA2048BytePackExactly)
{
    for (int packSize : {kPackSize, kSvcdPackSize}) {
        PackLayer layer;
        layer.vob = true;
        layer.packSize = packSize;
        std::vector<uint8_t> pack(static_cast<size_t>(packSize), 0xAA);
        // The layout adds up to 2048: 14 bytes of pack header, 24 of system header, then 6 + 980
        // up to offset 1024 and 6 + 1018 after it. With the larger pack size the packets stay the
        // same and zeros follow.
        layer.buildNavigationPack(300 * 1000, pack.data());
        EXPECT_EQ(Slice(pack.data(), 0, 4), (Bytes{0x00, 0x00, 0x01, 0xBA}));
        EXPECT_EQ(Slice(pack.data(), 14, 6), (Bytes{0x00, 0x00, 0x01, 0xBB, 0x00, 0x12}));
        EXPECT_EQ(Slice(pack.data(), 38, 6), (Bytes{0x00, 0x00, 0x01, 0xBF, 0x03, 0xD4}));
        EXPECT_EQ(Slice(pack.data(), 1024, 6), (Bytes{0x00, 0x00, 0x01, 0xBF, 0x03, 0xFA}));
        for (size_t i = 44; i < 1024; ++i)
            ASSERT_EQ(pack[i], 0) << i;
        for (size_t i = 1030; i < pack.size(); ++i)
            ASSERT_EQ(pack[i], 0) << packSize << " at " << i;
    }
}

TEST(EndPack, PadsToTheEndCodeInTheLastFourBytes)
{
    PackLayer layer;
    uint8_t pack[kPackSize];
    layer.buildEndPack(27000301, pack);
    EXPECT_EQ(Slice(pack, 0, 4), (Bytes{0x00, 0x00, 0x01, 0xBA}));
    EXPECT_EQ(Slice(pack, 14, 4), (Bytes{0x00, 0x00, 0x01, 0xBE}));
    EXPECT_EQ(Field16(pack + 18), kPackSize - 14 - 6 - 4);
    EXPECT_EQ(pack[kPackSize - 5], 0xFF);
    EXPECT_EQ(Slice(pack, kPackSize - 4, 4), (Bytes{0x00, 0x00, 0x01, 0xB9}));
}

TEST(VideoPack, VobStuffingGoesIntoThePacksHeaderAndMovesTheData)
{
    PackLayer layer;
    layer.vob = true;
    layer.firstVideoPesWritten = true;
    CarryPack carry;
    // Without a timestamp the packet header is 9 bytes, so the fill reaches 9 + 2020 = 2029.
    // Stuffing by 5 makes it 2034, which with the 14-byte pack header fills 2048.
    layer.beginVideoPes(carry, VideoHeader::NoPts, 0, 0);
    std::vector<uint8_t> frame(2020, 0x42);
    PackLayer::appendVideoData(carry, frame.data(), 1000);
    PackLayer::appendVideoData(carry, frame.data(), 1020); // a second frame extends the same packet
    EXPECT_EQ(carry.fill, 2029);
    // Stuffing lengthens the header in place and shifts the data already appended, here from pack
    // offset 23 to 28.
    PackLayer::stuffVideoPes(carry, 5);
    EXPECT_EQ(carry.fill, 2034);

    uint8_t pack[kPackSize];
    layer.buildVideoPack(carry, 0, pack);
    EXPECT_EQ(Slice(pack, 14, 14),
              (Bytes{0x00, 0x00, 0x01, 0xE0, 0x07, 0xEC, 0x81, 0x00, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Field16(pack + 18) + 20, kPackSize);
    EXPECT_EQ(pack[28], 0x42);
    EXPECT_EQ(pack[kPackSize - 1], 0x42);
    EXPECT_EQ(carry.fill, 0);
    EXPECT_EQ(carry.headerPosition, -1);
}

TEST(VideoPack, PartlyFilledPackEndsWithAPadPacket)
{
    PackLayer layer;
    CarryPack carry;
    uint32_t pts = 3003, dts = 0;
    layer.beginVideoPes(carry, VideoHeader::PtsDts, pts, dts);
    uint8_t bytes[100] = {};
    PackLayer::appendVideoData(carry, bytes, sizeof bytes);
    uint8_t pack[kPackSize];
    layer.buildVideoPack(carry, 27000000, pack);
    // The first video packet has a 22-byte header, so the pad starts at 136. Its DTS of 0 is still
    // written, because PtsDts decides that and not the value.
    int padAt = 14 + 22 + 100;
    EXPECT_EQ(Slice(pack, static_cast<size_t>(padAt), 4), (Bytes{0x00, 0x00, 0x01, 0xBE}));
    EXPECT_EQ(Field16(pack + padAt + 4), kPackSize - padAt - 6);
    EXPECT_EQ(Field16(pack + 18), 100 + 16);
}

namespace {

struct AudioCase {
    AudioCoding codingType;
    int fill;
    bool firstWritten;
    int stuffing; // expected stuffing bytes in the PES header
    int padLength; // expected pad packet data bytes, -1 for none
};

} // namespace

TEST(AudioPack, SixFreeBytesBecomeStuffingSevenAPadPacket)
{
    // After the first audio packet Layer II has 2048 - 14 - 14 = 2020 bytes of room and AC-3 four
    // fewer for its substream header; the first packet loses 3 more to the extension. At 2014 the
    // 6 free bytes go into the header as stuffing; at 2013 the 7 free bytes become a pad packet of
    // 6 + 1.
    const AudioCase cases[] = {
        {kLayerII, 2020, true, 0, -1},
        {kLayerII, 2014, true, 6, -1},
        {kLayerII, 2013, true, 0, 1},
        {kLayerII, 2011, false, 6, -1},
        {kAc3, 2016, true, 0, -1},
        {kAc3, 2010, true, 6, -1},
        {kAc3, 2009, true, 0, 1},
        {kAc3, 1000, true, 0, 1010},
    };
    for (const AudioCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "coding " << c.codingType << " fill " << c.fill);
        PackLayer layer;
        layer.firstAudioPesWritten = c.firstWritten;
        CarryPack carry;
        carry.codingType = c.codingType;
        std::memset(carry.data, 0x55, static_cast<size_t>(c.fill));
        carry.fill = c.fill;
        uint8_t pack[kPackSize];
        uint32_t pts = 24024;
        layer.buildAudioPack(carry, 0, &pts, pack);
        EXPECT_EQ(pack[17], c.codingType == kAc3 ? 0xBD : 0xC0);
        int dataLength = pack[22];
        int extension = c.firstWritten ? 0 : 3;
        EXPECT_EQ(dataLength, 5 + extension + c.stuffing);
        int substream = c.codingType == kAc3 ? 4 : 0;
        EXPECT_EQ(Field16(pack + 18), 3 + dataLength + substream + c.fill);
        for (int i = 0; i < c.stuffing; ++i)
            EXPECT_EQ(pack[23 + 5 + extension + i], 0xFF);
        int end = 14 + 9 + dataLength + substream + c.fill;
        if (c.padLength < 0) {
            EXPECT_EQ(end, kPackSize);
        } else {
            EXPECT_EQ(Slice(pack, static_cast<size_t>(end), 4), (Bytes{0x00, 0x00, 0x01, 0xBE}));
            EXPECT_EQ(Field16(pack + end + 4), c.padLength);
        }
        EXPECT_EQ(carry.codingType, c.codingType); // kept across the reset
        EXPECT_EQ(carry.fill, 0);
    }
}

TEST(AudioPack, Ac3SubstreamHeaderCountsFrameStarts)
{
    // The header is 0x80, the number of 0B 77 pairs and a 16-bit position of the first pair,
    // counted from 1. With pairs at offsets 1 and 3 it reads 80 02 00 02; position 0 means that no
    // pair was found.
    struct Case {
        Bytes data;
        Bytes header;
    } cases[] = {
        {{0x01, 0x02, 0x03}, {0x80, 0x00, 0x00, 0x00}},
        {{0x0B, 0x77, 0x03}, {0x80, 0x01, 0x00, 0x01}},
        {{0x00, 0x0B, 0x77, 0x0B, 0x77}, {0x80, 0x02, 0x00, 0x02}},
        {{0x00, 0x00, 0x0B}, {0x80, 0x00, 0x00, 0x00}}, // a sync byte cut at the end does not count
    };
    for (const Case& c : cases) {
        PackLayer layer;
        layer.firstAudioPesWritten = true;
        CarryPack carry;
        carry.codingType = kAc3;
        std::memcpy(carry.data, c.data.data(), c.data.size());
        carry.fill = static_cast<int>(c.data.size());
        uint8_t pack[kPackSize];
        layer.buildAudioPack(carry, 0, nullptr, pack);
        EXPECT_EQ(pack[22], 0); // no PTS
        EXPECT_EQ(Slice(pack, 23, 4), c.header);
        EXPECT_EQ(Slice(pack, 27, c.data.size()), c.data);
    }

    // A pointer past 255 is written high byte first.
    PackLayer layer;
    layer.firstAudioPesWritten = true;
    CarryPack carry;
    carry.codingType = kAc3;
    carry.data[300] = 0x0B;
    carry.data[301] = 0x77;
    carry.fill = 400;
    uint8_t pack[kPackSize];
    uint32_t pts = 0;
    layer.buildAudioPack(carry, 0, &pts, pack);
    // The pair at offset 300 gives position 301, or 0x012D. With a PTS the substream header starts
    // 5 bytes later than above, at 28.
    EXPECT_EQ(Slice(pack, 28, 4), (Bytes{0x80, 0x01, 0x01, 0x2D}));
}

TEST(AudioRoom, DependsOnCodingAndTheFirstPack)
{
    PackLayer layer;
    // 2048 - 14 - 17 = 2017, since the first audio header carries the 3-byte extension. Once it is
    // written the header is 14 bytes, and the larger pack gives 2324 - 14 - 14 = 2296.
    EXPECT_EQ(layer.audioRoom(kLayerII), 2017);
    EXPECT_EQ(layer.audioRoom(kAc3), 2013);
    layer.firstAudioPesWritten = true;
    layer.packSize = kSvcdPackSize;
    EXPECT_EQ(layer.audioRoom(kLayerII), 2296);
    EXPECT_EQ(layer.audioRoom(kAc3), 2292);
}
