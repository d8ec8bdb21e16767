// The menu's packs, built by the pack layer and written one after the other.
#include "subpack/MenuPacks.h"

#include "engine/readers/FileReader.h"

namespace vexlin {

namespace {

constexpr uint32_t kMenuRateBound = 25200;

// The DVD streams of the menu's system header: all video, all audio, the
// sub-picture on private stream 1 and the navigation data.
constexpr SystemStream kMenuStreams[] = {
    {0xB9, {1, 232}},
    {0xB8, {0, 32}},
    {kStreamPrivate1, {1, 58}},
    {kStreamPrivate2, {1, 2}},
};

int SubStreamBytes(const PesHeader& header) { return header.streamId == kStreamPrivate1 ? 1 : 0; }

} // namespace

PesHeader MenuVideoHeader(bool first)
{
    PesHeader header{.streamId = kStreamVideo, .flags = 0x88}; // '10', not scrambled, priority 1
    if (first) {
        header.pts = kMenuPts;
        header.dts = kMenuDts;
        header.buffer = PstdBuffer{1, 232};
    }
    return header;
}

PesHeader MenuSubPictureHeader(bool first)
{
    PesHeader header{.streamId = kStreamPrivate1, .flags = 0x81};
    if (first) {
        header.flags = 0x88;
        header.pts = kMenuPts;
        header.buffer = PstdBuffer{1, 58};
    }
    return header;
}

int MenuPackWriter::payloadRoom(const PesHeader& header)
{
    return kPackSize - kPackHeaderSize - PesHeaderLength(header) - SubStreamBytes(header);
}

int MenuPackWriter::finishPack(const uint8_t* pack)
{
    // Every pack after the first starts one step later, so the SCR rises
    // steadily at the rate of one pack per step.
    scr_ += kMenuScrStep;
    ++packCount_;
    return output_.writeAll(pack, kPackSize) < 0 ? 0 : 1;
}

int MenuPackWriter::writeNavigationPack()
{
    uint8_t pack[kPackSize];
    WriteNavigationPack(pack, kPackSize, scr_, kMenuMuxRate,
                        {.rateBound = kMenuRateBound, .packetRateRestriction = false, .streams = kMenuStreams});
    return finishPack(pack);
}

int MenuPackWriter::writePesPack(PesHeader header, const uint8_t* data, int length)
{
    const int room = payloadRoom(header);
    if (length > room)
        length = room;
    // A padding packet needs 6 bytes; a smaller gap goes into the header.
    if (room - length > 0 && room - length < kSmallestPadding)
        header.stuffing += room - length;
    uint8_t pack[kPackSize];
    BitWriter bits;
    bits.init(pack, kPackSize);
    WritePackHeader(bits, scr_, kMenuMuxRate);
    const int subStream = SubStreamBytes(header);
    WritePesHeader(bits, header, subStream + length);
    if (subStream)
        bits.put(kSubPictureSubStream, 8);
    bits.copy(data, static_cast<size_t>(length));
    WritePadding(bits, kPackSize);
    return finishPack(pack);
}

} // namespace vexlin
