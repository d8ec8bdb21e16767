// MuxNode: one video frame or one audio frame with its time stamps, the
// unit between the demultiplexers and the writers; and its lists.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlin {

enum NodeKind { kNodeNone = 0, kNodeVideo = 1, kNodeAudio = 2 };

// Zero bytes kept after every payload.
constexpr uint32_t kNodeSpare = 10;

struct MuxNode {
    int kind = kNodeNone;
    uint32_t size = 0;     // payload bytes in use
    uint32_t capacity = 0; // payload bytes allocated: size asked for + 10
    // 90 kHz. A demultiplexer stores the stream's stamp modulo 2^32
    // (0xFFFFFFFF = still to be filled in); a writer's intake widens it to
    // one continuous count, which goes on past 2^32.
    int64_t pts = 0;
    int64_t dts = 0;
    int flag = 0;
    int64_t chunkOffset = -1; // file offset of the chunk of the first record
    // The payload: writers read `size` bytes from here. Owned (std::malloc
    // family), zero-filled at creation, 10 zero bytes after the payload.
    uint8_t* data = nullptr;
    // Set when data points into a block it does not start (a frame handed on
    // where it was assembled): the block to free. Null: data is the block.
    uint8_t* block = nullptr;
    MuxNode* next = nullptr;
};

// Null (after "ERROR: Out of memory getting a new MuxNode!\n" or "... MuxNode
// buffer!\n") when memory runs out.
MuxNode* NewVideoNode(uint32_t size, uint32_t pts);
MuxNode* NewAudioNode(uint32_t size, uint32_t pts);
// The same for a caller that fills all `size` payload bytes at once: only the
// spare bytes behind them are cleared.
MuxNode* NewVideoNodeToFill(uint32_t size, uint32_t pts);
MuxNode* NewAudioNodeToFill(uint32_t size, uint32_t pts);

// A node that takes over `block` (std::malloc family, `blockSize` bytes),
// its payload the `size` bytes at block + skip; the 10 bytes after them are
// cleared, so skip + size + 10 must not pass blockSize. The block is freed
// with the node, also when the node cannot be made (null, after the message).
MuxNode* NewVideoNodeInBlock(uint8_t* block, size_t blockSize, uint32_t skip, uint32_t size, uint32_t pts);
// Room for `capacity` payload bytes from data on, the new bytes zero; false
// when memory runs out (the node is left as it was).
bool GrowNode(MuxNode* node, uint32_t capacity);

void AppendNode(MuxNode** list, MuxNode* node);
// Frees the node the link holds and clears the link.
void FreeNode(MuxNode** link);
void FreeNodeList(MuxNode** list);

// Moves the leading bytes of an audio node that belong to the frame before
// it back onto that frame.
void ReAlign(MuxNode* list);
void DumpNodeList(const MuxNode* list, const char* label);

} // namespace vexlin
