// Layer II and AC-3 frame lengths over their whole tables, and durations.
#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/mpeg/AudioHeaders.h"

using namespace vexlin;

namespace {

// Header bytes are built from table indexes, and the parsers' frame lengths, bit rates and sample
// rates are compared with values the tests work out for themselves. The two Make helpers place the
// index fields in otherwise fixed bytes, so a loop can walk every index combination, reserved ones
// included. Fixed examples then repeat a few lengths as plain numbers, which guards against a
// mistake in the expected-value formulas. The verbose tests compare printed text and reset the
// shared engine state before and after, because verbosity lives there.
struct LayerIIHeader {
    uint8_t bytes[4];
};

// The third byte packs the bit-rate index, the frequency index and the padding bit: (10, 1, 0)
// gives 0xA4, and padding makes it 0xA6. The protection bit is inverted, so a header with a CRC
// has it clear (0xFC).
LayerIIHeader MakeLayerII(int bitRateIndex, int frequencyIndex, int padding, bool crc = true)
{
    return {{0xFF, static_cast<uint8_t>(crc ? 0xFC : 0xFD),
             static_cast<uint8_t>(bitRateIndex << 4 | frequencyIndex << 2 | padding << 1), 0x44}};
}

struct Ac3Header {
    uint8_t bytes[5];
};

// The last byte holds the rate code in its top two bits and the size code in the lower six, so (0,
// 30) gives 0x1E and (1, 32) gives 0x60.
Ac3Header MakeAc3(int rateCode, int sizeCode)
{
    return {{0x0B, 0x77, 0x12, 0x34, static_cast<uint8_t>(rateCode << 6 | sizeCode)}};
}

} // namespace

TEST(AudioHeaders, LayerIIWholeTable)
{
    const int kbits[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
    const int rates[4] = {44100, 48000, 32000, 0};
    for (int frequency = 0; frequency < 4; ++frequency) {
        for (int index = 0; index < 16; ++index) {
            for (int padding = 0; padding < 2; ++padding) {
                // Alternating the protection bit with the index shows that the length does not
                // depend on it.
                LayerIIHeader header = MakeLayerII(index, frequency, padding, index % 2 == 0);
                int bitRate = -1, sampleRate = -1;
                // The division truncates before padding is added: 224 kbit/s at 44100 Hz is 731.4,
                // so 731, or 732 with padding. A reserved frequency would divide by zero, so its
                // expected length is 0.
                unsigned expected = rates[frequency] ? kbits[index] * 144000 / rates[frequency] + padding : 0;
                EXPECT_EQ(LayerIIFrameLength(header.bytes, 4, &bitRate, &sampleRate), expected)
                    << index << " " << frequency << " " << padding;
                // Both outputs are written even when the length is 0, unlike in Ac3FrameLength,
                // which leaves them alone for a bad header.
                EXPECT_EQ(bitRate, kbits[index]);
                EXPECT_EQ(sampleRate, rates[frequency]);
                EXPECT_EQ(AudioFrameLength(kLayerII, header.bytes, 4), expected);
            }
        }
    }
    struct Example {
        int index, frequency, padding;
        unsigned length;
    } examples[] = {{10, 1, 0, 576}, {10, 1, 1, 577}, {11, 0, 0, 731}, {11, 0, 1, 732}, {0, 1, 1, 1}, {0, 1, 0, 0},
                    {14, 3, 1, 0}};
    for (const auto& e : examples) {
        LayerIIHeader header = MakeLayerII(e.index, e.frequency, e.padding);
        int bitRate = 0, sampleRate = 0;
        EXPECT_EQ(LayerIIFrameLength(header.bytes, 4, &bitRate, &sampleRate), e.length);
    }
    LayerIIHeader header = MakeLayerII(10, 1, 0);
    int bitRate = 0, sampleRate = 0;
    // One byte short of a header gives 0, although the three bytes present are valid.
    EXPECT_EQ(LayerIIFrameLength(header.bytes, 3, &bitRate, &sampleRate), 0u);
}

TEST(AudioHeaders, LayerIIVerboseForm)
{
    ResetEngine();
    engine().verbosity = 3;
    LayerIIHeader header = MakeLayerII(10, 1, 1);
    int bitRate = 0, sampleRate = 0;
    {
        MessageRecorder recorder;
        LayerIIFrameLength(header.bytes, 4, &bitRate, &sampleRate);
        EXPECT_EQ(recorder.text(), ""); // the quiet form
    }
    MessageRecorder recorder;
    EXPECT_EQ(LayerIIFrameLength(header.bytes, 4, &bitRate, &sampleRate, true), 577u);
    // The protection line shows the raw bit, so 0 here means that a CRC is present. The text is
    // matched literally, spelling and tabs included.
    EXPECT_TRUE(recorder.contains("Layer II audio Header:\n\tVersion\t\t== Mpeg-1 (1)\n\tLayer\t\t== 2\n"
                                  "\tError Protection== 0\n\tBit Rate idx\t== 10 ==> 192\n\tFreq\t\t== 1 ==> 48000\n"
                                  "\tPadding\t\t== 1\n\tExtrension\t== 0\n\tMode\t\t== 1\n\tMode Ext\t== 0\n"))
        << recorder.text();
    EXPECT_TRUE(recorder.contains("\tEmphasis\t== 0\nFrame Length = 577\n"));
    ResetEngine();
}

TEST(AudioHeaders, Ac3WholeTable)
{
    // ATSC A/52 frame sizes in words: 48, 44.1, 32 kHz, by bit-rate pair.
    const int kbits[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
    // At 44.1 kHz a frame is not a whole number of words, so each bit rate has two sizes one word
    // apart: 32 kbit/s needs 69.66 words, hence 69 and 70. The full size code indexes this table,
    // while kbits takes half of it.
    const int words44[38] = {69,  70,  87,  88,  104, 105, 121, 122, 139,  140,  174,  175,  208,
                             209, 243, 244, 278, 279, 348, 349, 417, 418,  487,  488,  557,  558,
                             696, 697, 835, 836, 975, 976, 1114, 1115, 1253, 1254, 1393, 1394};
    const int rates[3] = {48000, 44100, 32000};
    for (int rateCode = 0; rateCode < 4; ++rateCode) {
        for (int sizeCode = 0; sizeCode < 64; ++sizeCode) {
            Ac3Header header = MakeAc3(rateCode, sizeCode);
            int bitRate = -7, sampleRate = -7;
            unsigned length = Ac3FrameLength(header.bytes, 5, &bitRate, &sampleRate);
            // Nineteen bit rates with two codes each end at size code 37. For anything beyond, or
            // for rate code 3, the -7 markers must survive, which proves the outputs were not
            // touched.
            if (rateCode == 3 || sizeCode >= 38) {
                EXPECT_EQ(length, 0u) << rateCode << " " << sizeCode;
                EXPECT_EQ(bitRate, -7);
                EXPECT_EQ(sampleRate, -7);
                continue;
            }
            int kbit = kbits[sizeCode / 2];
            unsigned expected = 0;
            if (rateCode == 0)
                expected = 2 * (kbit * 2); // 48 kHz: 2 words per kbit/s
            else if (rateCode == 1)
                expected = 2 * words44[sizeCode];
            else
                expected = 2 * (kbit * 3);
            EXPECT_EQ(length, expected) << rateCode << " " << sizeCode;
            EXPECT_EQ(bitRate, kbit);
            EXPECT_EQ(sampleRate, rates[rateCode]);
            EXPECT_EQ(AudioFrameLength(kAc3, header.bytes, 5), expected);
        }
    }
    struct Example {
        int rateCode, sizeCode;
        unsigned length;
    } examples[] = {{0, 30, 1792} /* 448 kbit/s */, {1, 32, 2228} /* 512 kbit/s */, {1, 33, 2230}, {2, 36, 3840}};
    for (const auto& e : examples) {
        Ac3Header header = MakeAc3(e.rateCode, e.sizeCode);
        int bitRate = 0, sampleRate = 0;
        EXPECT_EQ(Ac3FrameLength(header.bytes, 5, &bitRate, &sampleRate), e.length);
    }
    Ac3Header header = MakeAc3(0, 30);
    EXPECT_EQ(AudioFrameLength(kAc3, header.bytes, 4), 0u);
    EXPECT_EQ(AudioFrameLength(kAudioUnknown, header.bytes, 5), 0u);
}

TEST(AudioHeaders, Ac3VerboseText)
{
    ResetEngine();
    engine().verbosity = 3;
    MessageRecorder recorder;
    Ac3Header header = MakeAc3(1, 32);
    int bitRate = 0, sampleRate = 0;
    Ac3FrameLength(header.bytes, 5, &bitRate, &sampleRate);
    // No extra argument is needed here: verbosity 3 alone makes Ac3FrameLength print. The whole
    // text is compared, so any added message fails the test.
    EXPECT_EQ(recorder.text(), "\nDolby Digital 5.1 audio Header:\n\tsample rate code\t== 44.1 (1)\n"
                               "\tframe size code\t\t== 0x20 32\n\tBit Rate\t\t\t== 512\n"
                               "Frame Length = 2228 && wordCount = 1114\n");
    ResetEngine();
}

TEST(AudioHeaders, DurationsAndNames)
{
    struct Case {
        int rate;
        uint32_t layerII, ac3;
    } cases[] = {{48000, 2160, 2880}, {44100, 2351, 3134}, {32000, 3240, 4320}};
    // Durations are in 90 kHz ticks, from 1152 samples per Layer II frame and 1536 per AC-3 frame.
    // At 44100 Hz, 1536 * 90000 / 44100 is 3134.69, which is cut to 3134.
    for (const auto& c : cases) {
        EXPECT_EQ(AudioFrameDuration(kLayerII, c.rate), c.layerII);
        EXPECT_EQ(AudioFrameDuration(kAc3, c.rate), c.ac3);
    }
    EXPECT_EQ(AudioFrameDuration(kLayerII, 0), 0u);
    EXPECT_STREQ(AudioCodingName(kLayerII), "MPEG Layer II");
    EXPECT_STREQ(AudioCodingName(kAc3), "Dolby Digital 5.1");
    EXPECT_STREQ(AudioCodingShortName(kLayerII), "LayerII");
    EXPECT_STREQ(AudioCodingShortName(kAc3), "Dolby51");
    EXPECT_STREQ(AudioCodingShortName(kAudioUnknown), "Unknown");
    const uint8_t sync[] = {0xFF, 0xFD, 0x0B, 0x77, 0xFF, 0xFB};
    EXPECT_TRUE(IsLayerIISync(sync, 2));
    EXPECT_FALSE(IsLayerIISync(sync, 1));
    // 0xFF 0xFB is a Layer III sync, so matching the leading set bits alone is not enough.
    EXPECT_FALSE(IsLayerIISync(sync + 4, 2));
    EXPECT_TRUE(IsAc3Sync(sync + 2, 2));
}
