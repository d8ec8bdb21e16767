// MediaFileWriter: one Matroska (.mkv) or MP4 (.mp4) file of the recording,
// the MPEG-2 video and the audio copied frame by frame (the audio after hole
// patching and transcoding, as for every writer), with the time stamps the
// program stream multiplexers give them, a chapter at the start of the file
// and of every kept segment (and of the cut file's chapter points, and
// every N minutes when asked), and the recording's metadata. A cut list is
// applied by the multiplexers' cutter, GOP or frame accurate as there.
//
// The file is written under a temporary name (".part" added) and takes its
// own name only when it is complete: a failed write, a libavformat failure
// or a run without video leaves no file behind.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/avout/MediaContainer.h"
#include "engine/avout/StreamParameters.h"
#include "engine/writers/BaseWriter.h"
#include "engine/writers/MuxCutter.h"

namespace vexlin {

class MediaFileWriter : public BaseWriter {
public:
    // kOutputMatroska or kOutputMp4.
    explicit MediaFileWriter(int kind);
    ~MediaFileWriter() override;

    [[nodiscard]] int open(const char* name) override;
    void process(MuxNode* node) override;
    int start() override;
    void finish(int mode) override;
    void close() override;

    // Set by the writer choice before open.
    RecordingInfo recording;
    int chapterMinutes = 0;

    // The name written to until the file is complete.
    std::string partName;
    // What went into the file (its chapters once it is closed).
    uint64_t audioFramesWritten = 0;
    uint64_t audioFramesDropped = 0; // of another coding than the audio stream's, or with no audio stream
    std::vector<MediaChapter> chapters;
    bool completed = false; // the file took its name

private:
    class CutHandOff final : public CutOutput {
    public:
        explicit CutHandOff(MediaFileWriter& writer) : writer_(writer) {}
        void checkChapter(int64_t pts) override { writer_.checkChapter(pts); }
        void queueVideo(MuxNode* node) override { writer_.takeVideo(node); }
        void queueAudio(MuxNode* node) override { writer_.takeAudio(node); }
        const std::string& workBase() const override { return writer_.mainName; }

    private:
        MediaFileWriter& writer_;
    };

    ContainerFormat format() const;
    // The cut file's chapter points, at a kept video frame's PTS in the
    // recording's time.
    void checkChapter(int64_t pts);
    // Kept frames, stamped for the output (the cut offset taken off).
    void takeVideo(MuxNode* node);
    void takeAudio(MuxNode* node);
    // The header once the video's and the audio's parameters are known (or
    // the audio is given up on); then the frames held for it.
    void beginWhenReady(bool atEnd);
    void writeVideo(MuxNode* node);
    // The output PTS a video frame is shown at (output ticks).
    int64_t displayTime(int type, int64_t pts);
    // Through the one-frame hold that gives a frame's leading bytes back to
    // the frame before it (ReAlign).
    void writeAudio(MuxNode* node);
    void writeHeldAudio();
    void failContainer();
    std::vector<MediaChapter> chapterList() const;
    void finishFile(bool keep);

    ContainerSink sink_;
    std::unique_ptr<MediaContainer> container_;
    bool failed_ = false;
    std::optional<VideoParameters> video_;
    std::optional<AudioParameters> audio_;
    bool audioGivenUp_ = false;
    bool codingChangeReported_ = false;

    std::optional<int64_t> videoOrigin_; // the output's time origin of each stream
    std::optional<int64_t> audioOrigin_;
    std::optional<int64_t> lastReferencePts_; // the output PTS of the last two I- or P-frames
    std::optional<int64_t> previousReferencePts_;
    std::optional<int64_t> lastBPts_; // of the last B-frame since the last reference frame
    std::optional<int64_t> lastVideoDts_;
    std::optional<int64_t> lastAudioOut_;
    int64_t endTime_ = 0; // the end of the last frame written, output ticks
    MuxNode* heldAudio_ = nullptr;

    int chapterIndex_ = 0;
    std::vector<int64_t> segmentStarts_; // output ticks
    std::vector<int64_t> chapterPoints_;

    CutHandOff cutHandOff_{*this};
    MuxCutter cutter_{cutHandOff_};
};

} // namespace vexlin
