// A strict reader of the program streams our multiplexers write, for tests:
// whole packs of one size, every packet inside its pack, the end code last.
// Collects the SCRs, the PES time stamps and the elementary stream bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexlin::test {

// Describes one video, audio or private stream 1 packet; system headers, private stream 2 and
// padding get no entry.
struct PesInfo {
    int streamId = 0;
    bool hasPts = false, hasDts = false, hasExtension = false;
    uint32_t pts = 0, dts = 0;
    size_t esOffset = 0; // where its payload starts in the stream's bytes
    size_t pack = 0;
    // Counts the 0xFF bytes that fill the PES header after its stamps and extension.
    int stuffing = 0;
    // Set only for stream 0xBD: the four bytes ahead of the audio data, which are left out of the
    // collected stream.
    uint8_t substream[4] = {};
};

struct PackInfo {
    // In 27 MHz ticks: the 90 kHz base times 300 plus the extension.
    uint64_t scr = 0;
    uint32_t muxRate = 0;
    bool systemHeader = false;
    bool navigation = false; // system header followed by the two private stream 2 packets
};

// After an error the other members keep what was read up to that point; packs then lacks the
// failing pack, though pes may already hold packets from it.
struct ParsedStream {
    std::string error; // empty when the stream is well formed
    std::vector<PackInfo> packs;
    std::vector<PesInfo> pes;
    // Payloads joined in file order; audio takes both 0xC0 and 0xBD packets.
    std::vector<uint8_t> video, audio;
    bool endCodeInPack = false;
};

inline uint32_t ReadStamp(const uint8_t* p)
{
    // Joins the 3, 8, 7, 8 and 7 value bits and skips the marker bits between them. For example 21
    // 00 37 77 41 gives (27 << 15) + (119 << 7) + 32 = 900000. The cast below keeps the low 32 of
    // the 33 bits.
    uint64_t value = (uint64_t(p[0] >> 1) & 7) << 30 | uint64_t(p[1]) << 22 | uint64_t(p[2] >> 1) << 15
                     | uint64_t(p[3]) << 7 | uint64_t(p[4] >> 1);
    return static_cast<uint32_t>(value);
}

inline ParsedStream ParseProgramStream(const std::vector<uint8_t>& file, size_t packSize)
{
    ParsedStream out;
    // Sets the error in out and returns a copy of it, so each check can leave the parser in a
    // single statement.
    auto fail = [&](const std::string& why, size_t at) {
        out.error = why + " at byte " + std::to_string(at);
        return out;
    };
    // Either whole packs followed by the end code, or (DVD files) whole packs
    // the last of which ends in it.
    const uint8_t* tail = file.data() + file.size() - 4;
    if (file.size() < 4 || tail[0] != 0 || tail[1] != 0 || tail[2] != 1 || tail[3] != 0xB9)
        return fail("no program end code", file.size());
    // With 2048-byte packs, 20480 bytes mean ten packs with the end code inside the last one;
    // 20484 bytes mean ten packs and the code after them.
    out.endCodeInPack = file.size() % packSize == 0;
    if (!out.endCodeInPack && (file.size() - 4) % packSize != 0)
        return fail("not whole packs", file.size());
    size_t packs = out.endCodeInPack ? file.size() / packSize : (file.size() - 4) / packSize;
    for (size_t index = 0; index < packs; ++index) {
        const uint8_t* p = file.data() + index * packSize;
        // The mask asks for the bits 01 at the top of byte 4, which mark an MPEG-2 pack, and for
        // the first marker bit.
        if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xBA || (p[4] & 0xC4) != 0x44)
            return fail("bad pack header", index * packSize);
        PackInfo info;
        // The 33-bit base is scattered around marker bits, hence the pieces of 3, 2, 8, 5, 2, 8
        // and 5 bits.
        uint64_t base = (uint64_t(p[4] >> 3) & 7) << 30 | (uint64_t(p[4]) & 3) << 28 | uint64_t(p[5]) << 20
                        | uint64_t(p[6] >> 3) << 15 | (uint64_t(p[6]) & 3) << 13 | uint64_t(p[7]) << 5
                        | uint64_t(p[8] >> 3);
        uint64_t extension = (uint64_t(p[8]) & 3) << 7 | uint64_t(p[9] >> 1);
        info.scr = base * 300 + extension;
        info.muxRate = uint32_t(p[10]) << 14 | uint32_t(p[11]) << 6 | uint32_t(p[12] >> 2);
        // Packets must start straight after the 14 fixed bytes; stuffing in the pack header is not
        // skipped, so it would fail as a missing start code.
        size_t pos = 14;
        int privateStream2 = 0;
        // In a DVD-style file the last four bytes of the final pack are the end code and must not
        // be read as a packet.
        size_t packEnd = out.endCodeInPack && index + 1 == packs ? packSize - 4 : packSize;
        while (pos < packEnd) {
            if (pos + 6 > packEnd)
                return fail("packet header cut by the pack end", index * packSize + pos);
            // Four zero bytes cannot begin a start code, so the rest of the pack has to be zero as
            // well.
            if (p[pos] == 0 && p[pos + 1] == 0 && p[pos + 2] == 0 && p[pos + 3] == 0) {
                // Zero bytes after a navigation pack's packets (2324-byte packs).
                for (size_t i = pos; i < packEnd; ++i)
                    if (p[i] != 0)
                        return fail("stray bytes", index * packSize + i);
                break;
            }
            if (p[pos] != 0 || p[pos + 1] != 0 || p[pos + 2] != 1)
                return fail("no start code", index * packSize + pos);
            int id = p[pos + 3];
            // Counts the bytes after the six-byte packet header, which is why 6 is added wherever
            // the packet's end is computed.
            size_t length = size_t(p[pos + 4]) << 8 | p[pos + 5];
            if (pos + 6 + length > packEnd)
                return fail("packet runs past its pack", index * packSize + pos);
            const uint8_t* q = p + pos;
            if (id == 0xBB) {
                info.systemHeader = true;
            } else if (id == 0xBF) {
                ++privateStream2;
            } else if (id == 0xE0 || id == 0xC0 || id == 0xBD) {
                PesInfo pes;
                pes.streamId = id;
                pes.pack = index;
                // Two bits: 2 means a PTS alone, 3 a PTS followed by a DTS.
                int flags = q[7] >> 6;
                int dataLength = q[8];
                pes.hasExtension = q[7] & 1;
                size_t h = 9;
                if (flags & 2) {
                    pes.hasPts = true;
                    pes.pts = ReadStamp(q + h);
                    h += 5;
                }
                if (flags == 3) {
                    pes.hasDts = true;
                    pes.dts = ReadStamp(q + h);
                    h += 5;
                }
                // The extension is taken to be three bytes long; those bytes must be stepped over
                // so that they are not checked as stuffing.
                if (pes.hasExtension)
                    h += 3;
                // With a header data length of 10 and only a PTS, bytes 14 to 18 are left, giving
                // a stuffing count of 5.
                for (size_t i = h; i < size_t(9 + dataLength); ++i) {
                    if (q[i] != 0xFF)
                        return fail("stuffing byte not 0xFF", index * packSize + pos + i);
                    ++pes.stuffing;
                }
                size_t payload = 9 + dataLength;
                if (payload > length + 6)
                    return fail("PES header longer than its packet", index * packSize + pos);
                std::vector<uint8_t>& es = id == 0xE0 ? out.video : out.audio;
                if (id == 0xBD) {
                    for (int i = 0; i < 4; ++i)
                        pes.substream[i] = q[payload + i];
                    payload += 4;
                }
                // Taken before the insert, so it is the offset of this packet's first byte in the
                // joined stream.
                pes.esOffset = es.size();
                es.insert(es.end(), q + payload, q + length + 6);
                out.pes.push_back(pes);
            } else if (id != 0xBE) {
                // Padding packets (0xBE) are passed over by the condition above; an id not handled
                // there is an error.
                return fail("unexpected stream " + std::to_string(id), index * packSize + pos);
            }
            pos += 6 + length;
        }
        info.navigation = info.systemHeader && privateStream2 == 2;
        out.packs.push_back(info);
    }
    return out;
}

} // namespace vexlin::test
