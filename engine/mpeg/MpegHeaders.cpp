// Start-code searches, PES/pack/video field extractors and header printers.
// Each extractor works on its own bounded bit reader, so a header cut short
// by the end of its buffer is reported as absent instead of being read from
// whatever memory follows.
#include "engine/mpeg/MpegHeaders.h"

#include "engine/core/Engine.h"
#include "engine/mpeg/BitReader.h"
#include "engine/mpeg/StartCode.h"

namespace vexlin {

namespace {

// The check on the signed limit comes before the cast: a negative limit would turn into a huge
// size_t and let the search run far outside the buffer. A callers' limit - 1 may therefore be zero
// or negative.
int FindCode(const uint8_t* buffer, int limit, uint8_t code)
{
    return limit < 4 ? -1 : static_cast<int>(FindStartCode(buffer, static_cast<size_t>(limit), 0, code));
}

// Types 4 to 7, which three bits can also hold, give "U"; 0 gives "F".
const char* CodingTypeLetter(int type)
{
    switch (type) {
    case 0: return "F";
    case 1: return "I";
    case 2: return "P";
    case 3: return "B";
    default: return "U";
    }
}

} // namespace

int FindVideoPes(const uint8_t* buffer, int limit) { return FindCode(buffer, limit, 0xE0); }

int FindAudioPes(const uint8_t* buffer, int limit)
{
    // Only the first five positions: the audio header leads its record.
    if (limit < 4)
        return -1;
    // A match needs four bytes inside the window, so 8 bytes allow offsets 0 to 4; a shorter
    // buffer narrows the window further.
    size_t window = limit < 8 ? static_cast<size_t>(limit) : 8;
    return static_cast<int>(
        FindStartCodeIf(buffer, window, 0, [](uint8_t code) { return code == 0xC0 || code == 0xBD; }));
}

int FindPictureStart(const uint8_t* buffer, int limit) { return FindCode(buffer, limit, 0x00); }

int FindPictureOrSequence(const uint8_t* buffer, int limit)
{
    if (limit < 4)
        return -1;
    return static_cast<int>(FindStartCodeIf(buffer, static_cast<size_t>(limit), 0,
                                            [](uint8_t code) { return code == 0x00 || code == 0xB3; }));
}

// Expects the packet's start code at buffer[0]; nothing is searched for and the prefix itself is
// not checked. From 14 bytes on the PTS is decoded, from 6 to 13 only the stream id counts, and
// below that the result is 0.
uint32_t PesPts(const uint8_t* buffer, size_t length)
{
    uint32_t streamId, ptsDtsFlags = 0, high = 0, middle = 0, low = 0;
    if (length >= 14) {
        // A whole header: the fields straight from their bytes (the hot path,
        // once per frame).
        streamId = buffer[3];
        // The top two bits of byte 7 tell which time stamps follow: 2 for a PTS alone, 3 for a PTS
        // and a DTS. In both cases the PTS comes first, at byte 9.
        ptsDtsFlags = buffer[7] >> 6;
        // The 33-bit PTS is stored as 3, 15 and 15 bits, each group followed by a marker bit that
        // the right shifts drop. Bytes 21 00 05 BF 21 give high 0, middle 2 and low 24464, so 2 *
        // 32768 + 24464 = 90000, one second.
        high = (buffer[9] >> 1) & 7u;
        middle = (static_cast<uint32_t>(buffer[10]) << 7) | (buffer[11] >> 1);
        low = (static_cast<uint32_t>(buffer[12]) << 7) | (buffer[13] >> 1);
    } else {
        // Too short for a time stamp: only the stream id can be told.
        if (length < 6)
            return 0;
        streamId = buffer[3];
        if (streamId == 0xBD || streamId == 0xC0 || streamId == 0xE0)
            return 0;
    }

    if (streamId == 0xBD || streamId == 0xC0 || streamId == 0xE0) {
        if (ptsDtsFlags != 2 && ptsDtsFlags != 3)
            return 0;
        // Bit 32 falls off: time stamps are handled modulo 2^32.
        uint32_t pts = (high << 30) | (middle << 15) | low;
        // The two branches differ only in the text printed; the value returned is the same. A high
        // part of 4 is bit 32 alone and adds nothing to pts.
        if (ptsDtsFlags == 2) {
            MsgAt(3, "\tPTS [32..30] =\t\t\t\t0x%4X (%d)\n", high, static_cast<int>(high));
            MsgAt(3, "\tPTS [29..15] =\t\t\t\t0x%4X (%d)\n", middle, static_cast<int>(middle));
            MsgAt(3, "\tPTS [14..0] =\t\t\t\t0x%4X (%d)\n", low, static_cast<int>(low));
            MsgAt(3, "\tsysClock =\t\t0x%X (%d)\n", pts, static_cast<int>(pts));
        } else {
            MsgAt(3, "\tPTS [32..30] =\t\t\t0x%4X (%d)\n", high, static_cast<int>(high));
            MsgAt(3, "\tPTS [29..15] =\t\t\t0x%4X (%d)\n", middle, static_cast<int>(middle));
            MsgAt(3, "\tPTS [14..0] =\t\t\t0x%4X (%d)\n", low, static_cast<int>(low));
            MsgAt(3, "\tptsClock =\t\t\t0x%X (%d)\n", pts, static_cast<int>(pts));
        }
        return pts;
    }
    // Padding carries no time stamp, and 1 lets a caller tell it from a missing PTS. Short buffers
    // of 6 to 13 bytes get here too, since only the three stream ids above return early.
    if (streamId == 0xBE)
        return 1;
    Msg("Unknown PES packet. Fix it dear brewer...\n");
    Msg("\ttype = 0x%X\n", streamId);
    return 0;
}

// Reads the same 3 + 15 + 15 bit layout as PesPts, but from byte 6 and without looking at stream
// id or flags. The fields and markers take 4 + 3 + 1 + 15 + 1 + 15 + 1 = 40 bits, so bytes 6 to 10
// must be present; otherwise the overrun flag turns the result into 0.
uint32_t DTivoAudioPts(const uint8_t* buffer, size_t length)
{
    BitReader bits(buffer, length, 6);
    bits.Skip(4);
    uint32_t high = bits.ReadBits(3);
    bits.Skip(1);
    uint32_t middle = bits.ReadBits(15);
    bits.Skip(1);
    uint32_t low = bits.ReadBits(15);
    bits.Skip(1);
    if (bits.overrun())
        return 0;
    uint32_t pts = (high << 30) | (middle << 15) | low;
    MsgAt(3, "[%d - %x : ", static_cast<int>((high >> 2) & 1), high);
    MsgAt(3, "%x : ", middle);
    MsgAt(3, "%x] = Full: %d\n", low, static_cast<int>(pts));
    return pts;
}

// The first prefix decides: if it belongs to another stream, or its length byte lies outside the
// buffer, the answer is 0 and no later prefix is tried. The result counts from that prefix, not
// from the start of the buffer, so a caller has to add the prefix's own offset if it is not 0.
int PesHeaderLength(const uint8_t* buffer, int limit)
{
    if (limit <= 9)
        return 0;
    // The first prefix among the first 256 positions, whatever follows it;
    // the search never runs past the buffer.
    for (int i = 0; i < 256 && i + 2 < limit; ++i) {
        if (buffer[i] != 0 || buffer[i + 1] != 0 || buffer[i + 2] != 1)
            continue;
        if (i + 8 >= limit)
            return 0;
        if (buffer[i + 3] != 0xC0 && buffer[i + 3] != 0xE0)
            return 0;
        // Nine fixed bytes end with the length byte at offset 8. A length byte of 5, enough for a
        // PTS alone, gives 14.
        return 9 + buffer[i + 8];
    }
    return 0;
}

int PictureCodingType(const uint8_t* buffer, int limit)
{
    // Searching limit - 1 bytes makes sure that at least one byte follows the start code.
    int start = FindCode(buffer, limit - 1, 0x00);
    if (start < 0)
        return kFrameUnknown;
    BitReader bits(buffer, static_cast<size_t>(limit), static_cast<size_t>(start));
    // Past the start code and the 10-bit temporal reference, the type lies in bits 5 to 3 of byte
    // 5. If that byte is missing, the reader supplies zeros and the result is kFrameUnknown. A
    // byte of 0x10 gives 2, a P picture.
    bits.Skip(32 + 10);
    int type = static_cast<int>(bits.ReadBits(3));
    MsgFrom(2, "%s", CodingTypeLetter(type));
    // The raw three bits are returned, so values above kFrameB can reach the caller.
    return type;
}

int FrameTypeOf(const uint8_t* buffer, size_t length)
{
    int size = static_cast<int>(length);
    int start = FindPictureStart(buffer, size);
    if (start < 0 || start + 5 >= size)
        return kFrameUnknown;
    // This is the same field that PictureCodingType reads bit by bit: start code in bytes 0 to 3,
    // temporal reference in byte 4 and the top two bits of byte 5, then the type. The check above
    // keeps byte 5 inside the buffer.
    return (buffer[start + 5] >> 3) & 0x7;
}

int TemporalReference(const uint8_t* buffer, int limit)
{
    int start = FindCode(buffer, limit - 1, 0x00);
    if (start < 0)
        return -1;
    BitReader bits(buffer, static_cast<size_t>(limit), static_cast<size_t>(start));
    bits.Skip(32);
    // The ten bits are byte 4 followed by the top two bits of byte 5: 01 40 gives 1 * 4 + 1 = 5.
    return static_cast<int>(bits.ReadBits(10));
}

// The start code is skipped without being checked. The fields end halfway through byte 7, so 8
// bytes are needed. Bytes 2D 01 E0 after the code give 0x2D0 = 720 by 0x1E0 = 480.
bool ReadSequenceSize(const uint8_t* buffer, size_t length, SequenceSize& size)
{
    BitReader bits(buffer, length);
    bits.Skip(32);
    int horizontal = static_cast<int>(bits.ReadBits(12));
    int vertical = static_cast<int>(bits.ReadBits(12));
    int aspectRatio = static_cast<int>(bits.ReadBits(4));
    if (bits.overrun())
        return false;
    // Written only after the overrun check, so a failed call leaves the caller's values as they
    // were.
    size.horizontal = horizontal;
    size.vertical = vertical;
    size.aspectRatio = aspectRatio;
    return true;
}

int FrameRateCode(const uint8_t* buffer, int limit)
{
    int start = FindCode(buffer, limit - 1, 0xB3);
    if (start < 0)
        return -1;
    BitReader bits(buffer, static_cast<size_t>(limit), static_cast<size_t>(start));
    // Steps over the start code, both sizes and the aspect ratio; the rate code is then the low
    // half of byte 7. A header that ends before it gives -1, the same as no header.
    bits.Skip(32 + 12 + 12 + 4);
    int code = static_cast<int>(bits.ReadBits(4));
    return bits.overrun() ? -1 : code;
}

namespace {

// The fields of a picture coding extension whose start code is at the
// reader's cursor; -1 when it is cut short.
int ReadCodingExtensionFields(BitReader& bits, PictureCodingExtension& extension)
{
    bits.Skip(32);
    bits.Skip(5 * 4); // extension id and the four f_codes
    bits.Skip(2 + 2); // intra_dc_precision, picture_structure
    int topFieldFirst = static_cast<int>(bits.ReadBits(1));
    // These five are frame_pred_frame_dct, concealment_motion_vectors, q_scale_type,
    // intra_vlc_format and alternate_scan; the single bit skipped further down is chroma_420_type.
    bits.Skip(5);
    int repeatFirstField = static_cast<int>(bits.ReadBits(1));
    bits.Skip(1);
    int progressiveFrame = static_cast<int>(bits.ReadBits(1));
    // The last field is bit 65 counted from the start code, so 9 bytes are needed. The check
    // stands before the assignments so that a cut-short extension leaves the caller's struct
    // untouched.
    if (bits.overrun())
        return -1;
    extension.topFieldFirst = topFieldFirst;
    extension.repeatFirstField = repeatFirstField;
    extension.progressiveFrame = progressiveFrame;
    return repeatFirstField;
}

} // namespace

int ReadPictureCodingExtension(const uint8_t* buffer, int limit, PictureCodingExtension& extension)
{
    // Starting at the picture header passes over extensions that stand before it. Without a
    // picture header the whole buffer is searched.
    int from = FindPictureStart(buffer, limit);
    if (from < 0)
        from = 0;
    // The extension is read from its start code on: one byte more than the
    // code itself must be there.
    int64_t start = limit < 5 ? -1 : FindStartCode(buffer, static_cast<size_t>(limit) - 1, static_cast<size_t>(from), 0xB5);
    if (start < 0)
        return -1;
    BitReader bits(buffer, static_cast<size_t>(limit), static_cast<size_t>(start));
    return ReadCodingExtensionFields(bits, extension);
}

// Unlike ReadPictureCodingExtension, this cannot tell a cut-short extension from a cleared flag:
// both give 0.
int RepeatFirstField(const uint8_t* buffer, size_t length)
{
    BitReader bits(buffer, length);
    PictureCodingExtension extension;
    int repeat = ReadCodingExtensionFields(bits, extension);
    return repeat < 0 ? 0 : repeat;
}

bool IsRealPack(const uint8_t* buffer, size_t offset, size_t end)
{
    // A pack header without stuffing takes 14 bytes, and the start code that must follow takes 4
    // more.
    if (end < offset + 18)
        return false;
    // The reader spans the buffer from its beginning, with its cursor at offset, because end is an
    // absolute position and not a length.
    BitReader bits(buffer, end, offset);
    bits.Skip(32);
    bits.Skip(2 + 3 + 1 + 15 + 1 + 15 + 1); // '01', SCR and markers
    bits.Skip(9 + 1 + 22 + 7);              // SCR extension, marker, mux rate, markers, reserved
    // 32 + 38 + 39 bits have been passed, so these three are the low bits of byte 13 and end the
    // fixed header. With 0 to 7 stuffing bytes, the next code begins at byte 14 to 21.
    int stuffing = static_cast<int>(bits.ReadBits(3));
    bits.Skip(8 * stuffing);
    uint32_t following = bits.ReadBits(32);
    if (bits.overrun())
        return false; // the stuffing runs into the end of the buffer
    // As a 32-bit number, 00 00 01 xx is 0x100 to 0x1FF, so the range test accepts any code byte
    // after the prefix.
    if (following >= 0x100 && following < 0x200)
        return true;
    MsgAt(2, "ACK: Got 0x%X following the PACK. Not a real PACK...\n", following);
    return false;
}

void PrintSequenceHeader(const uint8_t* buffer, size_t length)
{
    BitReader bits(buffer, length);
    uint32_t code = bits.ReadBits(32);
    uint32_t horizontal = bits.ReadBits(12);
    uint32_t vertical = bits.ReadBits(12);
    uint32_t aspect = bits.ReadBits(4);
    uint32_t rate = bits.ReadBits(4);
    // Fields are all read before the first message, so a header of fewer than 8 bytes prints
    // nothing at all.
    if (bits.overrun())
        return;
    Msg("\n\tSequence Code = 0x%X\n", code);
    Msg("\tHorz size = 0x%X (%d)\n", horizontal, static_cast<int>(horizontal));
    Msg("\tVert size = 0x%X (%d)\n", vertical, static_cast<int>(vertical));
    Msg("\tAspect Ratio = 0x%X == ", aspect);
    static const char* const kAspectNames[] = {"Forbidden\n", "Square\n", "4:3\n", "16:9\n",
                                               "21:1-2 (Who knows the docs weren't clear...)\n"};
    // Four bits reach 15 but the table has five entries; the test keeps the index inside it. The
    // rate below is treated likewise, with nine entries.
    Msg("%s", aspect < 5 ? kAspectNames[aspect] : "Reserved\n");
    Msg("\tFrame Rate = 0x%X == ", rate);
    static const char* const kRateNames[] = {"Forbidden\n", "23.976\n", "24\n",    "25\n",   "29.97\n",
                                             "30\n",        "50\n",     "59.94\n", "60\n"};
    Msg("%s", rate < 9 ? kRateNames[rate] : "Reserved\n");
}

void PrintGopHeader(const uint8_t* buffer, size_t length)
{
    BitReader bits(buffer, length);
    uint32_t code = bits.ReadBits(32);
    uint32_t dropFrame = bits.ReadBits(1);
    uint32_t hours = bits.ReadBits(5);
    uint32_t minutes = bits.ReadBits(6);
    // A marker bit separates minutes from seconds in the 25-bit time code. With the two flags
    // after it the header takes 59 bits, so 8 bytes are needed.
    bits.Skip(1);
    uint32_t seconds = bits.ReadBits(6);
    uint32_t pictures = bits.ReadBits(6);
    uint32_t closedGop = bits.ReadBits(1);
    uint32_t brokenLink = bits.ReadBits(1);
    if (bits.overrun())
        return;
    Msg("GOP Code = 0x%X\n", code);
    Msg("Drop Frame Flag = 0x%X (%d)\n", dropFrame, static_cast<int>(dropFrame));
    Msg("Hours = 0x%X (%d)\n", hours, static_cast<int>(hours));
    Msg("Minutes = 0x%X (%d)\n", minutes, static_cast<int>(minutes));
    Msg("Seconds = 0x%X (%d)\n", seconds, static_cast<int>(seconds));
    Msg("Pictures = 0x%X (%d)\n", pictures, static_cast<int>(pictures));
    Msg("Closed_GOP = 0x%X (%d)\n", closedGop, static_cast<int>(closedGop));
    Msg("Broken Link = 0x%X (%d)\n", brokenLink, static_cast<int>(brokenLink));
}

void PrintPictureHeader(const uint8_t* buffer, size_t length)
{
    BitReader bits(buffer, length);
    bits.Skip(32);
    uint32_t temporalReference = bits.ReadBits(10);
    uint32_t codingType = bits.ReadBits(3);
    // Start code, temporal reference and type take 45 bits, so fewer than 6 bytes print nothing.
    if (bits.overrun())
        return;
    // vbv_delay and the full_pel/f_code fields of P and B pictures follow;
    // nothing of them is shown.
    Msg("\t\t\t\t\t\tTemporal Reference = 0x%X (%d)\n", temporalReference, static_cast<int>(temporalReference));
    Msg("\t\t\t\t\t\tPicture Coding Type = 0x%X (%d) ", codingType, static_cast<int>(codingType));
    Msg("%s\n", CodingTypeLetter(static_cast<int>(codingType)));
}

} // namespace vexlin
