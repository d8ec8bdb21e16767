// Output file naming, node intake with its time-stamp repairs, video frame
// completion and the video start rule.
#include "engine/writers/BaseWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/mpeg/StartCode.h"

namespace vexlin {

namespace {

constexpr int64_t kResetWindow = 900000; // 10 s: further back is a PTS reset
// Audio and video stamps this close together tell the same time.
constexpr int64_t kSameTime = 2 * 90000;
// How long audio that went far back waits for the video to show the same
// jump: a reset reaches both streams at once, so a few frames suffice.
constexpr int kConfirmVideoFrames = 10;
constexpr int kConfirmAudioFrames = 32; // the bound when no video comes

bool PathExists(const std::string& path)
{
    struct stat info;
    // lstat: a dangling symbolic link counts as taken, so that nothing is
    // written through it.
    return ::lstat(path.c_str(), &info) == 0;
}

// Offset of the first 00 00 01 in the payload, -1 when there is none.
int FirstStartCode(const MuxNode* node)
{
    return static_cast<int>(FindStartCodePrefix(node->data, node->size, 0));
}

bool QueueHoldsPts(const MuxNode* list, int64_t pts)
{
    for (; list; list = list->next) {
        if (list->pts == pts)
            return true;
    }
    return false;
}

// Further back than ten frame periods before `last` is a jump.
int64_t JumpFloor(int64_t last, int64_t frame) { return last - 10 * frame; }

} // namespace

BaseWriter::BaseWriter() = default;

BaseWriter::~BaseWriter()
{
    FreeNode(&heldVideo);
}

void BaseWriter::takeStreamFacts(const StreamFacts& facts)
{
    audioFrameDuration = facts.audioFrameDuration;
    audioFrameSize = facts.audioFrameSize;
    tivoType = facts.recorder;
}

int BaseWriter::open(const char* name)
{
    closeFiles();
    const OutputExtensions extensions = ExtensionsOf(outputKind, engine().audioExtension);
    const char* mainExtension = extensions.main;
    const std::string& secondExtension = extensions.second;

    std::string base = name;
    const std::string& directory = engine().outputDirectory;
    if (!directory.empty()) {
        size_t slash = base.rfind('/');
        std::string leaf = slash == std::string::npos ? base : base.substr(slash + 1);
        base = directory;
        if (base.back() != '/')
            base += '/';
        base += leaf;
    }

    mainName = base + "." + mainExtension;
    secondName = base + "." + secondExtension;
    logName = base + ".txt";
    // Numbered by the main file; a writer that keeps existing files numbers
    // past any of its files that exists, and creates each one new.
    auto taken = [&] {
        return PathExists(mainName) ||
               (keepExistingFiles && ((openSecondFile != 0 && PathExists(secondName)) ||
                                      (textLogFlag != 0 && PathExists(logName))));
    };
    for (int number = 1; taken(); ++number) {
        if (number > kMaxNameNumber) {
            Msg("Failed to open file %s: %s\n", mainName.c_str(), std::strerror(EEXIST));
            return -1;
        }
        std::string numbered = base + "-" + std::to_string(number);
        mainName = numbered + "." + mainExtension;
        secondName = numbered + "." + secondExtension;
        logName = numbered + ".txt";
    }

    struct Wanted {
        FileReader& file;
        const std::string& path;
        bool wanted;
    } files[] = {
        {mainFile, mainName, true},
        {secondFile, secondName, openSecondFile != 0},
        {logFile, logName, textLogFlag != 0},
    };
    for (Wanted& entry : files) {
        if (!entry.wanted)
            continue;
        errno = 0;
        if (entry.file.open(entry.path.c_str(), keepExistingFiles ? "wbx" : "wb") != 1) {
            int error = errno ? errno : EIO;
            closeFiles();
            Msg("Failed to open file %s: %s\n", entry.path.c_str(), std::strerror(error));
            return -1;
        }
    }
    return 0;
}

void BaseWriter::closeFiles()
{
    mainFile.close();
    secondFile.close();
    logFile.close();
}

bool BaseWriter::writeOutput(FileReader& file, const uint8_t* bytes, size_t length)
{
    if (writeFailed || !file.isOpen())
        return false;
    if (file.writeAll(bytes, length) == 0)
        return true;
    noteWriteFailure();
    return false;
}

void BaseWriter::noteWriteFailure()
{
    if (writeFailed)
        return;
    writeFailed = true;
    ++outputErrors;
}

void BaseWriter::close()
{
    // No video is left to show a jump: audio still in doubt keeps its line.
    if (!doubtfulAudio.empty())
        retimeDoubtfulAudio();
    finishTranscoding();
    if (heldVideo) {
        // The last frame is complete once the input ends.
        MuxNode* last = heldVideo;
        heldVideo = nullptr;
        completeFrame(last);
    }
}

void BaseWriter::accept(MuxNode* node)
{
    if (!node)
        return;
    // The demultiplexers' stamps are the stream's modulo 2^32.
    if (node->kind == kNodeVideo) {
        node->pts = timeLine.widen(TimeLine::kVideo, static_cast<uint32_t>(node->pts));
        acceptVideo(node);
    } else if (node->kind == kNodeAudio) {
        node->pts = timeLine.widen(TimeLine::kAudio, static_cast<uint32_t>(node->pts));
        acceptAudio(node);
    } else {
        FreeNode(&node);
    }
}

void BaseWriter::reportCutsJumpedOver(int64_t from, int64_t to) const
{
    // The cut list is found by the video's stamps: a jump forward that goes
    // over a whole cut leaves nothing there to cut by. Ten frames and more
    // are no step of decoding order.
    const CutTable& cuts = engine().cuts;
    if (cuts.count == 0 || outputKind == kOutputKeyFile || to - from <= 10 * int64_t{engine().frameDuration})
        return;
    for (int i = 0; i < cuts.count; ++i) {
        const CutEntry& cut = cuts.entries[i];
        if (cut.end == kCutToEnd)
            continue;
        const int64_t start = WidenStamp(from, cut.start), end = WidenStamp(from, cut.end);
        if (from < start && end < to)
            Msg("\nCut %d (%s -> %s) lies where the video time stamps jump from %s to %s: it cannot be placed in the "
                "recording and is not cut where it belongs.\n",
                i, FormatTime(cut.start).c_str(), FormatTime(cut.end).c_str(),
                FormatTime(static_cast<uint32_t>(from)).c_str(), FormatTime(static_cast<uint32_t>(to)).c_str());
    }
}

void BaseWriter::acceptVideo(MuxNode* node)
{
    const int64_t frame = engine().frameDuration;
    if (lastVideoPts == 0)
        lastVideoPts = node->pts;
    // A jump back of more than ten frames: carry on four frames after the
    // last good time stamp. A later jump replaces the offset.
    if (node->pts < JumpFloor(lastVideoPts, frame))
        ptsOffset = 4 * frame + lastVideoPts - node->pts;
    lastVideoPts = node->pts;
    if (videoSeen_)
        reportCutsJumpedOver(lastVideoOut_, node->pts + ptsOffset);
    node->pts += ptsOffset;
    lastVideoOut_ = node->pts;
    latestVideoPts_ = videoSeen_ ? std::max(latestVideoPts_, node->pts) : node->pts;
    videoSeen_ = true;

    if (!doubtfulAudio.empty()) {
        if (videoAgrees(doubtfulAudio.tail()->pts))
            confirmDoubtfulAudio();
        else if (++videoFramesInDoubt >= kConfirmVideoFrames)
            retimeDoubtfulAudio();
    }

    if (!heldVideo) {
        int lead = FirstStartCode(node);
        if (lead > 0) {
            std::memmove(node->data, node->data + lead, node->size - static_cast<uint32_t>(lead));
            node->size -= static_cast<uint32_t>(lead);
        }
        heldVideo = node;
        return;
    }

    // Bytes before the new node's first start code end the held frame.
    int lead = FirstStartCode(node);
    if (lead > 0) {
        uint32_t tail = static_cast<uint32_t>(lead);
        MuxNode* held = heldVideo;
        bool room = held->size + tail <= held->capacity;
        if (!room) {
            room = GrowNode(held, held->size + tail + 10);
            if (!room)
                Msg("ERROR: Out of memory getting a new MuxNode buffer!\n");
        }
        if (room) {
            std::memcpy(held->data + held->size, node->data, tail);
            held->size += tail;
        }
        std::memmove(node->data, node->data + tail, node->size - tail);
        node->size -= tail;
    }

    MuxNode* complete = heldVideo;
    heldVideo = node;
    completeFrame(complete);
}

void BaseWriter::completeFrame(MuxNode* node)
{
    // The marker bit inside the GOP time code must be 1.
    if (IsStartCodeAt(node->data, node->size, 0, 0xB3)) {
        int64_t gop = FindStartCode(node->data, node->size, 0, 0xB8);
        if (gop >= 0 && static_cast<uint32_t>(gop) + 5 < node->size)
            node->data[gop + 5] |= 0x08;
    }

    int codingType = PictureCodingType(node->data, static_cast<int>(node->size));
    switch (videoStartState) {
    case 0:
        if (codingType != kFrameI) {
            FreeNode(&node);
            return;
        }
        videoStartState = 1;
        break;
    case 1:
        // B-frames right after the first I-frame refer to a frame before it.
        if (codingType == kFrameB) {
            FreeNode(&node);
            return;
        }
        videoStartState = 2;
        break;
    default: break;
    }
    ++videoFramesKept;
    deliverVideo(node);
}

void BaseWriter::acceptAudio(MuxNode* node)
{
    if (lastAudioPts == 0)
        lastAudioPts = node->pts;
    if (audioResetState == 2) {
        node->pts += ptsOffset;
        deliverAudio(node);
        return;
    }

    const int64_t frame = engine().frameDuration;
    if (!doubtfulAudio.empty()) {
        if (node->pts < JumpFloor(lastAudioPts, frame)) {
            doubtfulAudio.append(node);
            if (++doubtfulFrames >= kConfirmAudioFrames)
                retimeDoubtfulAudio();
            return;
        }
        // The audio is back on its line: the stamps in doubt were damaged.
        retimeDoubtfulAudio();
    }
    if (node->pts >= JumpFloor(lastAudioPts, frame)) {
        lastAudioPts = node->pts;
        deliverAudio(node);
        return;
    }
    if (lastAudioPts - node->pts <= kResetWindow) {
        if (QueueHoldsPts(audioQueue.head(), node->pts)) {
            FreeNode(&node); // a duplicate
            return;
        }
        continueAfterReset(node);
        return;
    }
    // Further back than ten seconds: a reset when the video shows the same
    // time, now or within a few frames; one damaged stamp otherwise.
    doubtfulAudio.append(node);
    doubtfulFrames = 1;
    videoFramesInDoubt = 0;
    if (videoAgrees(node->pts))
        confirmDoubtfulAudio();
}

bool BaseWriter::videoAgrees(int64_t audioPts) const
{
    return videoSeen_ && std::llabs(audioPts - lastVideoPts) <= kSameTime;
}

void BaseWriter::confirmDoubtfulAudio()
{
    if (ptsOffset != 0) {
        // Both streams jumped back: the video's correction carries the audio.
        Msg("\nPTS Reset Detected... Correction in progress...\n");
        while (MuxNode* node = doubtfulAudio.head()) {
            doubtfulAudio.detachThrough(node);
            pendingAudio.append(node);
        }
        releasePendingAudio();
    } else {
        // The video keeps the time these stamps give: the audio before them
        // was the one out of line.
        Msg("\nAudio PTS jumps back to the video's time: %d frame(s) kept as stamped.\n", doubtfulFrames);
        while (MuxNode* node = doubtfulAudio.head()) {
            doubtfulAudio.detachThrough(node);
            lastAudioPts = node->pts;
            deliverAudio(node);
        }
    }
    doubtfulFrames = 0;
}

void BaseWriter::retimeDoubtfulAudio()
{
    // Not a reset: each frame follows the one before it.
    Msg("\nAudio PTS out of line in %d frame(s), the video does not follow: re-timed after the audio before them.\n",
        doubtfulFrames);
    while (MuxNode* node = doubtfulAudio.head()) {
        doubtfulAudio.detachThrough(node);
        lastAudioPts += audioFrameDuration;
        node->pts = lastAudioPts;
        deliverAudio(node);
    }
    doubtfulFrames = 0;
}

void BaseWriter::continueAfterReset(MuxNode* node)
{
    // Until the video shows the jump there is no offset to apply.
    if (ptsOffset == 0) {
        pendingAudio.append(node);
        return;
    }
    releasePendingAudio();
    node->pts += ptsOffset;
    deliverAudio(node);
}

void BaseWriter::releasePendingAudio()
{
    MuxNode* parkedList = pendingAudio.detachAll();
    while (parkedList) {
        MuxNode* parked = parkedList;
        parkedList = parked->next;
        parked->next = nullptr;
        parked->pts += ptsOffset;
        if (parked->pts > lastAudioPts)
            deliverAudio(parked);
        else
            FreeNode(&parked); // overlaps audio already written
    }
    audioResetState = 2;
}

void BaseWriter::deliverAudio(MuxNode* node) { patchAudioHole(node); }

void BaseWriter::deliverVideo(MuxNode* node) { process(node); }

} // namespace vexlin
