// Silent MPEG-1 Layer II frames, stereo, that fill holes in the audio: one for
// each recorder rate (32 or 48 kHz), bit rate (160 or 192 kbit/s) and CRC
// setting. Each is a complete frame whose bit allocation is zero in every
// subband, so it decodes to silence.
#pragma once

#include <cstdint>
#include <vector>

namespace vexlin {

// The template for `sampleRate` (Hz) and `bitRate` (160 or 192 kbit/s) with
// or without a CRC; null for any other rate or bit rate.
const std::vector<uint8_t>* SilentLayerIIFrame(int sampleRate, int bitRate, bool crc);

} // namespace vexlin
