// Start-code searches and field extractors for MPEG-2 PES, pack and video
// headers, and the diagnostic printers of sequence, GOP and picture headers.
//
// Every extractor takes the length of its buffer and never reads past it:
// a header cut short yields 0 (or false).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlin {

// Byte offset of the first match, or -1.
int FindVideoPes(const uint8_t* buffer, int limit);          // 00 00 01 E0
int FindAudioPes(const uint8_t* buffer, int limit);          // 00 00 01 C0 / BD at offsets 0..4
int FindPictureStart(const uint8_t* buffer, int limit);      // 00 00 01 00
int FindPictureOrSequence(const uint8_t* buffer, int limit); // 00 00 01 00 / B3

// The 32-bit PTS of a PES header (PTS modulo 2^32); 1 for a padding stream,
// 0 when there is no PTS or the stream is not BD, C0, E0 or BE.
uint32_t PesPts(const uint8_t* buffer, size_t length);
// The PTS of an 11-byte DTivo MPEG audio PES header (PTS field at byte 6).
uint32_t DTivoAudioPts(const uint8_t* buffer, size_t length);
// 9 + PES_header_data_length of the first PES header among the first 256
// positions, or 0.
int PesHeaderLength(const uint8_t* buffer, int limit);
// picture_coding_type of a picture header.
enum FrameType { kFrameUnknown = 0, kFrameI = 1, kFrameP = 2, kFrameB = 3 };

// The FrameType of the first picture header, kFrameUnknown when there is
// none; prints its letter at verbosity 2 or more.
int PictureCodingType(const uint8_t* buffer, int limit);
// The same, quietly (the multiplexers ask for every frame).
int FrameTypeOf(const uint8_t* buffer, size_t length);
// The temporal reference of the first picture header, -1 when there is none.
int TemporalReference(const uint8_t* buffer, int limit);

struct SequenceSize {
    int horizontal = 0;
    int vertical = 0;
    int aspectRatio = 0;
};
// Buffer at a sequence header start code; false when it is cut short.
bool ReadSequenceSize(const uint8_t* buffer, size_t length, SequenceSize& size);
// frame_rate_code of the first sequence header, -1 when there is none.
int FrameRateCode(const uint8_t* buffer, int limit);

struct PictureCodingExtension {
    int topFieldFirst = 0;
    int repeatFirstField = 0;
    int progressiveFrame = 0;
};
// The coding extension after the first picture header. Returns
// repeat_first_field, or -1 when there is no complete extension.
int ReadPictureCodingExtension(const uint8_t* buffer, int limit, PictureCodingExtension& extension);
// Buffer at a picture coding extension start code: repeat_first_field.
int RepeatFirstField(const uint8_t* buffer, size_t length);

// True when a start-code prefix follows the pack header at `offset`.
bool IsRealPack(const uint8_t* buffer, size_t offset, size_t end);

// Diagnostics, buffer at the start code.
void PrintSequenceHeader(const uint8_t* buffer, size_t length);
void PrintGopHeader(const uint8_t* buffer, size_t length);
void PrintPictureHeader(const uint8_t* buffer, size_t length);

} // namespace vexlin
