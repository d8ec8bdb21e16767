// MUXER: intake, the one-second selection, the dregs and the drain at close.
// The two passes over a second are in MuxerPasses.cpp, the pack bytes in
// engine/ps/PackLayer.cpp.
#include "engine/writers/Muxer.h"

#include <algorithm>
#include <utility>
#include <cstdlib>
#include <string>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/cuts/CutList.h"
#include "engine/writers/MuxPlacement.h"

namespace vexlin {

namespace {

constexpr int64_t kWindow = 90000;          // one second
constexpr int64_t kQueuedBeforeMux = 900000; // ten seconds
constexpr size_t kOutputPacks = 512; // about 1 MiB per write
constexpr uint8_t kProgramEnd[4] = {0x00, 0x00, 0x01, 0xB9};

// The last of the leading nodes of a list for which `take` holds, or null.
template <class Take>
MuxNode* LastWhile(MuxNode* list, Take take)
{
    MuxNode* last = nullptr;
    for (MuxNode* node = list; node && take(*node); node = node->next)
        last = node;
    return last;
}

} // namespace

MUXER::MUXER() = default;

MUXER::~MUXER() = default;

void MUXER::takeStreamFacts(const StreamFacts& facts)
{
    BaseWriter::takeStreamFacts(facts);
    const AudioStageSettings& audio = engine().audio;
    audioIsAc3 = (audio.transcode ? audio.target > 6 : facts.audioCoding == kAc3) ? 1 : 0;
}

int MUXER::open(const char* name)
{
    openSecondFile = outputKind == kOutputVob ? 1 : 0;
    return BaseWriter::open(name);
}

void MUXER::process(MuxNode* node)
{
    if (engine().cuts.count > 0 && (node->kind == kNodeVideo || node->kind == kNodeAudio)) {
        processWithCuts(node);
        return;
    }
    if (node->kind == kNodeVideo) {
        checkChapter(node->pts);
        queueVideo(node);
    } else if (node->kind == kNodeAudio) {
        queueAudio(node);
    } else {
        FreeNode(&node);
    }
}

void MUXER::checkChapter(int64_t pts)
{
    const ChapterTable& chapters = engine().chapters;
    if (videoStartPts && chapterIndex < chapters.count && pts >= chapters.pts[chapterIndex]) {
        writeChapterLine("CHP2: ", pts - cutter_.cutOffset() - *videoStartPts);
        ++chapterIndex;
    }
}

void MUXER::queueVideo(MuxNode* node)
{
    videoQueue.append(node);
    lastVideoPtsQueued = node->pts;
    notePts(node->pts);
}

void MUXER::queueAudio(MuxNode* node)
{
    audioQueue.append(node);
    notePts(node->pts);
}

void MUXER::notePts(int64_t pts)
{
    if (!rangeKnown)
        return;
    if (rangeEmpty || pts < queuedLow)
        queuedLow = pts;
    if (rangeEmpty || pts > queuedHigh)
        queuedHigh = pts;
    rangeEmpty = false;
}

bool MUXER::queuedRange(int64_t& low, int64_t& high)
{
    if (!rangeKnown) {
        rangeEmpty = true;
        rangeKnown = true;
        for (const MuxNode* queue : {videoQueue.head(), audioQueue.head()})
            for (const MuxNode* node = queue; node; node = node->next)
                notePts(node->pts);
    }
    low = queuedLow;
    high = queuedHigh;
    return !rangeEmpty;
}

MuxNode* MUXER::detachVideoThrough(MuxNode* last)
{
    rangeKnown = false;
    return videoQueue.detachThrough(last);
}

MuxNode* MUXER::detachAudioThrough(MuxNode* last)
{
    rangeKnown = false;
    return audioQueue.detachThrough(last);
}

int MUXER::start()
{
    pack.packSize = packSize == kSvcdPackSize ? kSvcdPackSize : kPackSize;
    pack.vob = vobFlag != 0;
    output.start(&mainFile, kOutputPacks * static_cast<size_t>(pack.packSize));
    outputUsed = 0;
    if (!pack.vob) {
        BitWriter bits;
        bits.init(packSlot(), static_cast<size_t>(pack.packSize));
        // SCR 0 like the first data pack after it: an SCR must never go back.
        pack.writePackHeader(bits, 0);
        pack.writeSystemHeader(bits, kStreamVideo, 1, 400, audioIsAc3 ? kStreamPrivate1 : kStreamAudio, 0, 64);
        pack.writePadding(bits);
        commitPack();
    }
    videoCarry = std::make_unique<CarryPack>();
    audioCarry = std::make_unique<CarryPack>();
    // Once a run, also when the per-segment multiplexer starts its next file.
    if (engine().cuts.count > 0 && !frameAccurateReported_ && !cutsFrameAccurately()) {
        reportFrameAccurateEntries();
        frameAccurateReported_ = true;
    }
    started = true;
    return 1;
}

void MUXER::finish(int mode)
{
    if (!started)
        return;
    if (mode == 2) {
        writeDregs();
        return;
    }
    multiplexSecond(mode);
}

void MUXER::multiplexSecond(int mode)
{
    if (videoQueue.empty() && audioQueue.empty())
        return;
    ReAlign(audioQueue.head());

    int64_t low = 0, high = 0;
    queuedRange(low, high);
    if (mode == 0 && high - low < kQueuedBeforeMux)
        return;

    MuxNode* audio = nullptr;
    if (!audioWindowStart && !audioQueue.empty())
        audioWindowStart = audioQueue.head()->pts;
    if (audioWindowStart) {
        const int64_t end = *audioWindowStart + kWindow;
        if (!audioQueue.empty() && audioQueue.head()->pts < end)
            audio = detachAudioThrough(
                LastWhile(audioQueue.head(), [end](const MuxNode& node) { return node.pts < end; }));
        *audioWindowStart += kWindow;
    }
    MuxNode* video = nullptr;
    if (!videoWindowStart && !videoQueue.empty())
        videoWindowStart = videoQueue.head()->pts;
    if (videoWindowStart) {
        const int64_t end = *videoWindowStart + kWindow;
        if (!videoQueue.empty() && videoQueue.head()->pts < end)
            video = detachVideoThrough(
                LastWhile(videoQueue.head(), [end](const MuxNode& node) { return node.pts <= end; }));
        *videoWindowStart += kWindow;
    }

    int64_t fullSize = sizeSecond(video, audio);
    pack.muxRate = static_cast<uint32_t>(static_cast<double>(fullSize) * 0.02 + 0.5);
    if (fullSize == 0)
        scr += 27000000;
    int64_t doneSize = writeSecond(video, audio, fullSize);
    if (fullSize != doneSize) {
        ++passMismatches;
        Msg("MUX: Oooppss... fullSize = %d (doneSize == %d) @ diff %d\n", static_cast<int>(fullSize),
            static_cast<int>(doneSize), static_cast<int>(std::llabs(fullSize - doneSize)));
    }
    noteWritten(video);
    noteWritten(audio);
    FreeNodeList(&video);
    FreeNodeList(&audio);
}

void MUXER::writeDregs()
{
    int64_t fullSize = 2 * static_cast<int64_t>(pack.packSize);
    pack.muxRate = static_cast<uint32_t>(static_cast<double>(fullSize) * 0.02 + 0.5);
    if (videoCarry->fill > 0)
        flushVideoPack(fullSize);
    if (audioCarry->fill > 0)
        flushAudioPack(fullSize);
}

void MUXER::close()
{
    BaseWriter::close();
    cutter_.finish();
    endFile();
}

void MUXER::endFile()
{
    if (started) {
        drainQueues();
        finish(2);
        if (pack.vob) {
            // DVD files are whole sectors: the end code closes a last pad pack.
            pack.buildEndPack(nextScr(), packSlot());
            commitPack();
            finishOutput();
        } else {
            finishOutput();
            writeOutput(mainFile, kProgramEnd, sizeof kProgramEnd);
        }
        videoCarry.reset();
        audioCarry.reset();
        writeChapterLine("STOP: ", lastVideoPtsQueued - videoStartPts.value_or(lastVideoPtsQueued));
        started = false;
    }
    videoQueue.clear();
    audioQueue.clear();
    rangeKnown = false;
    closeFiles();
}

void MUXER::resetFileState()
{
    videoStartPts.reset();
    audioStartPts.reset();
    scr = 0;
    pack = PackLayer{};
    videoCarry.reset();
    audioCarry.reset();
    lastVideoPtsQueued = 0;
    chapterIndex = 0;
    cutter_.clearCutOffset();
    started = false;
    rangeKnown = true;
    rangeEmpty = true;
    queuedLow = queuedHigh = 0;
    lastReferencePts.reset();
    audioWindowStart.reset();
    videoWindowStart.reset();
    sizing = SizingState{};
    outputUsed = 0;
}

void MUXER::drainQueues()
{
    // Every pass moves both windows a second on and takes each frame at the
    // head of its queue that lies before the window's end. So once the
    // windows have passed the highest stamp queued, nothing is left: no more
    // passes are needed than there are seconds from the earliest window
    // start to that stamp. (NEWMUXER's first pass takes everything.)
    int64_t low = 0, high = 0;
    if (!queuedRange(low, high))
        return;
    int64_t from = low;
    for (const std::optional<int64_t>& start : {audioWindowStart, videoWindowStart})
        if (start)
            from = std::min(from, *start);
    for (int64_t passes = (high - from) / kWindow + 1; passes > 0; --passes) {
        // A pass whose windows hold no frame writes nothing and only moves
        // the windows and the clock a second on; a gap of hours in the
        // stamps is passed over in one step.
        const int64_t idle = std::min(idleSecondsAhead(), passes);
        if (idle > 0) {
            skipIdleSeconds(idle);
            passes -= idle;
            if (passes == 0)
                break;
        }
        finish(1);
    }
}

// The passes from now on that take no frame from either queue: a queue's
// head is taken by the first pass whose window ends beyond it, and a queue
// without a window takes its head at once.
int64_t MUXER::idleSecondsAhead() const
{
    int64_t idle = INT64_MAX;
    const std::pair<const NodeQueue*, const std::optional<int64_t>*> lanes[] = {
        {&audioQueue, &audioWindowStart}, {&videoQueue, &videoWindowStart}};
    for (const auto& [queue, windowStart] : lanes) {
        if (queue->empty())
            continue;
        if (!*windowStart || queue->head()->pts < **windowStart + kWindow)
            return 0;
        idle = std::min(idle, (queue->head()->pts - **windowStart) / kWindow);
    }
    return idle == INT64_MAX ? 0 : idle;
}

void MUXER::skipIdleSeconds(int64_t seconds)
{
    for (std::optional<int64_t>* start : {&audioWindowStart, &videoWindowStart})
        if (*start)
            **start += seconds * kWindow;
    scr += static_cast<uint64_t>(seconds) * 27000000;
    pack.muxRate = 0; // what an empty second sets
}

void MUXER::advanceScr(int64_t fullSize)
{
    if (fullSize <= 0) // the passes agree, so a second sized empty writes nothing
        fullSize = pack.packSize;
    scr += static_cast<uint64_t>(static_cast<double>(pack.packSize) * 27000000.0 / static_cast<double>(fullSize));
}

void MUXER::flushVideoPack(int64_t fullSize)
{
    pack.buildVideoPack(*videoCarry, scr, packSlot());
    advanceScr(fullSize);
    commitPack();
}

void MUXER::flushAudioPack(int64_t fullSize)
{
    // The carry pack holds the output's stamp already (MuxWritingLane).
    uint32_t pts = audioCarry->pts;
    pack.buildAudioPack(*audioCarry, scr, audioCarry->hasPts ? &pts : nullptr, packSlot());
    advanceScr(fullSize);
    commitPack();
}

void MUXER::writeNavigationPack(int64_t fullSize)
{
    pack.buildNavigationPack(scr, packSlot());
    advanceScr(fullSize);
    commitPack();
}

uint8_t* MUXER::packSlot()
{
    if (outputUsed + static_cast<size_t>(pack.packSize) > output.blockSize())
        writePending();
    return output.block() + outputUsed;
}

void MUXER::commitPack()
{
    outputUsed += static_cast<size_t>(pack.packSize);
    ++packsWritten;
}

void MUXER::writePending()
{
    if (outputUsed > 0 && !writeFailed && output.submit(outputUsed) != 0)
        noteWriteFailure();
    outputUsed = 0;
}

void MUXER::finishOutput()
{
    size_t last = writeFailed ? 0 : outputUsed;
    outputUsed = 0;
    if (output.finish(last) != 0 && !writeFailed)
        noteWriteFailure();
}

void MUXER::writeChapterLine(const char* tag, int64_t position)
{
    if (!secondFile.isOpen() || writeFailed)
        return;
    std::string line = tag + FormatTime(OutputStamp(position)) + "\n";
    writeOutput(secondFile, reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

} // namespace vexlin
