// MuxNode allocation, list operations, audio re-alignment and the list dump.
#include "engine/mux/MuxNode.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/mpeg/AudioHeaders.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/mpeg/StartCode.h"

namespace vexlin {

namespace {

// Creates, grows, links and frees the nodes that carry one frame each, and moves misplaced leading
// bytes between neighbouring audio nodes. A creator returns either a complete node or null. Lists
// are plain chains through `next`, changed through the address of a link, so the head needs no
// case of its own. Growing and freeing both start from the pointer the allocator gave: `block`
// when it is set, `data` otherwise.
constexpr uint32_t kSpareBytes = kNodeSpare;

MuxNode* NewNode(int kind, uint32_t size, uint32_t pts, bool clear)
{
    MuxNode* node = new (std::nothrow) MuxNode;
    if (!node) {
        Msg("ERROR: Out of memory getting a new MuxNode!\n");
        return nullptr;
    }
    // A size so large that the spare bytes would wrap cannot be allocated.
    if (size > UINT32_MAX - kSpareBytes) {
        Msg("ERROR: Out of memory getting a new MuxNode buffer!\n");
        delete node;
        return nullptr;
    }
    // calloc clears payload and spare bytes together; after malloc the spare bytes are cleared
    // below. The sum is 32 bits wide: without the check above, a size of 4294967290 would wrap to
    // 4 and the payload would run past its buffer.
    node->data = static_cast<uint8_t*>(clear ? std::calloc(size + kSpareBytes, 1) : std::malloc(size + kSpareBytes));
    if (!node->data) {
        Msg("ERROR: Out of memory getting a new MuxNode buffer!\n");
        delete node;
        return nullptr;
    }
    if (!clear)
        std::memset(node->data + size, 0, kSpareBytes);
    node->kind = kind;
    node->size = size;
    node->capacity = size + kSpareBytes;
    node->pts = pts;
    return node;
}

// Two bytes at `p` (the caller's loop holds them).
bool IsFrameSync(const uint8_t* p) { return IsLayerIISync(p, 2) || IsAc3Sync(p, 2); }

// Makes room for `extra` more bytes; payloads normally have 10 spare bytes,
// but a node that has been realigned before may have used them up.
bool Reserve(MuxNode* node, uint32_t extra)
{
    // The spare bytes are used up first. A 576-byte node with capacity 586 takes 5 bytes twice in
    // place; a third 5 would make 591, so the buffer grows to 586 + 5 + 10 = 601.
    if (node->size + extra <= node->capacity)
        return true;
    return GrowNode(node, node->size + extra + kSpareBytes);
}

const char* KindName(int kind)
{
    switch (kind) {
    case kNodeNone: return "None";
    case kNodeVideo: return "Video";
    case kNodeAudio: return "Audio";
    default: return "NA";
    }
}

void PrintFieldOrder(const MuxNode* node, int codingType)
{
    PictureCodingExtension extension;
    int repeat = ReadPictureCodingExtension(node->data, static_cast<int>(node->size), extension);
    if (repeat < 0)
        return;
    char iLetter = codingType == kFrameI ? 'I' : ' ';
    // A frame at 29.97 frames a second lasts 3003 ticks of 90 kHz; a repeated field adds half a
    // frame, 1501.5, which rounds up to 4505 in all.
    if (repeat)
        Msg("\t\t\t\t\t\ttff = %d && %crff = %d ***PRED: 4505 in duration!\n", extension.topFieldFirst, iLetter, repeat);
    else
        Msg("\t\t\t\t\t\ttff = %d && %crff = %d ***PRED: 3003 in duration!\n", extension.topFieldFirst, iLetter, repeat);
    // The letters are the fields in display order: top first with a repeat prints TB T, bottom
    // first without one prints BT.
    Msg("%s", extension.topFieldFirst ? "\t\tTB" : "\t\tBT");
    Msg(" ");
    if (repeat)
        Msg("%s", extension.topFieldFirst ? "T" : "B");
    Msg("\n\n");
}

} // namespace

MuxNode* NewVideoNode(uint32_t size, uint32_t pts) { return NewNode(kNodeVideo, size, pts, true); }
MuxNode* NewAudioNode(uint32_t size, uint32_t pts) { return NewNode(kNodeAudio, size, pts, true); }
MuxNode* NewVideoNodeToFill(uint32_t size, uint32_t pts) { return NewNode(kNodeVideo, size, pts, false); }
MuxNode* NewAudioNodeToFill(uint32_t size, uint32_t pts) { return NewNode(kNodeAudio, size, pts, false); }

MuxNode* NewVideoNodeInBlock(uint8_t* block, size_t blockSize, uint32_t skip, uint32_t size, uint32_t pts)
{
    MuxNode* node = new (std::nothrow) MuxNode;
    if (!node) {
        Msg("ERROR: Out of memory getting a new MuxNode!\n");
        std::free(block);
        return nullptr;
    }
    node->kind = kNodeVideo;
    node->size = size;
    node->pts = pts;
    node->data = block + skip;
    // With skip 0 the payload starts the block, so `data` is enough to free it. Otherwise `data`
    // points inside, and the allocator's pointer has to be kept.
    node->block = skip > 0 ? block : nullptr;
    node->capacity = static_cast<uint32_t>(blockSize - skip);
    std::memset(node->data + size, 0, kSpareBytes);
    return node;
}

bool GrowNode(MuxNode* node, uint32_t capacity)
{
    if (capacity <= node->capacity)
        return true;
    uint8_t* base = node->block ? node->block : node->data;
    size_t skip = static_cast<size_t>(node->data - base);
    // realloc needs the start of the block, so the payload's offset is added back afterwards. The
    // block may move: pointers into the old payload are stale after a successful call.
    auto* grown = static_cast<uint8_t*>(std::realloc(base, skip + capacity));
    // A failed realloc leaves the old block alone, and no field of the node has changed yet.
    if (!grown)
        return false;
    node->data = grown + skip;
    if (node->block)
        node->block = grown;
    std::memset(node->data + node->capacity, 0, capacity - node->capacity);
    node->capacity = capacity;
    return true;
}

void AppendNode(MuxNode** list, MuxNode* node)
{
    // Walks links, not nodes, so an empty list is the same case as the end of a long one. Whatever
    // hangs on the node's own `next` joins the list too.
    while (*list)
        list = &(*list)->next;
    *list = node;
}

void FreeNode(MuxNode** link)
{
    if (!*link)
        return;
    std::free((*link)->block ? (*link)->block : (*link)->data);
    delete *link;
    *link = nullptr;
}

void FreeNodeList(MuxNode** list)
{
    while (*list) {
        // FreeNode deletes the node and nulls the link, so the rest of the list has to be picked
        // up first.
        MuxNode* next = (*list)->next;
        FreeNode(list);
        *list = next;
    }
}

void ReAlign(MuxNode* list)
{
    // Keeps its value from node to node: a node with no sync at positions 0 to 5 reuses the last
    // offset found, while a sync at position 0 sets it back to 0.
    uint32_t skip = 0;
    for (MuxNode* previous = list; previous && previous->next; previous = previous->next) {
        MuxNode* node = previous->next;
        MsgAt(3, "Next: size == %d\n", static_cast<int>(node->size));
        // Only syncs inside the payload in use count.
        for (uint32_t position = 0; position <= 5 && position + 1 < node->size; ++position) {
            if (IsFrameSync(node->data + position)) {
                skip = position;
                break;
            }
        }
        // When Reserve fails, both nodes stay as they were. A sync at position 3 of a 576-byte
        // node leaves it 573 bytes and makes the one before it 3 longer; the copy precedes the
        // move, which overwrites those bytes.
        if (skip > 0 && node->size >= skip && Reserve(previous, skip)) {
            MsgAt(3, "ReAlign: Skip = %d\n", static_cast<int>(skip));
            std::memcpy(previous->data + previous->size, node->data, skip);
            previous->size += skip;
            std::memmove(node->data, node->data + skip, node->size - skip);
            node->size -= skip;
        }
    }
    if (engine().verbosity == 3) {
        int index = 1;
        for (const MuxNode* node = list; node; node = node->next, ++index) {
            Msg("%d: size == %d == ", index, static_cast<int>(node->size));
            for (uint32_t i = 0; i < 8 && i < node->capacity; ++i)
                Msg("%2X ", node->data[i]);
            Msg("\n");
        }
    }
}

void DumpNodeList(const MuxNode* list, const char* label)
{
    Msg("Dumping list: %s\n", label);
    uint32_t firstPts = list ? list->pts : 0;
    uint32_t lastIPts = 0;
    bool seenI = false;
    int index = 0;
    for (const MuxNode* node = list; node; node = node->next, ++index) {
        // An unsigned 32-bit difference still holds when the stamps pass 2^32: from 4294966296 to
        // 2003 it is 3003.
        uint32_t diff = node->pts - firstPts;
        Msg("Entry %5d: %s - ", index, KindName(node->kind));
        PrintTime(node->pts);
        Msg(" (%lu:%4lu) - %5d", static_cast<unsigned long>(node->pts), static_cast<unsigned long>(diff / 3003),
            static_cast<int>(node->size));
        Msg(" (diff:%4lu)", static_cast<unsigned long>(diff));

        if (node->kind == kNodeVideo) {
            int codingType = PictureCodingType(node->data, static_cast<int>(node->size));
            if (codingType == kFrameI) {
                uint32_t iDiff = seenI ? node->pts - lastIPts : 0;
                // Distance from the previous I-frame in ticks and in frames of 3003: 45045 is 15
                // frames. The first I-frame shows 0.
                Msg(" - I-Frame -- DIFF == %lu (%lf)\n", static_cast<unsigned long>(iDiff), iDiff / 3003.0);
                lastIPts = node->pts;
                seenI = true;
            } else if (codingType == kFrameP) {
                Msg(" - P-Frame\n");
            } else if (codingType == kFrameB) {
                Msg(" - B-Frame\n");
            }
            // A picture start arms the scan, a sequence header disarms it;
            // each extension met while armed shows the field order.
            bool armed = false;
            auto any = [](uint8_t) { return true; };
            for (int64_t at = FindStartCodeIf(node->data, node->size, 0, any); at >= 0;
                 at = FindStartCodeIf(node->data, node->size, static_cast<size_t>(at) + 1, any)) {
                uint8_t code = node->data[at + 3];
                if (code == 0x00)
                    armed = true;
                else if (code == 0xB3)
                    armed = false;
                else if (code == 0xB5 && armed)
                    PrintFieldOrder(node, codingType);
            }
        } else if (node->kind == kNodeAudio) {
            Msg(" - Audio-Frame\n");
        }

        if (engine().verbosity == 2) {
            Msg("Body Block:\n");
            // At most three rows of 16 bytes; the second test in the loop ends a short last row,
            // as for a 20-byte payload.
            uint32_t shown = node->size < 48 ? node->size : 48;
            for (uint32_t i = 0; i < shown; ++i) {
                Msg("%2x ", node->data[i]);
                if (i % 16 == 15 || i + 1 == shown)
                    Msg("\n");
            }
        }
    }
    Msg("\n");
}

} // namespace vexlin
