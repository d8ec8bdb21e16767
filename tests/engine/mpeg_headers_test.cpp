// Bit reader, start-code searches and MPEG field extractors, including cut
// short buffers (which must read as absent, never outside the buffer).
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Engine.h"
#include "engine/mpeg/BitReader.h"
#include "engine/mpeg/MpegHeaders.h"

using namespace vexlin;
using Bytes = std::vector<uint8_t>;

namespace {

// A PES header with the 33-bit `pts` in the 5-byte PTS field.
Bytes PesHeader(uint8_t streamId, int ptsDtsFlags, uint64_t pts)
{
    // Nine fixed bytes come before the PTS field: start code, stream id, a length of 0x0020, 0x80,
    // the two PTS/DTS flag bits at the top of byte 7, and the count 5 of header bytes still to
    // come. With the five PTS bytes the header is 14 bytes long, which is the length the PesPts
    // tests pass. Flags 2 give 0x80 in byte 7, flags 3 give 0xC0.
    Bytes b = {0, 0, 1, streamId, 0x00, 0x20, 0x80, static_cast<uint8_t>(ptsDtsFlags << 6), 5};
    // The top four bits of the first PTS byte repeat the flags: 0010 for a PTS alone, 0011 when a
    // DTS is announced. No DTS bytes are added for flags 3, so the header stays 14 bytes either
    // way.
    uint8_t prefix = ptsDtsFlags == 3 ? 0x30 : 0x20;
    // The 33 bits are split 3, 15 and 15, each group closed by a marker bit of 1. For 0x1DEADBEEF
    // the top three bits are 7, so with flags 2 this byte is 0x20 | 7 << 1 | 1 = 0x2F.
    b.push_back(static_cast<uint8_t>(prefix | (((pts >> 30) & 7) << 1) | 1));
    // The cast drops everything above bit 29, leaving bits 29..22; the next byte carries 21..15
    // above its marker bit.
    b.push_back(static_cast<uint8_t>(pts >> 22));
    b.push_back(static_cast<uint8_t>((((pts >> 15) & 0x7F) << 1) | 1));
    b.push_back(static_cast<uint8_t>(pts >> 7));
    b.push_back(static_cast<uint8_t>(((pts & 0x7F) << 1) | 1));
    return b;
}

// A picture header (temporal reference, coding type) and, optionally, a
// picture coding extension with the given field flags.
Bytes Picture(int temporalReference, int codingType)
{
    // The ten-bit temporal reference straddles two bytes. For Picture(0x2AB, 2), byte 4 is 0xAA;
    // the remaining two bits, 11, and the coding type 2 make byte 5 0xC0 | 0x10 = 0xD0.
    return {0, 0, 1, 0, static_cast<uint8_t>(temporalReference >> 2),
            static_cast<uint8_t>(((temporalReference & 3) << 6) | (codingType << 3)), 0xFF, 0xF8};
}

// Builds the ten-byte extension that ReadPictureCodingExtension and RepeatFirstField parse.
// Arguments must be 0 or 1, since they are shifted into place without a mask.
Bytes CodingExtension(int topFieldFirst, int repeatFirstField, int progressiveFrame)
{
    // 8 (id) + four f_codes, then dc precision 0, picture structure 3.
    uint8_t flags = static_cast<uint8_t>(topFieldFirst << 7 | 1 << 6 /* frame_pred_frame_dct */ |
                                         repeatFirstField << 1 | 1 /* chroma_420_type */);
    // Byte 7 holds the field flags and the top bit of byte 8 is the progressive flag, so a buffer
    // that lacks the last three bytes has neither. With both field arguments set, byte 7 is 0x80 |
    // 0x40 | 0x02 | 0x01 = 0xC3.
    return {0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, flags, static_cast<uint8_t>(progressiveFrame << 7), 0x80};
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// After the start code come two 12-bit sizes, 0x2D0 = 720 and 0x1E0 = 480, packed into three
// bytes. Byte 7, 0x24, holds aspect ratio 2 and frame rate code 4, so any cut to seven bytes loses
// both.
const Bytes kSequence = {0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0xFF, 0xFF, 0xE0, 0x18};
// A zero time code; the 0x08 is the marker bit that sits between minutes and seconds.
const Bytes kGop = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00};

// Several tests raise the engine's verbosity, which is shared state, so it is reset on both sides
// of each test. Without that, extra text could turn up in a later test's recorder.
class MpegHeaders : public ::testing::Test {
protected:
    void SetUp() override { ResetEngine(); }
    void TearDown() override { ResetEngine(); }
};

} // namespace

TEST_F(MpegHeaders, BitReaderReadsMsbFirstAndZerosPastTheEnd)
{
    // In binary this is 1010 0101 0011 1100; the reads below take 3, 9 and 4 bits, exactly the
    // sixteen available.
    const uint8_t bytes[] = {0xA5, 0x3C};
    BitReader bits(bytes, sizeof bytes);
    EXPECT_EQ(bits.ReadBits(3), 5u);  // 101
    // These nine bits cross the byte boundary: the last five of 0xA5, then the first four of 0x3C.
    EXPECT_EQ(bits.ReadBits(9), 0x53u); // 0 0101 0011
    EXPECT_FALSE(bits.overrun());
    // Using up the last bit is not an overrun. The flag goes up when a read asks for a bit beyond
    // it, as the next eight-bit read does.
    EXPECT_EQ(bits.ReadBits(4), 0xCu);
    EXPECT_FALSE(bits.overrun());
    EXPECT_EQ(bits.ReadBits(8), 0u);
    EXPECT_TRUE(bits.overrun());

    BitReader wide(bytes, sizeof bytes);
    // A read that is partly inside keeps its real bits at the top and fills the missing low
    // sixteen with zeros, so the value alone does not reveal the cut; overrun() does.
    EXPECT_EQ(wide.ReadBits(32), 0xA53C0000u);
    EXPECT_TRUE(wide.overrun());

    BitReader skipping(bytes, sizeof bytes);
    skipping.Skip(16);
    EXPECT_FALSE(skipping.overrun());
    // Skipping follows the same rule as reading: landing on the end is fine, one bit more sets the
    // flag.
    skipping.Skip(1);
    EXPECT_TRUE(skipping.overrun());
    EXPECT_EQ(BigEndianValue(bytes, 2), 0xA53Cu);
}

TEST_F(MpegHeaders, StartCodeSearches)
{
    // Three start codes overlap nothing and sit at 1 (video PES), 5 (sequence) and 9 (picture).
    // The leading 0xAA makes a search that assumes offset 0 fail.
    Bytes buffer = {0xAA, 0, 0, 1, 0xE0, 0, 0, 1, 0xB3, 0, 0, 1, 0};
    int limit = static_cast<int>(buffer.size());
    EXPECT_EQ(FindVideoPes(buffer.data(), limit), 1);
    // The nearer of the two kinds wins, so the sequence code at 5 is reported although a picture
    // follows at 9.
    EXPECT_EQ(FindPictureOrSequence(buffer.data(), limit), 5);
    EXPECT_EQ(FindPictureStart(buffer.data(), limit), 9);
    EXPECT_EQ(FindPictureStart(buffer.data(), limit - 1), -1); // the code's last byte is outside
    // Four bytes end just after the prefix 00 00 01, so the id at index 4 may not be looked at and
    // the code counts as absent.
    EXPECT_EQ(FindVideoPes(buffer.data(), 4), -1);
    EXPECT_EQ(FindVideoPes(buffer.data(), 0), -1);
}

TEST_F(MpegHeaders, FindAudioPesLooksOnlyAtTheFirstFivePositions)
{
    // Positions 0 to 4 must be found, 5 and 6 must not. Both accepted ids are tried at each one:
    // 0xC0 for MPEG audio and 0xBD for private stream 1, which carries AC-3.
    for (int at = 0; at <= 6; ++at) {
        for (uint8_t id : {uint8_t{0xC0}, uint8_t{0xBD}}) {
            Bytes buffer(16, 0xAA);
            buffer[at] = 0;
            buffer[at + 1] = 0;
            buffer[at + 2] = 1;
            buffer[at + 3] = id;
            EXPECT_EQ(FindAudioPes(buffer.data(), 16), at <= 4 ? at : -1) << at;
        }
    }
    // A whole prefix whose id byte is missing must not match.
    const uint8_t cut[] = {0, 0, 1};
    EXPECT_EQ(FindAudioPes(cut, 3), -1);
}

TEST_F(MpegHeaders, PesPtsCases)
{
    EXPECT_EQ(PesPts(PesHeader(0xE0, 2, 123456789).data(), 14), 123456789u);
    EXPECT_EQ(PesPts(PesHeader(0xC0, 3, 0x0FFFFFFFFull).data(), 14), 0xFFFFFFFFu);
    // The result has 32 bits, so 0x1ABCDEF01 loses its top bit and comes back as 0xABCDEF01.
    EXPECT_EQ(PesPts(PesHeader(0xBD, 2, 0x1ABCDEF01ull).data(), 14), 0xABCDEF01u);
    // Bit 32 alone is lost.
    EXPECT_EQ(PesPts(PesHeader(0xE0, 2, 0x100000000ull).data(), 14), 0u);
    // No PTS (flags 0) and the forbidden flags 1.
    EXPECT_EQ(PesPts(PesHeader(0xE0, 0, 5000).data(), 14), 0u);
    // The five PTS bytes are present here too; the flags alone decide that they are not read.
    EXPECT_EQ(PesPts(PesHeader(0xE0, 1, 5000).data(), 14), 0u);
    // Padding.
    EXPECT_EQ(PesPts(PesHeader(0xBE, 2, 5000).data(), 14), 1u);
    {
        // The block ends the recorder's life before the remaining cases run.
        MessageRecorder recorder;
        EXPECT_EQ(PesPts(PesHeader(0xBF, 2, 5000).data(), 14), 0u);
        EXPECT_EQ(recorder.text(), "Unknown PES packet. Fix it dear brewer...\n\ttype = 0xBF\n");
    }
    // A header cut short in its PTS field reads as having none.
    Bytes header = PesHeader(0xE0, 2, 123456789);
    // Runs through lengths 0 to 13, one short of the whole header. At length 0 data() may be null,
    // so the length has to be checked before any byte is read.
    for (size_t length = 0; length < header.size(); ++length) {
        Bytes cut(header.begin(), header.begin() + static_cast<long>(length));
        EXPECT_EQ(PesPts(cut.data(), cut.size()), 0u) << length;
    }
}

TEST_F(MpegHeaders, PesPtsVerboseTexts)
{
    engine().verbosity = 3;
    MessageRecorder recorder;
    // The three groups get the different values 1, 2 and 3, so a mix-up between them would show in
    // the text. Together they are 0x40000000 + 0x10000 + 3 = 0x40010003.
    PesPts(PesHeader(0xE0, 2, (1ull << 30) | (2 << 15) | 3).data(), 14);
    EXPECT_EQ(recorder.text(), "\tPTS [32..30] =\t\t\t\t0x   1 (1)\n\tPTS [29..15] =\t\t\t\t0x   2 (2)\n"
                               "\tPTS [14..0] =\t\t\t\t0x   3 (3)\n\tsysClock =\t\t0x40010003 (1073807363)\n");
    recorder.clear();
    // Flags 3 take a different print path: three tabs in place of four on the group lines, and the
    // total is labelled ptsClock instead of sysClock.
    PesPts(PesHeader(0xE0, 3, 7).data(), 14);
    EXPECT_EQ(recorder.text(), "\tPTS [32..30] =\t\t\t0x   0 (0)\n\tPTS [29..15] =\t\t\t0x   0 (0)\n"
                               "\tPTS [14..0] =\t\t\t0x   7 (7)\n\tptsClock =\t\t\t0x7 (7)\n");
}

TEST_F(MpegHeaders, DTivoAudioPts)
{
    // 00 00 01 C0, length, 2 further header bytes, PTS field at byte 6.
    Bytes pes = PesHeader(0xC0, 2, 0x1DEADBEEFull);
    // Bytes 9 to 13 of the ordinary header are moved to 6 to 10, so the shortest complete input is
    // 11 bytes. With 10, the last PTS byte is missing and the result is 0.
    Bytes dtivo = {0, 0, 1, 0xC0, 0x07, 0xEC, pes[9], pes[10], pes[11], pes[12], pes[13]};
    EXPECT_EQ(DTivoAudioPts(dtivo.data(), dtivo.size()), 0xDEADBEEFu);
    EXPECT_EQ(DTivoAudioPts(dtivo.data(), 10), 0u);
    engine().verbosity = 3;
    MessageRecorder recorder;
    DTivoAudioPts(dtivo.data(), dtivo.size());
    // The groups of 0x1DEADBEEF are 7, 0x3D5B and 0x3EEF. The full value is printed as a signed
    // 32-bit number, hence -559038737 for 0xDEADBEEF.
    EXPECT_EQ(recorder.text(), "[1 - 7 : 3d5b : 3eef] = Full: -559038737\n");
}

TEST_F(MpegHeaders, PesHeaderLengthBounds)
{
    Bytes pes = PesHeader(0xE0, 2, 1);
    // The length is nine fixed bytes plus the 5 stored in byte 8, which makes 14.
    EXPECT_EQ(PesHeaderLength(pes.data(), static_cast<int>(pes.size())), 14);
    // Byte 8 is readable here, but the 14 bytes it leads to do not fit into 9, so the header is
    // refused.
    EXPECT_EQ(PesHeaderLength(pes.data(), 9), 0);
    EXPECT_EQ(PesHeaderLength(pes.data(), 8), 0); // the length byte is cut off

    // The first prefix decides: a sequence header in front hides a PES header.
    Bytes sequenceFirst = Concat({kSequence, pes});
    EXPECT_EQ(PesHeaderLength(sequenceFirst.data(), static_cast<int>(sequenceFirst.size())), 0);

    // A prefix at position 255 is found, one at 256 is not.
    for (int at : {255, 256}) {
        // The 0xFF filler cannot form part of a prefix, so the first one found is exactly at `at`.
        Bytes buffer(at, 0xFF);
        buffer.insert(buffer.end(), pes.begin(), pes.end());
        EXPECT_EQ(PesHeaderLength(buffer.data(), static_cast<int>(buffer.size())), at == 255 ? 14 : 0);
    }
    // A short buffer with no prefix: the search stops at its end (ASan
    // builds catch a read beyond it).
    Bytes shortBuffer(20, 0xFF);
    EXPECT_EQ(PesHeaderLength(shortBuffer.data(), 20), 0);
    // The prefix is at 7, so its length byte would be at 15 while the buffer ends after 11 bytes.
    Bytes tail = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0xE0};
    EXPECT_EQ(PesHeaderLength(tail.data(), static_cast<int>(tail.size())), 0);
}

TEST_F(MpegHeaders, PictureFields)
{
    // The parts are 12, 8, 8 and 10 bytes long, so the picture header starts at 20 and the
    // extension at 28 of 38. The extractors get the whole frame and must find their own header in
    // it.
    Bytes frame = Concat({kSequence, kGop, Picture(0x2AB, 2), CodingExtension(1, 1, 0)});
    int limit = static_cast<int>(frame.size());
    EXPECT_EQ(PictureCodingType(frame.data(), limit), 2);
    EXPECT_EQ(TemporalReference(frame.data(), limit), 0x2AB);
    EXPECT_EQ(FrameRateCode(frame.data(), limit), 4);
    SequenceSize size;
    // An assertion that stops the test, because the fields read next mean nothing if parsing
    // failed.
    ASSERT_TRUE(ReadSequenceSize(kSequence.data(), kSequence.size(), size));
    EXPECT_EQ(size.horizontal, 720);
    EXPECT_EQ(size.vertical, 480);
    EXPECT_EQ(size.aspectRatio, 2);

    PictureCodingExtension extension;
    // The return value is repeat_first_field itself, 1 or 0, with -1 for no readable extension;
    // the other two flags come back through the struct.
    EXPECT_EQ(ReadPictureCodingExtension(frame.data(), limit, extension), 1);
    EXPECT_EQ(extension.topFieldFirst, 1);
    EXPECT_EQ(extension.progressiveFrame, 0);
    Bytes progressive = CodingExtension(0, 0, 1);
    EXPECT_EQ(RepeatFirstField(progressive.data(), progressive.size()), 0);
    // RepeatFirstField is given a pointer to the extension itself, here the last ten bytes of the
    // frame.
    EXPECT_EQ(RepeatFirstField(frame.data() + limit - 10, 10), 1);
    Bytes other = Concat({Picture(0, 3), CodingExtension(0, 0, 1)});
    // The struct still holds 1 and 0 from the frame above, so the swapped values below show that
    // both fields are written again.
    EXPECT_EQ(ReadPictureCodingExtension(other.data(), static_cast<int>(other.size()), extension), 0);
    EXPECT_EQ(extension.topFieldFirst, 0);
    EXPECT_EQ(extension.progressiveFrame, 1);

    // Only a sequence and GOP header: no picture.
    Bytes headersOnly = Concat({kSequence, kGop});
    EXPECT_EQ(PictureCodingType(headersOnly.data(), static_cast<int>(headersOnly.size())), 0);
    // Absence is -1 here because 0 is a valid temporal reference. PictureCodingType can use 0,
    // which is no valid coding type.
    EXPECT_EQ(TemporalReference(headersOnly.data(), static_cast<int>(headersOnly.size())), -1);
    EXPECT_EQ(ReadPictureCodingExtension(headersOnly.data(), static_cast<int>(headersOnly.size()), extension), -1);
    // Cut short: the extension's flags are outside the buffer.
    EXPECT_EQ(ReadPictureCodingExtension(frame.data(), limit - 3, extension), -1);
    EXPECT_EQ(FrameRateCode(kSequence.data(), 7), -1);
    EXPECT_FALSE(ReadSequenceSize(kSequence.data(), 7, size));

    engine().verbosity = 2;
    MessageRecorder recorder;
    PictureCodingType(frame.data(), limit);
    PictureCodingType(other.data(), static_cast<int>(other.size()));
    // Each call adds one letter without a line break: P for coding type 2, then B for 3.
    EXPECT_EQ(recorder.text(), "PB");
}

TEST_F(MpegHeaders, IsRealPack)
{
    // A pack header is 14 bytes, and the low three bits of the last one count the stuffing bytes
    // after it. 0xF8 means none, so the next start code is expected at offset 14.
    Bytes pack = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8};
    Bytes followedBySystem = Concat({pack, {0, 0, 1, 0xBB}});
    Bytes followedByZeros = Concat({pack, {0, 0, 0, 1}});
    EXPECT_TRUE(IsRealPack(followedBySystem.data(), 0, followedBySystem.size()));
    {
        engine().verbosity = 2;
        MessageRecorder recorder;
        EXPECT_FALSE(IsRealPack(followedByZeros.data(), 0, followedByZeros.size()));
        EXPECT_EQ(recorder.text(), "ACK: Got 0x1 following the PACK. Not a real PACK...\n");
    }
    // Seventeen bytes cut off the last byte of the following start code, so the pack cannot be
    // confirmed.
    EXPECT_FALSE(IsRealPack(followedBySystem.data(), 0, 17));
    // At an offset, and with stuffing bytes that run past the end.
    Bytes atOffset = Concat({{0xAA, 0xAA}, followedBySystem});
    EXPECT_TRUE(IsRealPack(atOffset.data(), 2, atOffset.size()));
    Bytes stuffed = followedBySystem;
    // The next code is now looked for at 14 + 3 = 17, and four bytes from there do not fit into
    // the 18 available.
    stuffed[13] = 0xFB; // three stuffing bytes
    EXPECT_FALSE(IsRealPack(stuffed.data(), 0, stuffed.size()));
    // The same three stuffing bytes, this time present, put the next code at 17 to 20, exactly the
    // end of the buffer. A video PES code is accepted after a pack just as a system header is.
    Bytes stuffedWhole = Concat({pack, {0xFF, 0xFF, 0xFF, 0, 0, 1, 0xE0}});
    stuffedWhole[13] = 0xFB;
    EXPECT_TRUE(IsRealPack(stuffedWhole.data(), 0, stuffedWhole.size()));
}

TEST_F(MpegHeaders, HeaderPrinters)
{
    MessageRecorder recorder;
    PrintSequenceHeader(kSequence.data(), kSequence.size());
    EXPECT_EQ(recorder.text(), "\n\tSequence Code = 0x1B3\n\tHorz size = 0x2D0 (720)\n\tVert size = 0x1E0 (480)\n"
                               "\tAspect Ratio = 0x2 == 4:3\n\tFrame Rate = 0x4 == 29.97\n");
    recorder.clear();
    // 0x84 is 1 00001 00: drop flag, hour 1, top of the minutes. 0x28 is 0010 1 000: minutes 2,
    // marker, top of the seconds. 0x61 is 011 00001: seconds 3 and the upper five bits of picture
    // number 2, whose last bit opens the final byte.
    const Bytes gop = {0, 0, 1, 0xB8, 0x84, 0x28, 0x61, 0x00}; // drop 1, 01:02:03, picture 2
    PrintGopHeader(gop.data(), gop.size());
    EXPECT_EQ(recorder.text(), "GOP Code = 0x1B8\nDrop Frame Flag = 0x1 (1)\nHours = 0x1 (1)\nMinutes = 0x2 (2)\n"
                               "Seconds = 0x3 (3)\nPictures = 0x2 (2)\nClosed_GOP = 0x0 (0)\nBroken Link = 0x0 (0)\n");
    recorder.clear();
    Bytes picture = Picture(5, 1);
    PrintPictureHeader(picture.data(), picture.size());
    EXPECT_EQ(recorder.text(), "\t\t\t\t\t\tTemporal Reference = 0x5 (5)\n"
                               "\t\t\t\t\t\tPicture Coding Type = 0x1 (1) I\n");
    // Cut-short headers print nothing.
    recorder.clear();
    PrintSequenceHeader(kSequence.data(), 7);
    PrintGopHeader(gop.data(), 7);
    // Five bytes hold just the upper eight bits of the temporal reference, so nothing can be
    // printed from them.
    PrintPictureHeader(picture.data(), 5);
    EXPECT_EQ(recorder.text(), "");
}
