// MPEG-1 Layer II and AC-3 (ATSC A/52) frame header decoding.
#include "engine/mpeg/AudioHeaders.h"

#include "engine/core/Engine.h"
#include "engine/mpeg/BitReader.h"

namespace vexlin {

namespace {

// In kbit/s, by the four-bit index in the header's third byte.
constexpr int kLayerIIBitRates[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
// The 0 marks the reserved index; LayerIIFrameLength tests for it before dividing.
constexpr int kLayerIISampleRates[4] = {44100, 48000, 32000, 0};

// ATSC A/52 frame-size codes: nominal bit rate (kbit/s) and the frame size
// in 16-bit words at 48, 44.1 and 32 kHz.
struct Ac3FrameSize {
    int bitRate;
    int words48;
    int words44;
    int words32;
};
// Two neighbouring codes share each bit rate and differ only at 44.1 kHz, by one word, because a
// frame there is not a whole number of words: 32 kbit/s needs about 69.7, so frames of 69 and 70
// words are mixed.
constexpr Ac3FrameSize kAc3FrameSizes[38] = {
    {32, 64, 69, 96},       {32, 64, 70, 96},       {40, 80, 87, 120},      {40, 80, 88, 120},
    {48, 96, 104, 144},     {48, 96, 105, 144},     {56, 112, 121, 168},    {56, 112, 122, 168},
    {64, 128, 139, 192},    {64, 128, 140, 192},    {80, 160, 174, 240},    {80, 160, 175, 240},
    {96, 192, 208, 288},    {96, 192, 209, 288},    {112, 224, 243, 336},   {112, 224, 244, 336},
    {128, 256, 278, 384},   {128, 256, 279, 384},   {160, 320, 348, 480},   {160, 320, 349, 480},
    {192, 384, 417, 576},   {192, 384, 418, 576},   {224, 448, 487, 672},   {224, 448, 488, 672},
    {256, 512, 557, 768},   {256, 512, 558, 768},   {320, 640, 696, 960},   {320, 640, 697, 960},
    {384, 768, 835, 1152},  {384, 768, 836, 1152},  {448, 896, 975, 1344},  {448, 896, 976, 1344},
    {512, 1024, 1114, 1536}, {512, 1024, 1115, 1536}, {576, 1152, 1253, 1728}, {576, 1152, 1254, 1728},
    {640, 1280, 1393, 1920}, {640, 1280, 1394, 1920},
};
constexpr int kAc3SampleRates[3] = {48000, 44100, 32000};
// One entry more than kAc3SampleRates: the header is printed before a reserved rate code is turned
// down, so code 3 needs a name here.
const char* const kAc3RateNames[4] = {"48", "44.1", "32", "Reserved"};

} // namespace

const char* AudioCodingName(AudioCoding coding)
{
    switch (coding) {
    case kLayerII: return "MPEG Layer II";
    // The name is fixed for the coding; the channel layout of the stream is not looked at.
    case kAc3: return "Dolby Digital 5.1";
    default: return "Unknown";
    }
}

const char* AudioCodingShortName(AudioCoding coding)
{
    switch (coding) {
    case kLayerII: return "LayerII";
    case kAc3: return "Dolby51";
    default: return "Unknown";
    }
}

// Neither the sync nor the layer bits are checked, so the caller must already have found the frame
// start. Once four bytes are there, both rates are written even if the result is 0, unlike in
// Ac3FrameLength.
unsigned LayerIIFrameLength(const uint8_t* header, size_t length, int* bitRate, int* sampleRate, bool verbose)
{
    if (length < 4)
        return 0;
    // The fields straight from the four header bytes (once per audio frame).
    int id = (header[1] >> 3) & 1;
    // The raw field, where 2 stands for Layer II; it is only printed, like the other fields that
    // take no part in the length.
    int layer = (header[1] >> 1) & 3;
    int protection = header[1] & 1;
    int bitRateIndex = header[2] >> 4;
    int frequencyIndex = (header[2] >> 2) & 3;
    int padding = (header[2] >> 1) & 1;
    int privateBit = header[2] & 1;
    int mode = header[3] >> 6;
    int modeExtension = (header[3] >> 4) & 3;
    int copyright = (header[3] >> 3) & 1;
    int original = (header[3] >> 2) & 1;
    int emphasis = header[3] & 3;

    int rate = kLayerIIBitRates[bitRateIndex];
    int frequency = kLayerIISampleRates[frequencyIndex];
    if (bitRate)
        *bitRate = rate;
    if (sampleRate)
        *sampleRate = frequency;
    unsigned frameLength = 0;
    // 1152 samples are 144 bytes per bit/s over Hz, times 1000 for kbit/s. At 192 kbit/s and 44100
    // Hz the division gives 626, and the padding bit makes it 627; at 48000 Hz it is exactly 576.
    if (frequency != 0)
        frameLength = static_cast<unsigned>(rate * 144000 / frequency + padding);

    if (verbose) {
        MsgAt(3, "Layer II audio Header:\n");
        MsgAt(3, "\tVersion\t\t== %s (%d)\n", id == 1 ? "Mpeg-1" : "Mpeg-2", id);
        MsgAt(3, "\tLayer\t\t== %d\n", layer);
        MsgAt(3, "\tError Protection== %d\n", protection);
        MsgAt(3, "\tBit Rate idx\t== %d ==> %d\n", bitRateIndex, rate);
        MsgAt(3, "\tFreq\t\t== %d ==> %d\n", frequencyIndex, frequency);
        MsgAt(3, "\tPadding\t\t== %d\n", padding);
        MsgAt(3, "\tExtrension\t== %d\n", privateBit);
        MsgAt(3, "\tMode\t\t== %d\n", mode);
        MsgAt(3, "\tMode Ext\t== %d\n", modeExtension);
        MsgAt(3, "\tCopyright\t== %d\n", copyright);
        MsgAt(3, "\tOriginal\t== %d\n", original);
        MsgAt(3, "\tEmphasis\t== %d\n", emphasis);
        MsgAt(3, "Frame Length = %d\n", static_cast<int>(frameLength));
    }
    return frameLength;
}

unsigned Ac3FrameLength(const uint8_t* header, size_t length, int* bitRate, int* sampleRate, bool verbose)
{
    // The two codes read below fill the fifth byte, so nothing shorter will do.
    if (length < 5)
        return 0;
    BitReader bits(header, length);
    bits.Skip(16 + 16); // sync word, CRC
    int rateCode = static_cast<int>(bits.ReadBits(2));
    int sizeCode = static_cast<int>(bits.ReadBits(6));

    int rate = 0;
    int words = 0;
    // Six bits reach 63 but the table ends at 37. A larger code, or rate code 3, leaves `words` at
    // 0 and so gives length 0.
    if (sizeCode < 38) {
        const Ac3FrameSize& entry = kAc3FrameSizes[sizeCode];
        rate = entry.bitRate;
        if (rateCode == 0)
            words = entry.words48;
        else if (rateCode == 1)
            words = entry.words44;
        else if (rateCode == 2)
            words = entry.words32;
    }
    // The table counts 16-bit words: size code 28 at 48 kHz is 768 words, 1536 bytes.
    unsigned frameLength = static_cast<unsigned>(2 * words);

    if (verbose) {
        MsgAt(3, "\nDolby Digital 5.1 audio Header:\n");
        MsgAt(3, "\tsample rate code\t== %s (%d)\n", kAc3RateNames[rateCode], rateCode);
        MsgAt(3, "\tframe size code\t\t== 0x%X %d\n", static_cast<unsigned>(sizeCode), sizeCode);
        MsgAt(3, "\tBit Rate\t\t\t== %d\n", rate);
        MsgAt(3, "Frame Length = %d && wordCount = %d\n", static_cast<int>(frameLength), words);
    }

    // A length other than 0 also proves that the rate code is 0 to 2, which keeps the index into
    // the three sample rates in range.
    if (frameLength != 0) {
        if (bitRate)
            *bitRate = rate;
        if (sampleRate)
            *sampleRate = kAc3SampleRates[rateCode];
    }
    return frameLength;
}

// The rates are dropped here; the callee's default for `verbose` applies, so an AC-3 header is
// printed at verbosity 3 and a Layer II one is not.
unsigned AudioFrameLength(AudioCoding audioType, const uint8_t* header, size_t length)
{
    int bitRate = 0;
    int sampleRate = 0;
    if (audioType == kLayerII)
        return LayerIIFrameLength(header, length, &bitRate, &sampleRate);
    if (audioType == kAc3)
        return Ac3FrameLength(header, length, &bitRate, &sampleRate);
    return 0;
}

uint32_t AudioFrameDuration(AudioCoding audioType, int sampleRate)
{
    if (sampleRate <= 0)
        return 0;
    // Samples per frame x 27 MHz, then back to 90 kHz ticks.
    int64_t rate = sampleRate;
    // The constant is 1152 x 27,000,000, too large for 32 bits. At 48000 Hz this gives 2160 ticks
    // (24 ms); at 44100 Hz the fraction is dropped, leaving 2351, so adding up many durations
    // drifts slightly.
    if (audioType == kLayerII)
        return static_cast<uint32_t>(31104000000LL / rate / 300);
    // 1536 x 27,000,000; at 48000 Hz a frame lasts 2880 ticks, 32 ms.
    if (audioType == kAc3)
        return static_cast<uint32_t>(41472000000LL / rate / 300);
    return 0;
}

} // namespace vexlin
