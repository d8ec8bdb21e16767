// Stream parameters from MPEG-2 sequence headers and Layer II / AC-3 frame
// headers.
#include "engine/avout/StreamParameters.h"

#include <numeric>
#include <utility>

#include "engine/mpeg/MpegHeaders.h"
#include "engine/mpeg/StartCode.h"

namespace vexlin {

namespace {

struct Rational {
    int num;
    int den;
};

// frame_rate_code 1 to 8.
constexpr Rational kFrameRates[] = {{24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                                    {30, 1},       {50, 1},       {60000, 1001}, {60, 1}};

// aspect_ratio_information 2 to 4 as display aspect ratios; 1 is square pixels.
Rational DisplayAspect(int code)
{
    switch (code) {
    case 2: return {4, 3};
    case 3: return {16, 9};
    case 4: return {221, 100};
    default: return {0, 0};
    }
}

} // namespace

bool ReadVideoParameters(const uint8_t* frame, size_t length, VideoParameters& parameters)
{
    if (!IsStartCodeAt(frame, length, 0, 0xB3))
        return false;
    SequenceSize size;
    if (!ReadSequenceSize(frame, length, size) || size.horizontal <= 0 || size.vertical <= 0)
        return false;
    VideoParameters read;
    read.width = size.horizontal;
    read.height = size.vertical;
    if (size.aspectRatio == 1) {
        read.pixelAspectNum = read.pixelAspectDen = 1;
    } else if (const Rational display = DisplayAspect(size.aspectRatio); display.num != 0) {
        int num = display.num * read.height;
        int den = display.den * read.width;
        const int common = std::gcd(num, den);
        read.pixelAspectNum = num / common;
        read.pixelAspectDen = den / common;
    }
    const int rateCode = FrameRateCode(frame, static_cast<int>(length));
    if (rateCode >= 1 && rateCode <= 8) {
        read.frameRateNum = kFrameRates[rateCode - 1].num;
        read.frameRateDen = kFrameRates[rateCode - 1].den;
    }
    PictureCodingExtension extension;
    if (ReadPictureCodingExtension(frame, static_cast<int>(length), extension) >= 0)
        read.fieldOrder = extension.progressiveFrame ? FieldOrder::kProgressive
                          : extension.topFieldFirst  ? FieldOrder::kTopFirst
                                                     : FieldOrder::kBottomFirst;
    // The sequence header and its extensions end at the GOP header or at
    // the picture header.
    size_t end = length;
    for (const uint8_t code : {uint8_t{0xB8}, uint8_t{0x00}}) {
        const int64_t at = FindStartCode(frame, length, 4, code);
        if (at > 0 && static_cast<size_t>(at) < end)
            end = static_cast<size_t>(at);
    }
    read.sequenceHeader.assign(frame, frame + end);
    parameters = std::move(read);
    return true;
}

namespace {

// AC-3 channels: acmod's full-bandwidth channels, and the LFE channel when
// lfeon is set (after the mix levels acmod calls for).
int Ac3Channels(const uint8_t* frame, size_t length)
{
    if (length < 8)
        return 0;
    static constexpr int kFullChannels[] = {2, 1, 2, 3, 3, 4, 4, 5};
    const uint32_t bits = (uint32_t{frame[6]} << 8) | frame[7];
    const int acmod = static_cast<int>(bits >> 13);
    int position = 3; // bits after acmod
    if ((acmod & 1) && acmod != 1)
        position += 2; // cmixlev
    if (acmod & 4)
        position += 2; // surmixlev
    if (acmod == 2)
        position += 2; // dsurmod
    const bool lfe = (bits >> (15 - position)) & 1;
    return kFullChannels[acmod] + (lfe ? 1 : 0);
}

} // namespace

bool ReadAudioParameters(const uint8_t* frame, size_t length, AudioParameters& parameters)
{
    AudioParameters read;
    read.coding = FrameCoding(frame, length);
    unsigned frameLength = 0;
    if (read.coding == kLayerII) {
        frameLength = LayerIIFrameLength(frame, length, &read.bitRate, &read.sampleRate);
        // Mode 3 is single channel.
        read.channels = length > 3 && (frame[3] >> 6) == 3 ? 1 : 2;
    } else if (read.coding == kAc3) {
        frameLength = Ac3FrameLength(frame, length, &read.bitRate, &read.sampleRate, false);
        read.channels = Ac3Channels(frame, length);
    }
    if (frameLength == 0 || read.sampleRate <= 0 || read.channels == 0)
        return false;
    read.bitRate *= 1000; // the headers' tables are in kbit/s
    read.frameDuration = AudioFrameDuration(read.coding, read.sampleRate);
    parameters = read;
    return true;
}

} // namespace vexlin
