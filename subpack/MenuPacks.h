// The pack layout of a DVD menu: which packs, in what order, with which SCR, time stamps and streams.
#pragma once

#include <cstdint>

#include "engine/ps/PackLayer.h"

namespace vexlin {

class FileReader;

constexpr uint32_t kMenuMuxRate = 760000;
constexpr uint64_t kMenuScrStep = 43885; // 27 MHz ticks per pack
constexpr uint32_t kMenuPts = 16020;
constexpr uint32_t kMenuDts = 7011;
constexpr uint8_t kSubPictureSubStream = 0x20;

// The PES headers of the menu's two streams. The first packet of each
// carries the time stamps and the stream's buffer size. The sub-picture is
// the menu's only private stream 1, so a header on it always leads a
// sub-stream byte.
PesHeader MenuVideoHeader(bool first);
PesHeader MenuSubPictureHeader(bool first);

// Lays the packs out in the output file, each 2048 bytes, the SCR of pack k
// being k times the step.
class MenuPackWriter {
public:
    explicit MenuPackWriter(FileReader& output) : output_(output) {}

    // The navigation placeholder: pack header, system header and the two
    // private stream 2 packets. 1 on success, 0 when writing failed.
    int writeNavigationPack();
    // Bytes of data one pack holds after the given header (and the
    // sub-stream byte that leads a sub-picture packet's data).
    static int payloadRoom(const PesHeader& header);
    // One pack with a PES packet of `length` (at most payloadRoom) bytes and
    // padding; a pack left 1 to 5 bytes short is filled with header stuffing.
    int writePesPack(PesHeader header, const uint8_t* data, int length);
    uint64_t scr() const { return scr_; }
    int packCount() const { return packCount_; }

private:
    int finishPack(const uint8_t* pack);

    FileReader& output_;
    uint64_t scr_ = 0;
    int packCount_ = 0;
};

} // namespace vexlin
