// MPEG-1 Layer II and AC-3 frame headers: frame lengths, rates, durations.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlin {

// The audio coding of a recording, a frame or a pack: one name for the fact
// wherever it is kept. The values are those the analysis reports (0 MPEG
// Layer II, 1 AC-3); unknown until something has been seen.
enum AudioCoding { kAudioUnknown = -1, kLayerII = 0, kAc3 = 1 };

// "MPEG Layer II" / "Dolby Digital 5.1" (analysis messages).
const char* AudioCodingName(AudioCoding coding);
// "LayerII" / "Dolby51" (audio-type-change message).
const char* AudioCodingShortName(AudioCoding coding);

// The one Layer II and the one AC-3 sync test of the tool set: true at
// FF FD / FF FC, and at 0B 77, with two bytes available.
inline bool IsLayerIISync(const uint8_t* bytes, size_t length)
{
    return length >= 2 && bytes[0] == 0xFF && (bytes[1] == 0xFD || bytes[1] == 0xFC);
}
inline bool IsAc3Sync(const uint8_t* bytes, size_t length)
{
    return length >= 2 && bytes[0] == 0x0B && bytes[1] == 0x77;
}
// The coding of the frame that starts at `bytes`, by its sync; unknown when
// it starts with neither.
inline AudioCoding FrameCoding(const uint8_t* bytes, size_t length)
{
    if (IsLayerIISync(bytes, length))
        return kLayerII;
    return IsAc3Sync(bytes, length) ? kAc3 : kAudioUnknown;
}

// Header at the FF sync byte. Frame length in bytes, 0 for a reserved
// sampling frequency or a header shorter than 4 bytes. `verbose` prints the
// header at verbosity 3.
unsigned LayerIIFrameLength(const uint8_t* header, size_t length, int* bitRate, int* sampleRate, bool verbose = false);
// Header at 0B 77. Frame length in bytes, 0 for a reserved rate, a frame-size
// code without entry or a header shorter than 5 bytes; the out-parameters are
// written only when the length is not 0. Prints at verbosity 3.
unsigned Ac3FrameLength(const uint8_t* header, size_t length, int* bitRate, int* sampleRate, bool verbose = true);
unsigned AudioFrameLength(AudioCoding coding, const uint8_t* header, size_t length);
// One frame in 90 kHz ticks (Layer II 1152 samples, AC-3 1536); 0 for rate 0.
uint32_t AudioFrameDuration(AudioCoding coding, int sampleRate);

} // namespace vexlin
