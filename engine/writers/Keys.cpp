// The key file writer: one record per I-frame as the frames arrive, the
// bad-chunk, source path and source kind records at close.
#include "engine/writers/Keys.h"

#include <cctype>
#include <cstring>

#include "engine/core/Engine.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/mpeg/StartCode.h"
#include "engine/ty/TyFormat.h"

namespace vexlin {

namespace {

constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kPictureStartCode = 0x00;

void PutInt32(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

// A start code whose first byte lies below length - 4: one byte at least
// follows its code byte.
int64_t FindCodeBefore(const MuxNode* node, uint8_t code)
{
    if (node->size < 5)
        return -1;
    return FindStartCode(node->data, node->size - 1, 0, code);
}

} // namespace

KEYS::KEYS() { outputKind = kOutputKeyFile; }

KEYS::~KEYS() = default;

int KEYS::open(const char* name)
{
    openSecondFile = 0;
    return BaseWriter::open(name);
}

void KEYS::takeStreamFacts(const StreamFacts& facts)
{
    BaseWriter::takeStreamFacts(facts);
    sourceKind = facts.input;
}

const char* KEYS::SourceKind(const std::string& path, InputKind kind)
{
    if (path.size() >= 3) {
        const char* tail = path.c_str() + path.size() - 3;
        if (std::toupper(static_cast<unsigned char>(tail[0])) == 'T' &&
            std::toupper(static_cast<unsigned char>(tail[1])) == 'M' &&
            std::toupper(static_cast<unsigned char>(tail[2])) == 'F')
            return "TMF";
    }
    return kind == InputKind::ProgramStream ? "VOB" : "TY";
}

void KEYS::process(MuxNode* node)
{
    if (!node)
        return;
    if (node->kind == kNodeVideo) {
        videoQueue.append(node);
    } else if (node->kind == kNodeAudio) {
        audioQueue.append(node);
    } else {
        Msg("Key ERROR: We got a bad internal packet type somehow?\n");
        FreeNode(&node);
    }
}

void KEYS::finish(int) { writeQueuedFrames(); }

void KEYS::close()
{
    BaseWriter::close();
    writeQueuedFrames();
    if (badChunks) {
        for (int64_t position : *badChunks) {
            uint8_t chunk[4];
            PutInt32(chunk, static_cast<uint32_t>(position / kChunkSize));
            writeRecord(false, kBadChunkTag, chunk, sizeof chunk, 0, 0, 0, 0);
        }
    }
    const char* kind = SourceKind(sourcePath, sourceKind);
    writeRecord(false, kSourcePathTag, reinterpret_cast<const uint8_t*>(sourcePath.c_str()),
                static_cast<uint32_t>(sourcePath.size() + 1), 0, 0, 0, 0);
    writeRecord(false, kSourceKindTag, reinterpret_cast<const uint8_t*>(kind), static_cast<uint32_t>(std::strlen(kind) + 1),
                0, 0, 0, 0);
    closeFiles();
}

void KEYS::writeQueuedFrames()
{
    // Audio plays no part in the index.
    audioQueue.clear();
    for (const MuxNode* node = videoQueue.head(); node; node = node->next)
        if (FrameTypeOf(node->data, node->size) == kFrameI)
            writeFrameRecord(node);
    videoQueue.clear();
}

void KEYS::writeFrameRecord(const MuxNode* node)
{
    int64_t sequence = FindCodeBefore(node, kSequenceHeaderCode);
    if (sequence >= 0) {
        SequenceSize size;
        if (ReadSequenceSize(node->data + sequence, node->size - static_cast<size_t>(sequence), size)) {
            horizontalSize = size.horizontal;
            verticalSize = size.vertical;
            aspectCode = size.aspectRatio;
        }
    }
    int64_t picture = FindCodeBefore(node, kPictureStartCode);
    uint32_t from = picture >= 0 ? static_cast<uint32_t>(picture) : 0;
    // Cut files and Cutdesk work with the stamps modulo 2^32. The last three
    // values of that clock are the tags of the records after the frames: a
    // frame stamped there is recorded a tick or three earlier, still inside
    // its frame, so that no reader takes it for one of them.
    uint32_t stamp = static_cast<uint32_t>(node->pts);
    constexpr uint32_t kLastFrameStamp = static_cast<uint32_t>(kSourceKindTag) - 1;
    if (stamp > kLastFrameStamp)
        stamp = kLastFrameStamp;
    writeRecord(true, static_cast<int32_t>(stamp), node->data + from, node->size - from, verticalSize, horizontalSize,
                aspectCode, node->chunkOffset);
    ++videoFramesWritten;
    engine().counters.video.noteWritten(node->pts, engine().frameDuration);
}

void KEYS::writeRecord(bool frameRecord, int32_t tag, const uint8_t* payload, uint32_t length, int32_t vertical,
                       int32_t horizontal, int32_t aspect, int64_t position)
{
    uint8_t header[kMagicSize + kHeaderSize];
    size_t used = 0;
    if (frameRecord && magicPending) {
        std::memcpy(header, kMagic, kMagicSize);
        used = kMagicSize;
        magicPending = 0;
    }
    const uint64_t bits = static_cast<uint64_t>(position);
    const uint32_t fields[8] = {static_cast<uint32_t>(recordCounter++), static_cast<uint32_t>(tag), length,
                                static_cast<uint32_t>(vertical),   static_cast<uint32_t>(horizontal),
                                static_cast<uint32_t>(aspect),     static_cast<uint32_t>(bits),
                                static_cast<uint32_t>(bits >> 32)};
    for (int i = 0; i < 8; ++i)
        PutInt32(header + used + 4 * i, fields[i]);
    used += kHeaderSize;
    // The payload is written from the frame itself, right after its header.
    // Each record is on disk as soon as it is written: the key file can be
    // read while the run goes on.
    if (writeOutput(mainFile, header, used) && (length == 0 || writeOutput(mainFile, payload, length)))
        mainFile.flush();
}

} // namespace vexlin
