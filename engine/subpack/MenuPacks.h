// The 2048-byte program stream packs of a DVD menu: a small bit writer, the
// pack, system, PES and padding headers, and the writer that lays out the
// navigation pack, the menu video and its sub-picture unit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlin {

class FileReader;

constexpr int kMenuPackSize = 2048;
constexpr uint32_t kMenuMuxRate = 760000;
constexpr uint64_t kMenuScrStep = 43885; // 27 MHz ticks per pack
constexpr uint32_t kMenuPts = 16020;
constexpr uint32_t kMenuDts = 7011;
constexpr uint8_t kVideoStreamId = 0xE0;
constexpr uint8_t kPrivateStream1Id = 0xBD;
constexpr uint8_t kSubPictureSubStream = 0x20;

// Writes bits, most significant first, into one zero-filled pack buffer.
class PackBitWriter {
public:
    explicit PackBitWriter(uint8_t* buffer, int size = kMenuPackSize);
    void putBits(uint64_t value, int count);
    // Appends whole bytes at the (byte-aligned) position; stops at the end of
    // the pack. Returns the count copied.
    int copyBytes(const uint8_t* data, int length);
    int bytePosition() const { return static_cast<int>(bitPosition_ / 8); }
    int room() const { return size_ - bytePosition(); }

private:
    uint8_t* buffer_;
    int size_;
    uint64_t bitPosition_ = 0;
};

void WritePackHeader(PackBitWriter& writer, uint64_t scr);
// The DVD system header (24 bytes).
void WriteVobSystemHeader(PackBitWriter& writer);
void WritePrivateStream2(PackBitWriter& writer, int length);
// A padding packet up to the end of the pack; needs 6 bytes or none.
void WritePadding(PackBitWriter& writer);

// What one PES header carries.
struct MenuPesHeader {
    uint8_t streamId = kVideoStreamId;
    uint8_t flags = 0x88; // '10', not scrambled, priority 1
    bool hasPts = false;
    bool hasDts = false;
    bool hasBufferSize = false; // the P-STD buffer extension
    int bufferScale = 1;
    int bufferSize = 0; // in units of 1024 (scale 1) or 128 bytes
    bool hasSubStream = false; // private stream 1: one sub-stream byte
    int stuffing = 0;
};

// Header bytes written by WritePesHeader, the sub-stream byte included.
int PesHeaderSize(const MenuPesHeader& header);
// Writes the PES header for `payloadLength` bytes of data that follow
// (the sub-stream byte not counted); returns the header size.
int WritePesHeader(PackBitWriter& writer, const MenuPesHeader& header, int payloadLength);

// Lays the packs out in the output file, each 2048 bytes, the SCR of pack k
// being k times the step.
class MenuPackWriter {
public:
    explicit MenuPackWriter(FileReader& output) : output_(output) {}

    // The navigation placeholder: pack header, system header and the two
    // private stream 2 packets. 1 on success, 0 when writing failed.
    int writeNavigationPack();
    // Bytes of data one pack holds after the given header.
    static int payloadRoom(const MenuPesHeader& header);
    // One pack with a PES packet of `length` (at most payloadRoom) bytes and
    // padding; a pack left 1 to 5 bytes short is filled with header stuffing.
    int writePesPack(MenuPesHeader header, const uint8_t* data, int length);
    uint64_t scr() const { return scr_; }
    int packCount() const { return packCount_; }

private:
    int finishPack(const uint8_t* pack);

    FileReader& output_;
    uint64_t scr_ = 0;
    int packCount_ = 0;
};

} // namespace vexlin
