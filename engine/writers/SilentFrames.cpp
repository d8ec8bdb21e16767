// The silent frames, built from the Layer II frame syntax: the header, the
// CRC when the frame carries one, and zeros for the rest. With every bit
// allocation 0 a frame holds no scale factors and no samples; the zeros after
// the allocation are ancillary data.
#include "engine/writers/SilentFrames.h"

#include <array>
#include <cstddef>

namespace vexlin {

namespace {

struct Template {
    int sampleRate;
    int bitRate;        // kbit/s
    uint8_t rateByte;   // header byte 2: bit-rate and sampling-frequency index
    int allocationBits; // bit allocation of one channel, as the CRC covers it
};

// Allocation bits per channel: ISO/IEC 11172-3 table B.2a (27 subbands:
// 11 of 4 bits, 12 of 3, 4 of 2) for 48 kHz and for 80 kbit/s per channel,
// table B.2b (30 subbands, 3 more of 2 bits) for 32 kHz at 96 kbit/s per
// channel.
constexpr int kTableA = 11 * 4 + 12 * 3 + 4 * 2;
constexpr int kTableB = kTableA + 3 * 2;

constexpr std::array<Template, 4> kTemplates = {{
    {32000, 160, 0x98, kTableA},
    {32000, 192, 0xA8, kTableB},
    {48000, 160, 0x94, kTableA},
    {48000, 192, 0xA4, kTableA},
}};

constexpr int kChannels = 2;

// CRC-16 (x^16 + x^15 + x^2 + 1, start value FFFF) over the last two header
// bytes and the allocation bits, which are all zero.
uint16_t FrameCrc(uint8_t byte2, uint8_t byte3, int zeroBits)
{
    uint16_t crc = 0xFFFF;
    auto feed = [&crc](int bit) {
        bool top = (crc & 0x8000) != 0;
        crc = static_cast<uint16_t>(crc << 1);
        if (top != (bit != 0))
            crc ^= 0x8005;
    };
    for (uint8_t byte : {byte2, byte3})
        for (int i = 7; i >= 0; --i)
            feed((byte >> i) & 1);
    for (int i = 0; i < zeroBits; ++i)
        feed(0);
    return crc;
}

std::vector<uint8_t> BuildFrame(const Template& shape, bool crc)
{
    const size_t length = static_cast<size_t>(144000 * shape.bitRate / shape.sampleRate);
    std::vector<uint8_t> frame(length, 0);
    frame[0] = 0xFF;
    frame[1] = crc ? 0xFC : 0xFD; // protection bit 0: a CRC follows the header
    frame[2] = shape.rateByte;
    frame[3] = 0x00; // stereo, no emphasis
    if (crc) {
        uint16_t value = FrameCrc(frame[2], frame[3], kChannels * shape.allocationBits);
        frame[4] = static_cast<uint8_t>(value >> 8);
        frame[5] = static_cast<uint8_t>(value);
    }
    return frame;
}

} // namespace

const std::vector<uint8_t>* SilentLayerIIFrame(int sampleRate, int bitRate, bool crc)
{
    static const std::array<std::vector<uint8_t>, 2 * kTemplates.size()> frames = [] {
        std::array<std::vector<uint8_t>, 2 * kTemplates.size()> built;
        for (size_t i = 0; i < kTemplates.size(); ++i) {
            built[2 * i] = BuildFrame(kTemplates[i], false);
            built[2 * i + 1] = BuildFrame(kTemplates[i], true);
        }
        return built;
    }();
    for (size_t i = 0; i < kTemplates.size(); ++i)
        if (kTemplates[i].sampleRate == sampleRate && kTemplates[i].bitRate == bitRate)
            return &frames[2 * i + (crc ? 1 : 0)];
    return nullptr;
}

} // namespace vexlin
