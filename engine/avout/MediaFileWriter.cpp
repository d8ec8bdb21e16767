// MediaFileWriter: intake, time stamps, chapters, and the file's name.
#include "engine/avout/MediaFileWriter.h"

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "engine/avout/RecordingTags.h"
#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/writers/MuxPlacement.h"

namespace vexlin {

namespace {

// How much video waits for the first audio frame before the file goes on
// without an audio stream, and for a sequence header before giving up.
constexpr int64_t kAudioWait = 5 * 90000;
constexpr int64_t kSequenceWait = 10 * 90000;
// A chapter point or periodic chapter this close to another chapter is
// left out.
constexpr int64_t kChapterGap = 90000;

const char* FormatName(ContainerFormat format) { return format == ContainerFormat::kMatroska ? "Matroska" : "MP4"; }

int64_t QueuedSpan(const NodeQueue& queue)
{
    if (queue.empty())
        return 0;
    return queue.tail()->pts - queue.head()->pts;
}

} // namespace

MediaFileWriter::MediaFileWriter(int kind)
{
    outputKind = kind;
    temporarySuffix = ".part";
}

MediaFileWriter::~MediaFileWriter()
{
    FreeNode(&heldAudio_);
    // A writer destroyed without close (a run that never opened it): no
    // file under its name, nothing left under the temporary one.
    if (!partName.empty() && !completed && mainFile.isOpen()) {
        closeFiles();
        ::unlink(partName.c_str());
    }
}

ContainerFormat MediaFileWriter::format() const
{
    return outputKind == kOutputMp4 ? ContainerFormat::kMp4 : ContainerFormat::kMatroska;
}

int MediaFileWriter::open(const char* name)
{
    openSecondFile = 0;
    sink_.write = [this](const uint8_t* bytes, size_t length) { return writeOutput(mainFile, bytes, length); };
    sink_.seek = [this](int64_t offset) { return writeFailed ? -1 : mainFile.seek(offset); };
    container_ = OpenMediaContainer(format(), &sink_);
    if (!container_ || BaseWriter::open(name) != 0)
        return -1;
    // The open file moves to the temporary name: its own name stays free
    // until the file is whole. (Writes still name the file as the user
    // asked for it.)
    partName = mainName + temporarySuffix;
    const unsigned flags = keepExistingFiles ? RENAME_NOREPLACE : 0;
    if (::renameat2(AT_FDCWD, mainName.c_str(), AT_FDCWD, partName.c_str(), flags) != 0) {
        const int error = errno;
        closeFiles();
        ::unlink(mainName.c_str());
        Msg("Failed to open file %s: %s\n", partName.c_str(), std::strerror(error));
        partName.clear();
        return -1;
    }
    return 0;
}

int MediaFileWriter::start() { return 1; }

void MediaFileWriter::finish(int) {}

void MediaFileWriter::process(MuxNode* node)
{
    if (engine().cuts.count > 0 && (node->kind == kNodeVideo || node->kind == kNodeAudio)) {
        StopAtCutToEnd(*node, stoppedAtCutToEnd);
        if (node->kind == kNodeVideo)
            cutter_.video(node);
        else
            cutter_.audio(node);
        return;
    }
    if (node->kind == kNodeVideo) {
        checkChapter(node->pts);
        takeVideo(node);
    } else if (node->kind == kNodeAudio) {
        takeAudio(node);
    } else {
        FreeNode(&node);
    }
}

void MediaFileWriter::checkChapter(int64_t pts)
{
    const ChapterTable& table = engine().chapters;
    if (videoOrigin_ && chapterIndex_ < table.count && pts >= table.pts[chapterIndex_]) {
        chapterPoints_.push_back(pts - cutter_.cutOffset() - *videoOrigin_);
        ++chapterIndex_;
    }
}

void MediaFileWriter::takeVideo(MuxNode* node)
{
    if (failed_) {
        FreeNode(&node);
        return;
    }
    // Each stream starts at the start of the file, as in the program
    // stream multiplexers (which start both a few frames in).
    if (!videoOrigin_)
        videoOrigin_ = node->pts;
    if (container_->begun()) {
        writeVideo(node);
        return;
    }
    if (!video_) {
        VideoParameters parameters;
        if (ReadVideoParameters(node->data, node->size, parameters))
            video_ = parameters;
    }
    videoQueue.append(node);
    beginWhenReady(false);
}

void MediaFileWriter::takeAudio(MuxNode* node)
{
    if (failed_ || audioGivenUp_) {
        ++audioFramesDropped;
        FreeNode(&node);
        return;
    }
    if (container_->begun()) {
        writeAudio(node);
        return;
    }
    if (!audio_) {
        AudioParameters parameters;
        if (ReadAudioParameters(node->data, node->size, parameters))
            audio_ = parameters;
    }
    audioQueue.append(node);
    beginWhenReady(false);
}

void MediaFileWriter::beginWhenReady(bool atEnd)
{
    if (failed_ || container_->begun())
        return;
    if (!video_) {
        if (QueuedSpan(videoQueue) > kSequenceWait || (atEnd && !videoQueue.empty())) {
            Msg("ERROR: The video holds no readable MPEG-2 sequence header: the %s file %s cannot be written.\n",
                FormatName(format()), mainName.c_str());
            failContainer();
        }
        return;
    }
    if (!audio_ && !atEnd && QueuedSpan(videoQueue) < kAudioWait)
        return;
    if (!audio_) {
        audioGivenUp_ = true;
        for (const MuxNode* node = audioQueue.head(); node; node = node->next)
            ++audioFramesDropped;
        audioQueue.clear();
        Msg("No audio frame came with the first %d seconds of video: the %s file %s has no audio stream.\n",
            static_cast<int>(kAudioWait / 90000), FormatName(format()), mainName.c_str());
    }
    if (!container_->begin(*video_, audio_ ? &*audio_ : nullptr, MetadataFor(recording, format()))) {
        failContainer();
        return;
    }
    while (MuxNode* node = videoQueue.head()) {
        videoQueue.detachThrough(node);
        writeVideo(node);
    }
    while (MuxNode* node = audioQueue.head()) {
        audioQueue.detachThrough(node);
        writeAudio(node);
    }
}

void MediaFileWriter::failContainer()
{
    if (failed_)
        return;
    failed_ = true;
    // A failure of our own file was reported where it happened.
    if (!writeFailed)
        Msg("Error writing %s: %s\n", mainName.c_str(),
            container_->error().empty() ? "no video" : container_->error().c_str());
    noteWriteFailure();
    engine().runFlag = 0;
    videoQueue.clear();
    audioQueue.clear();
    FreeNode(&heldAudio_);
}

int64_t MediaFileWriter::displayTime(int type, int64_t pts)
{
    const int64_t frame = engine().frameDuration;
    // A B-frame is shown between the two reference frames before it in
    // decoding order, a reference frame after both. Where the repaired
    // stamps say otherwise (a time-stamp reset met in the middle of a GOP),
    // the frame is shown where its place in decoding order puts it: a
    // decoder hands the frames out in that order whatever they are stamped.
    if (type == kFrameB) {
        std::optional<int64_t> after = lastBPts_ ? lastBPts_ : previousReferencePts_;
        if (lastBPts_ && previousReferencePts_)
            after = std::max(*lastBPts_, *previousReferencePts_);
        const bool beforeAll = lastReferencePts_ && pts >= *lastReferencePts_;
        if (beforeAll || (after && pts <= *after))
            pts = after ? *after + frame : *lastReferencePts_ - frame;
        lastBPts_ = pts;
        return pts;
    }
    if (lastReferencePts_ && pts <= std::max(*lastReferencePts_, lastBPts_.value_or(*lastReferencePts_)))
        pts = std::max(*lastReferencePts_, lastBPts_.value_or(*lastReferencePts_)) + frame;
    lastBPts_.reset();
    return pts;
}

void MediaFileWriter::writeVideo(MuxNode* node)
{
    const int64_t frame = engine().frameDuration;
    const int type = FrameTypeOf(*node);
    const int64_t pts = displayTime(type, node->pts - *videoOrigin_);
    int64_t dts = pts;
    if (type != kFrameB) {
        // A reference frame is decoded while the one before it is shown
        // (the program stream multiplexers' rule).
        dts = lastReferencePts_.value_or(pts - 3 * frame);
        previousReferencePts_ = lastReferencePts_;
        lastReferencePts_ = pts;
    }
    // Decoding time goes forward, and no frame is shown before it is
    // decoded.
    if (lastVideoDts_ && dts <= *lastVideoDts_)
        dts = *lastVideoDts_ + 1;
    const int64_t shown = std::max(pts, dts);
    lastVideoDts_ = dts;
    if (node->flag)
        segmentStarts_.push_back(shown);
    if (!failed_ && container_->writeVideo(node->data, node->size, shown, dts, frame, type == kFrameI)) {
        ++videoFramesWritten;
        engine().counters.video.noteWritten(node->pts, frame);
        endTime_ = std::max(endTime_, shown + frame);
    } else {
        failContainer();
    }
    FreeNode(&node);
}

void MediaFileWriter::writeAudio(MuxNode* node)
{
    if (heldAudio_) {
        heldAudio_->next = node;
        ReAlign(heldAudio_);
        heldAudio_->next = nullptr;
        writeHeldAudio();
    }
    heldAudio_ = node;
}

void MediaFileWriter::writeHeldAudio()
{
    MuxNode* node = heldAudio_;
    heldAudio_ = nullptr;
    if (!node)
        return;
    const AudioCoding coding = FrameCoding(node->data, node->size);
    if (failed_ || !audio_ || (coding != kAudioUnknown && coding != audio_->coding)) {
        if (!failed_ && audio_ && !codingChangeReported_) {
            codingChangeReported_ = true;
            Msg("The audio changes from %s to %s at %s: the %s file holds one audio stream, the frames of the other "
                "coding are left out.\n",
                AudioCodingShortName(audio_->coding), AudioCodingShortName(coding),
                FormatTime(static_cast<uint32_t>(node->pts)).c_str(), FormatName(format()));
        }
        ++audioFramesDropped;
        FreeNode(&node);
        return;
    }
    if (!audioOrigin_)
        audioOrigin_ = node->pts;
    int64_t pts = node->pts - *audioOrigin_;
    if (lastAudioOut_ && pts <= *lastAudioOut_)
        pts = *lastAudioOut_ + 1;
    lastAudioOut_ = pts;
    if (container_->writeAudio(node->data, node->size, pts, audio_->frameDuration)) {
        ++audioFramesWritten;
        engine().counters.audio.noteWritten(node->pts, audio_->frameDuration);
        endTime_ = std::max(endTime_, pts + int64_t{audio_->frameDuration});
    } else {
        failContainer();
    }
    FreeNode(&node);
}

std::vector<MediaChapter> MediaFileWriter::chapterList() const
{
    // The start of the file and of every kept segment; then the cut file's
    // chapter points and the periodic ones where no chapter is within a
    // second of them.
    const int64_t end = std::max<int64_t>(endTime_, 1);
    std::vector<int64_t> starts = {0};
    for (int64_t start : segmentStarts_)
        if (start > 0 && start < end)
            starts.push_back(start);
    std::vector<int64_t> extra = chapterPoints_;
    if (chapterMinutes > 0)
        for (int64_t at = int64_t{chapterMinutes} * 60 * 90000; at < end; at += int64_t{chapterMinutes} * 60 * 90000)
            extra.push_back(at);
    for (int64_t start : extra) {
        const bool near = std::any_of(starts.begin(), starts.end(),
                                      [start](int64_t kept) { return std::llabs(start - kept) < kChapterGap; });
        if (start > 0 && start < end && !near)
            starts.push_back(start);
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::vector<MediaChapter> list;
    for (int64_t start : starts)
        list.push_back(MediaChapter{start, 0, ""});
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].end = i + 1 < list.size() ? list[i + 1].start : endTime_;
        char title[32];
        std::snprintf(title, sizeof title, "Chapter %zu", i + 1);
        list[i].title = title;
    }
    return list;
}

void MediaFileWriter::close()
{
    BaseWriter::close();
    cutter_.finish();
    if (container_) {
        beginWhenReady(true);
        writeHeldAudio();
        bool whole = false;
        if (container_->begun() && !failed_) {
            chapters = chapterList();
            whole = container_->end(chapters);
            if (!whole)
                failContainer();
        }
        finishFile(whole && !writeFailed && videoFramesWritten > 0);
        container_.reset();
    }
    videoQueue.clear();
    audioQueue.clear();
    closeFiles();
}

void MediaFileWriter::finishFile(bool keep)
{
    closeFiles();
    if (partName.empty())
        return;
    if (keep) {
        const unsigned flags = keepExistingFiles ? RENAME_NOREPLACE : 0;
        if (::renameat2(AT_FDCWD, partName.c_str(), AT_FDCWD, mainName.c_str(), flags) == 0) {
            completed = true;
            return;
        }
        Msg("Error writing %s: %s\n", mainName.c_str(), std::strerror(errno));
        noteWriteFailure();
        engine().runFlag = 0;
    }
    ::unlink(partName.c_str());
}

} // namespace vexlin
