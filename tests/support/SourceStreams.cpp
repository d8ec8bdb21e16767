// Cuts the source elementary streams of the recording builder into pictures
// and audio frames, with the display positions and frame durations that the
// time stamps of a recording are made from.
#include <cstdio>

#include "tests/support/TyBuilder.h"

namespace vexlin::test {

namespace {

// Also demands a fourth byte, so a caller may read s[i + 3] once this returns true.
bool IsStartCode(const std::vector<uint8_t>& s, size_t i) {
    return i + 3 < s.size() && s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1;
}

// Pictures per second as a fraction; num 0 marks a code without a rate.
struct FrameRate {
    int num, den;
};

// Codes 1 to 8 are the ones an MPEG video sequence header uses. Any other gives num 0, which
// ParseVideoSource turns into an error before a division can use it.
FrameRate RateOfCode(int code) {
    switch (code) {
    case 1: return {24000, 1001};
    case 2: return {24, 1};
    case 3: return {25, 1};
    case 4: return {30000, 1001};
    case 5: return {30, 1};
    case 6: return {50, 1};
    case 7: return {60000, 1001};
    case 8: return {60, 1};
    default: return {0, 1};
    }
}

// n * numerator / denominator, rounded to the nearest tick.
uint64_t ScaledTicks(int64_t n, uint64_t numerator, uint64_t denominator) {
    // A source that has not been parsed may still have no rate; its times are then 0 instead of a
    // division by zero.
    if (denominator == 0) {
        return 0;
    }
    // The product needs 128 bits: at 29.97 Hz the numerator is 90090000, so 64 bits would overflow
    // at about 2e11 pictures. n must not be negative, because the cast would turn it into a huge
    // count.
    unsigned __int128 value = (unsigned __int128)(uint64_t)n * numerator;
    return (uint64_t)((value + denominator / 2) / denominator);
}

} // namespace

// Counts from picture 0 each time instead of adding up rounded periods, so the error never grows.
// At 24000/1001 one picture is 3753.75 ticks: n = 1 gives 3754, n = 2 gives 7508 and n = 4 exactly
// 15015.
uint64_t VideoSource::ticksAt(int64_t n) const {
    return ScaledTicks(n, 90000ull * frameRateDen, (uint64_t)frameRateNum);
}

// Start of audio frame n on the 90 kHz clock: 1152 samples at 48000 Hz make 2160 ticks, 1536
// samples make 2880.
uint64_t AudioSource::ticksAt(int64_t n) const {
    return ScaledTicks(n, 90000ull * samplesPerFrame, (uint64_t)sampleRate);
}

// Replaces what `bytes` held. After a read error it keeps the part read so far, so callers must go
// by the result.
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    bytes->clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes->insert(bytes->end(), buffer, buffer + got);
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before the file is closed.
    bool failed = std::ferror(file);
    std::fclose(file);
    if (failed) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    return true;
}

// One pass over the start codes. A frame opens at the first header or picture code and closes at
// the next header or picture code once it has its picture, so headers go with the picture after
// them. Other codes, such as slices and extensions, stay inside the open frame.
bool ParseVideoSource(const std::vector<uint8_t>& s, VideoSource* source, std::string* error) {
    *source = VideoSource();
    std::vector<SourcePicture>& pictures = source->pictures;
    size_t frameStart = 0;
    bool open = false;       // a frame has begun (headers or picture)
    bool hasPicture = false; // ... and its picture start code has been met
    bool seenSequence = false;
    SourcePicture current;
    // -1 until the first GOP header; pictures met before it are put in GOP 0.
    int gop = -1;

    // Ends the frame before `end`. Headers without a picture are dropped, and the state is reset
    // either way, which also replaces the moved-from `current`.
    auto close = [&](size_t end) {
        if (open && hasPicture) {
            current.offset = frameStart;
            current.bytes.assign(s.begin() + frameStart, s.begin() + end);
            current.gop = gop < 0 ? 0 : gop;
            pictures.push_back(std::move(current));
        }
        current = SourcePicture();
        open = false;
        hasPicture = false;
    };

    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (!IsStartCode(s, i)) {
            continue;
        }
        uint8_t code = s[i + 3];
        if (code == 0xB3 || code == 0xB8) {
            // A header after a picture begins the next frame; one that follows another header
            // joins the frame already open.
            if (open && hasPicture) {
                close(i);
            }
            if (!seenSequence && code != 0xB3) {
                i += 3;
                continue; // nothing before the first sequence header is kept
            }
            if (!open) {
                open = true;
                frameStart = i;
            }
            if (code == 0xB3) {
                seenSequence = true;
                // Set only when the sequence header is the frame's very first code.
                // Timeline::videoRecords relies on this to split the headers off.
                if (frameStart == i) current.sequenceHeader = true;
                // Only the first sequence header sets the size. Width and height are 12 bits each:
                // bytes 2D 01 E0 give 720 and 480.
                if (i + 7 < s.size() && source->width == 0) {
                    source->width = (s[i + 4] << 4) | (s[i + 5] >> 4);
                    source->height = ((s[i + 5] & 0x0F) << 8) | s[i + 6];
                    source->frameRateCode = s[i + 7] & 0x0F;
                }
            } else {
                current.gopHeader = true;
                ++gop;
            }
        } else if (code == 0x00) {
            if (!seenSequence) {
                i += 3;
                continue;
            }
            if (open && hasPicture) {
                close(i);
            }
            if (!open) {
                open = true;
                frameStart = i;
            }
            hasPicture = true;
            if (i + 5 < s.size()) {
                // Ten bits of temporal reference, then three of picture type (1 is I, 2 is P, 3 is
                // B). Bytes 00 8F give reference 2 and type 1.
                current.temporalReference = (s[i + 4] << 2) | (s[i + 5] >> 6);
                current.pictureType = (s[i + 5] >> 3) & 7;
            }
        } else if (code == 0xB7) {
            close(i); // the sequence end code belongs to no frame
        }
        // With the loop's own step this passes all four bytes of the start code.
        i += 3;
    }
    close(s.size());

    if (!seenSequence || pictures.empty()) {
        if (error) *error = "no sequence header or no picture in the video stream";
        return false;
    }
    FrameRate rate = RateOfCode(source->frameRateCode);
    if (rate.num == 0) {
        if (error) *error = "unknown frame rate code " + std::to_string(source->frameRateCode);
        return false;
    }
    source->frameRateNum = rate.num;
    source->frameRateDen = rate.den;

    // Display positions: a GOP's pictures follow all pictures of the GOPs
    // before it; within the GOP the temporal reference gives the place.
    int gops = pictures.back().gop + 1;
    // Counts of GOP g go into slot g + 1, so after the running sum gopBase[g] is the number of
    // pictures before GOP g. GOPs of 15 and 12 pictures give 0, 15, 27.
    std::vector<int> gopBase(gops + 1, 0);
    for (const SourcePicture& p : pictures) {
        ++gopBase[p.gop + 1];
    }
    for (int g = 1; g <= gops; ++g) {
        gopBase[g] += gopBase[g - 1];
    }
    for (SourcePicture& p : pictures) {
        // Temporal reference 2 in a second GOP that follows 15 pictures is display position 17.
        p.displayIndex = gopBase[p.gop] + p.temporalReference;
    }
    source->gopCount = gops;
    source->displayCount = (int)pictures.size();
    return true;
}

bool LoadVideoSource(const std::string& path, VideoSource* source, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes, error)) {
        return false;
    }
    if (!ParseVideoSource(bytes, source, error)) {
        // The parser has already set the text; the path goes in front of it.
        if (error) *error = path + ": " + *error;
        return false;
    }
    return true;
}

namespace {

// Layer II frame at a FF Fx header: length, rate and bit rate, or 0.
unsigned LayerIIFrame(const uint8_t* h, size_t left, int* sampleRate, int* bitRate) {
    // Eleven set sync bits, then layer bits of 2, which mean Layer II. FF FD passes.
    if (left < 4 || h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 3) != 2) {
        return 0;
    }
    // Rates in kbit/s. The zero entries are indexes from which no frame length can be worked out,
    // so such headers are refused below.
    static const int kRatesV1[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
    static const int kRatesV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int kSampleV1[4] = {44100, 48000, 32000, 0};
    bool mpeg1 = (h[1] >> 3) & 1;
    if ((h[1] & 0x10) == 0) {
        return 0; // MPEG 2.5 is not Layer II material here
    }
    int rate = (mpeg1 ? kRatesV1 : kRatesV2)[h[2] >> 4] * 1000;
    int sample = kSampleV1[(h[2] >> 2) & 3];
    // The lower-rate MPEG-2 variant uses half of each rate: 22050, 24000 and 16000 Hz.
    if (!mpeg1) sample /= 2;
    if (rate == 0 || sample == 0) {
        return 0;
    }
    *sampleRate = sample;
    *bitRate = rate;
    // 1152 samples are 144 bytes per bit of rate, and the padding bit adds one byte. 192000 bit/s
    // gives 576 bytes at 48000 Hz, and 626 or 627 at 44100 Hz.
    return 144u * rate / sample + ((h[2] >> 1) & 1);
}

// Length in bytes of the AC-3 frame at a 0B 77 sync word, or 0. Byte 4 holds the sample rate code
// and the frame size code: 1C means 48000 Hz and 384 kbit/s, so 768 words or 1536 bytes.
unsigned Ac3Frame(const uint8_t* h, size_t left, int* sampleRate, int* bitRate) {
    if (left < 5 || h[0] != 0x0B || h[1] != 0x77) {
        return 0;
    }
    static const int kRates[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160,
                                   192, 224, 256, 320, 384, 448, 512, 576, 640};
    int fscod = h[4] >> 6;
    int code = h[4] & 0x3F;
    // Rate code 3 is reserved, and size codes come in pairs for each bit rate, which leaves 0 to
    // 37.
    if (fscod == 3 || code / 2 >= 19) {
        return 0;
    }
    int rate = kRates[code / 2];
    unsigned words;
    if (fscod == 0) {
        words = 2 * rate, *sampleRate = 48000;
    } else if (fscod == 1) {
        // At 44.1 kHz a frame is no whole number of words, so the code's low bit adds one: 384
        // kbit/s gives 835 or 836 words.
        words = rate * 96000 / 44100 + (code & 1), *sampleRate = 44100;
    } else {
        words = 3 * rate, *sampleRate = 32000;
    }
    *bitRate = rate * 1000;
    return 2 * words;
}

} // namespace

// The first frame that fits settles the coding and sample rate; from then on only that coding is
// tried.
bool ParseAudioSource(const std::vector<uint8_t>& s, AudioSource* source, std::string* error) {
    *source = AudioSource();
    bool decided = false;
    size_t i = 0;
    while (i + 5 < s.size()) {
        int sampleRate = 0, bitRate = 0;
        unsigned length = 0;
        AudioCoding coding = AudioCoding::kLayerII;
        if ((!decided || source->coding == AudioCoding::kLayerII) &&
            (length = LayerIIFrame(&s[i], s.size() - i, &sampleRate, &bitRate)) != 0) {
            coding = AudioCoding::kLayerII;
        } else if ((!decided || source->coding == AudioCoding::kAc3) &&
                   (length = Ac3Frame(&s[i], s.size() - i, &sampleRate, &bitRate)) != 0) {
            coding = AudioCoding::kAc3;
        }
        if (length == 0 || i + length > s.size()) {
            ++i; // resynchronise (or a cut-off last frame)
            continue;
        }
        if (!decided) {
            decided = true;
            source->coding = coding;
            source->sampleRate = sampleRate;
            source->bitRate = bitRate;
            source->samplesPerFrame = coding == AudioCoding::kAc3 ? 1536 : 1152;
        } else if (sampleRate != source->sampleRate) {
            // A different rate is taken for a chance match inside other data, so the search moves
            // on by one byte and not by the frame length.
            ++i;
            continue;
        }
        SourceAudioFrame frame;
        frame.offset = i;
        frame.bytes.assign(s.begin() + i, s.begin() + i + length);
        // Frames can differ by a padding byte or word, so the longest is kept.
        if (length > source->maxFrameLength) source->maxFrameLength = length;
        source->frames.push_back(std::move(frame));
        i += length;
    }
    if (source->frames.empty()) {
        if (error) *error = "no Layer II or AC-3 frame in the audio stream";
        return false;
    }
    return true;
}

bool LoadAudioSource(const std::string& path, AudioSource* source, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes, error)) {
        return false;
    }
    if (!ParseAudioSource(bytes, source, error)) {
        if (error) *error = path + ": " + *error;
        return false;
    }
    return true;
}

} // namespace vexlin::test
