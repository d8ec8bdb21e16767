// Pack, system, PES and padding headers of the menu program stream, and the
// writer that lays them out pack by pack.
#include "engine/subpack/MenuPacks.h"

#include <cstring>

#include "engine/readers/FileReader.h"

namespace vexlin {

PackBitWriter::PackBitWriter(uint8_t* buffer, int size) : buffer_(buffer), size_(size)
{
    // putBits sets one bits but never clears any, so the zeros must already be in place. Bytes
    // nobody writes stay zero in the pack.
    std::memset(buffer_, 0, static_cast<size_t>(size_));
}

void PackBitWriter::putBits(uint64_t value, int count)
{
    // Only the low `count` bits of the value are used, so callers can pass `stamp >> 15` for a
    // 15-bit field without masking it. Once the buffer is full the position stays at its end, and
    // room() stays 0.
    for (int bit = count - 1; bit >= 0; --bit) {
        const uint64_t byte = bitPosition_ / 8;
        if (byte >= static_cast<uint64_t>(size_))
            return;
        if ((value >> bit) & 1)
            buffer_[byte] = static_cast<uint8_t>(buffer_[byte] | (0x80 >> (bitPosition_ % 8)));
        ++bitPosition_;
    }
}

int PackBitWriter::copyBytes(const uint8_t* data, int length)
{
    const int count = length < room() ? length : room();
    if (count <= 0)
        return 0;
    std::memcpy(buffer_ + bytePosition(), data, static_cast<size_t>(count));
    bitPosition_ += static_cast<uint64_t>(count) * 8;
    return count;
}

void WritePackHeader(PackBitWriter& writer, uint64_t scr)
{
    // The clock reference counts 27 MHz ticks and is stored as a 90 kHz base plus a remainder from
    // 0 to 299. The second pack, at 43885, gets base 146 and extension 85. The fields add up to
    // 112 bits, the 14 bytes of kPackHeaderSize.
    const uint64_t base = scr / 300;
    const uint64_t extension = scr % 300;
    writer.putBits(0x000001BA, 32);
    writer.putBits(1, 2);
    writer.putBits(base >> 30, 3);
    writer.putBits(1, 1);
    writer.putBits(base >> 15, 15);
    writer.putBits(1, 1);
    writer.putBits(base, 15);
    writer.putBits(1, 1);
    writer.putBits(extension, 9);
    writer.putBits(1, 1);
    writer.putBits(kMenuMuxRate, 22);
    writer.putBits(3, 2);
    writer.putBits(0x1F, 5);
    writer.putBits(0, 3); // no pack stuffing
}

void WriteVobSystemHeader(PackBitWriter& writer)
{
    static const uint8_t header[] = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x12, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0x7F,
                                     0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
    writer.copyBytes(header, sizeof header);
}

void WritePrivateStream2(PackBitWriter& writer, int length)
{
    writer.putBits(0x000001BF, 32);
    // The length field leaves out the 6 bytes of start code and length, so the packet takes
    // `length` + 6 bytes of the pack.
    writer.putBits(static_cast<uint64_t>(length), 16);
    for (int i = 0; i < length; ++i)
        writer.putBits(0, 8);
}

void WritePadding(PackBitWriter& writer)
{
    // Taken before the packet's own header is written, so it includes those 6 bytes. A room of
    // exactly 6 gives a packet with length 0 and no filler.
    const int room = writer.room();
    if (room < 6)
        return;
    writer.putBits(0x000001BE, 32);
    writer.putBits(static_cast<uint64_t>(room - 6), 16);
    for (int i = 6; i < room; ++i)
        writer.putBits(0xFF, 8);
}

namespace {

int HeaderDataLength(const MenuPesHeader& header)
{
    // Counts what follows the header data length byte. The sub-stream byte is left out because a
    // demultiplexer sees it as the first byte of the payload. WritePesHeader stores the sum in 8
    // bits, so it must stay below 256.
    return (header.hasPts ? 5 : 0) + (header.hasDts ? 5 : 0) + (header.hasBufferSize ? 3 : 0) + header.stuffing;
}

// A 33-bit time stamp after its 4-bit prefix, with the three markers.
void PutTimeStamp(PackBitWriter& writer, unsigned prefix, uint64_t stamp)
{
    writer.putBits(prefix, 4);
    writer.putBits(stamp >> 30, 3);
    writer.putBits(1, 1);
    writer.putBits(stamp >> 15, 15);
    writer.putBits(1, 1);
    writer.putBits(stamp, 15);
    writer.putBits(1, 1);
}

} // namespace

int PesHeaderSize(const MenuPesHeader& header)
{
    // The 9 fixed bytes are the start code with stream id (4), the packet length (2), two flag
    // bytes and the header data length.
    return 9 + HeaderDataLength(header) + (header.hasSubStream ? 1 : 0);
}

int WritePesHeader(PackBitWriter& writer, const MenuPesHeader& header, int payloadLength)
{
    const int dataLength = HeaderDataLength(header);
    const int subStream = header.hasSubStream ? 1 : 0;
    writer.putBits(0x000001, 24);
    writer.putBits(header.streamId, 8);
    // Counts everything after the length field itself, including the 3 bytes of flags and header
    // data length. With both stamps, the buffer field and 2012 payload bytes that is 2012 + 13 + 3
    // = 2028, which ends the packet exactly at byte 2048.
    writer.putBits(static_cast<uint64_t>(payloadLength + subStream + dataLength + 3), 16);
    writer.putBits(header.flags, 8);
    const unsigned ptsDtsFlags = header.hasPts ? (header.hasDts ? 3 : 2) : 0;
    writer.putBits(ptsDtsFlags, 2);
    writer.putBits(0, 5);
    writer.putBits(header.hasBufferSize ? 1 : 0, 1);
    writer.putBits(static_cast<uint64_t>(dataLength), 8);
    if (header.hasPts)
        PutTimeStamp(writer, header.hasDts ? 3 : 2, kMenuPts);
    if (header.hasDts)
        PutTimeStamp(writer, 1, kMenuDts);
    if (header.hasBufferSize) {
        writer.putBits(0x1E, 8); // only the P-STD buffer flag, reserved bits 111
        writer.putBits(1, 2);
        writer.putBits(static_cast<uint64_t>(header.bufferScale), 1);
        writer.putBits(static_cast<uint64_t>(header.bufferSize), 13);
    }
    // Stuffing has to come after the optional fields and before the sub-stream byte, because the
    // header data length tells a reader where the payload begins.
    for (int i = 0; i < header.stuffing; ++i)
        writer.putBits(0xFF, 8);
    if (header.hasSubStream)
        writer.putBits(kSubPictureSubStream, 8);
    return PesHeaderSize(header);
}

namespace {
constexpr int kPackHeaderSize = 14;
constexpr int kSmallestPadding = 6;
} // namespace

int MenuPackWriter::payloadRoom(const MenuPesHeader& header)
{
    return kMenuPackSize - kPackHeaderSize - PesHeaderSize(header);
}

int MenuPackWriter::finishPack(const uint8_t* pack)
{
    // Every pack after the first starts one step later, so the SCR rises
    // steadily at the rate of one pack per step.
    scr_ += kMenuScrStep;
    ++packCount_;
    return output_.writeAll(pack, kMenuPackSize) < 0 ? 0 : 1;
}

int MenuPackWriter::writeNavigationPack()
{
    uint8_t pack[kMenuPackSize];
    PackBitWriter writer(pack);
    WritePackHeader(writer, scr_);
    WriteVobSystemHeader(writer);
    // The two packets fill the pack to the byte, so no padding follows: 14 + 24 header bytes, then
    // 6 + 980 reach 1024, and 6 + 1018 reach 2048.
    WritePrivateStream2(writer, 980);
    WritePrivateStream2(writer, 1018);
    return finishPack(pack);
}

int MenuPackWriter::writePesPack(MenuPesHeader header, const uint8_t* data, int length)
{
    // Data beyond the room is dropped and the result does not tell, so the caller has to split its
    // data by payloadRoom.
    const int room = payloadRoom(header);
    if (length > room)
        length = room;
    // A padding packet needs 6 bytes; a smaller gap goes into the header.
    if (room - length > 0 && room - length < kSmallestPadding)
        header.stuffing += room - length;
    uint8_t pack[kMenuPackSize];
    PackBitWriter writer(pack);
    WritePackHeader(writer, scr_);
    WritePesHeader(writer, header, length);
    writer.copyBytes(data, length);
    WritePadding(writer);
    return finishPack(pack);
}

} // namespace vexlin
