// The video holding queue of the program stream input: a reference picture
// and the B pictures decoded after it wait for the next reference picture;
// then the missing time stamps are filled in in display order and the group
// goes to the writer in decoding order.
#include <cstring>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/mpeg/StartCode.h"
#include "engine/mux/NodeQueue.h"
#include "engine/splitter/VobSplitter.h"

namespace vexlin {

namespace {

const char* QueueLetter(int type)
{
    switch (type) {
    case kFrameI: return "I";
    case kFrameP: return "P";
    case kFrameB: return "B";
    default: return "Z";
    }
}

// Appends every node of `from` to `to`, in order.
void MoveAll(NodeQueue& from, NodeQueue& to)
{
    MuxNode* list = from.detachAll();
    while (MuxNode* node = list) {
        list = node->next;
        to.append(node);
    }
}

bool Unstamped(const MuxNode* node) { return static_cast<uint32_t>(node->pts) == VobSplitter::kNoPts; }

} // namespace

uint32_t VobSplitter::PulldownDuration()
{
    if (engine().palFlag)
        return 5400;
    pulldownToggle ^= 1;
    return pulldownToggle ? 4505 : 4504;
}

int VobSplitter::HasRepeatFirstField(const MuxNode* node)
{
    const uint8_t* bytes = node->data;
    size_t size = node->size;
    bool armed = false;
    for (int64_t at = FindStartCodePrefix(bytes, size, 0); at >= 0 && static_cast<size_t>(at) + 3 < size;
         at = FindStartCodePrefix(bytes, size, static_cast<size_t>(at) + 3)) {
        uint8_t code = bytes[at + 3];
        if (code == 0x00)
            armed = true;
        else if (code == 0xB3)
            armed = false;
        else if (code == 0xB5 && armed)
            return RepeatFirstField(bytes + at, size - static_cast<size_t>(at));
    }
    return 0;
}

uint32_t VobSplitter::FrameDuration(const MuxNode* node)
{
    return HasRepeatFirstField(node) > 0 ? PulldownDuration() : engine().frameDuration;
}

void VobSplitter::DumpQueueEntry(const char* label, const MuxNode* node) const
{
    Msg("Q: %s == ", label);
    Msg("%s - ", QueueLetter(FrameTypeOf(node->data, node->size)));
    Msg("(%d) - ", static_cast<int>(static_cast<uint32_t>(node->pts)));
    PrintTime(static_cast<uint32_t>(node->pts));
    Msg("\n");
}

void VobSplitter::HandOnVideo(MuxNode* node)
{
    if (noOutput) {
        FreeNode(&node);
        return;
    }
    if (keyFramesOnly) {
        int type = FrameTypeOf(node->data, node->size);
        // A key frame record needs the frame's stamp: a frame that neither
        // its own header nor a neighbour's gave one is left out of the index.
        if (Unstamped(node)) {
            if (type == kFrameI && unstampedKeyFrames++ == 0)
                Msg("Key file: the I-frame at offset %lld has no time stamp, and no frame near it has one to count "
                    "from: it is left out of the index.\n",
                    static_cast<long long>(node->chunkOffset));
            FreeNode(&node);
            return;
        }
        // The key file keeps the I-frames; of every other frame the picture
        // header is enough.
        if (type != kFrameI && type != kFrameUnknown) {
            uint32_t header = static_cast<uint32_t>(FindPictureStart(node->data, static_cast<int>(node->size))) + 8;
            if (header < node->size)
                node->size = header;
        }
    }
    emit(node);
}

void VobSplitter::CompleteGroup(int headType, bool inputEnded)
{
    const bool dump = engine().verbosity == 3;
    if (dump) {
        Msg("\nIn the video Holding Q!\n");
        for (const MuxNode* node = holdQueue.head(); node; node = node->next)
            DumpQueueEntry("List", node);
    }
    // Display order: the groups still waiting for a clock, then the B
    // pictures of this group (they display before the reference picture
    // they follow in decoding order), then its head.
    std::vector<MuxNode*>& display = waitingDisplay;
    size_t from = display.size();
    for (MuxNode* node = holdQueue.head()->next; node; node = node->next)
        display.push_back(node);
    display.push_back(holdQueue.head());

    if (runningPTS == kNoPts) {
        // No clock yet: it starts at the first picture with a stamp, and the
        // pictures shown before it are counted back from there. A program
        // stream may carry stamps on its B pictures alone.
        size_t first = 0;
        while (first < display.size() && Unstamped(display[first]))
            ++first;
        if (first == display.size() && !inputEnded && display.size() < kMaxWaitingFrames) {
            // The group waits, in decoding order, for a stamp.
            MoveAll(holdQueue, waiting);
            return;
        }
        for (size_t i = first; i-- > 0 && first < display.size();)
            display[i]->pts = static_cast<uint32_t>(display[i + 1]->pts) - FrameDuration(display[i]);
        from = first;
    }
    for (size_t i = from; i < display.size(); ++i) {
        MuxNode* node = display[i];
        bool head = i + 1 == display.size();
        uint32_t duration = FrameDuration(node);
        if (Unstamped(node)) {
            node->pts = runningPTS;
            if (runningPTS != kNoPts)
                runningPTS += duration;
        } else if (!head || headType == kFrameI || runningPTS == kNoPts) {
            // A stamped B picture or I picture sets the clock.
            runningPTS = static_cast<uint32_t>(node->pts) + duration;
        } else if (runningPTS != kNoPts) {
            runningPTS += duration; // a stamped P picture does not
        }
        if (dump)
            DumpQueueEntry("Fixing frame", node);
    }
    display.clear();

    MoveAll(holdQueue, waiting);
    MuxNode* list = waiting.detachAll();
    while (list) {
        MuxNode* node = list;
        list = list->next;
        node->next = nullptr;
        if (dump)
            DumpQueueEntry("Flushing frame", node);
        if (Unstamped(node))
            DumpQueueEntry("ACK!!! Got a -1L PTS == ", node);
        HandOnVideo(node);
    }
}

void VobSplitter::QueueVideoFrame(MuxNode* node, int type)
{
    if ((type == kFrameI || type == kFrameP) && !holdQueue.empty()) {
        MuxNode* head = holdQueue.head();
        int headType = PictureCodingType(head->data, static_cast<int>(head->size));
        if (type == kFrameP && !firstGopChecked) {
            // B pictures right after the first I picture belong to a GOP
            // before it: they cannot be decoded.
            MuxNode* second = head->next;
            if (second && headType == kFrameI &&
                PictureCodingType(second->data, static_cast<int>(second->size)) == kFrameB) {
                MuxNode* drops = holdQueue.detachAll()->next;
                holdQueue.append(head);
                while (MuxNode* drop = drops) {
                    drops = drop->next;
                    if (engine().verbosity == 3)
                        DumpQueueEntry("B-Frame Free", drop);
                    drop->next = nullptr;
                    FreeNode(&drop);
                }
            }
            firstGopChecked = 1;
        }
        CompleteGroup(headType);
    }
    MsgAt(3, "Q it - %s\n", QueueLetter(type));
    holdQueue.append(node);
}

void VobSplitter::FlushHoldingQueue()
{
    if (vidLen > 0) {
        // The last frame, which no further picture ends. A reference picture
        // closes the group before it, like any other.
        int64_t picture = FindStartCode(vidBuf, vidLen, 0, 0x00);
        if (picture >= 0 || !holdQueue.empty()) {
            uint32_t pts = FrameStamp(picture >= 0 ? static_cast<uint32_t>(picture) : 0);
            MuxNode* node = NewVideoNodeToFill(vidLen, pts);
            if (node) {
                std::memcpy(node->data, vidBuf, vidLen);
                node->chunkOffset = marks.empty() ? -1 : marks.front().offset;
            }
            int type = FrameTypeOf(vidBuf, vidLen);
            DropFrontOfVideo(vidLen, vidLen);
            if (node)
                QueueVideoFrame(node, type);
        } else {
            DropFrontOfVideo(vidLen, vidLen);
        }
    }
    if (holdQueue.empty()) {
        if (waiting.empty())
            return;
        // Groups still waiting for a stamp go as they are.
        MoveAll(waiting, holdQueue);
        waitingDisplay.clear();
    }
    CompleteGroup(PictureCodingType(holdQueue.head()->data, static_cast<int>(holdQueue.head()->size)), true);
}

} // namespace vexlin
