// BaseWriter: the abstract base of every writer. Owns the output files and
// their naming, and the intake step `accept` through which the demultiplexer
// delivers every MuxNode (time-stamp repair, video frame completion, the
// video start rule), before the node reaches the concrete writer's process.
#pragma once

#include <cstdint>
#include <string>

#include "engine/mux/MuxNode.h"
#include "engine/mux/NodeQueue.h"
#include "engine/readers/FileReader.h"
#include "engine/ty/TyFormat.h"
#include "engine/writers/AudioTranscoder.h"
#include "engine/writers/OutputChoice.h"
#include "engine/writers/StreamFacts.h"
#include "engine/writers/TimeLine.h"

namespace vexlin {

class BaseWriter {
public:
    BaseWriter();
    virtual ~BaseWriter();
    BaseWriter(const BaseWriter&) = delete;
    BaseWriter& operator=(const BaseWriter&) = delete;

    // The operations every writer provides.
    [[nodiscard]] virtual int open(const char* name); // 0 on success, -1 on failure
    virtual void process(MuxNode* node) = 0;
    virtual int start() = 0;            // 1
    virtual void finish(int mode) = 0;
    virtual void close();

    // The demultiplexer's entry point; the writer owns the node from here on.
    void accept(MuxNode* node);

    // What the analysis found, handed over once by the demultiplexer before
    // the first parsed frame; writers that depend on more of it take more.
    virtual void takeStreamFacts(const StreamFacts& facts);

    // Output files.
    FileReader mainFile;
    FileReader secondFile;
    FileReader logFile;
    std::string mainName, secondName, logName; // the names open chose

    int outputKind = kOutputElementary;
    int openSecondFile = 1;
    int textLogFlag = 0;
    // Never opens over a file that exists (downloads): the name is numbered
    // past every file of the writer that exists, each created new.
    bool keepExistingFiles = false;
    // Added to the main file's name while it is written (the Matroska and
    // MP4 writer): a file of that name left by a killed run is numbered
    // past as well.
    std::string temporarySuffix;

    // Frames waiting to be written, in the order they arrived.
    NodeQueue videoQueue;
    NodeQueue audioQueue;
    MuxNode* heldVideo = nullptr;

    // From the stream facts.
    uint32_t audioFrameDuration = 0; // one audio frame's duration, 90 kHz ticks
    uint32_t audioFrameSize = 0;     // one audio frame's size, bytes
    // The demultiplexer's verdict on the recorder: it picks the silent frames.
    TivoType tivoType = kTivoUndecided;

    // Time-stamp repair state, on the continuous time line.
    TimeLine timeLine;
    int64_t lastVideoPts = 0; // as the stamps arrived, before any repair
    int64_t lastAudioPts = 0;
    int64_t ptsOffset = 0;   // added to the video after a jump back
    int audioResetState = 0; // 0 normal, 2 corrected (the offset goes on all audio)
    NodeQueue pendingAudio;  // parked until the video shows the jump
    // Audio that went more than ten seconds back, held until the video shows
    // the same time (a reset) or not (stamps damaged on the way).
    NodeQueue doubtfulAudio;
    int doubtfulFrames = 0;
    int videoFramesInDoubt = 0;

    int videoStartState = 0; // 0 waiting for an I-frame, 1 dropping B-frames, 2 passing all

    // Opens or writes that failed during the run in a way the run survives
    // (a segment's files that could not be opened); the front end exits
    // non-zero when this is set or the run flag was cleared.
    int outputErrors = 0;

    // Video frames that passed the start rule, and those the writer put into
    // its output; a front end tells an output without video from them.
    uint64_t videoFramesKept = 0;
    uint64_t videoFramesWritten = 0;

    // Set when the run was ended early because the last cut runs to the end
    // of the recording: nothing after it is wanted, so the run is complete.
    bool stoppedAtCutToEnd = false;

    // Counts the frames of a list (linked by next) as written into the
    // outputs, for the run's report.
    void noteWritten(const MuxNode* frames) const;

    // The numbered-name search gives up after this many existing files.
    static constexpr int kMaxNameNumber = 99999;

protected:
    // Where repaired audio goes next: hole patching, then transcoding, then
    // process (a node is dropped there when the run flag is clear).
    virtual void deliverAudio(MuxNode* node);
    // Video frames that passed the start rule.
    virtual void deliverVideo(MuxNode* node);

    // The two audio stages (AudioPatch.cpp, AudioTranscode.cpp); each is
    // passed through when its setting is off.
    void patchAudioHole(MuxNode* node);
    void transcodeAudio(MuxNode* node);
    // Hands out what the transcoder still holds and unloads it (close).
    void finishTranscoding();
    int64_t lastGoodAudioPts = 0; // hole patching: 0 until the first audio node
    AudioTranscoder transcoder;

    void closeFiles();

    // Writes all bytes to one of the writer's files; true when they went out.
    // A file that is not open takes nothing. After the first failure (its
    // message printed and the run flag cleared by the file) nothing more is
    // written to any file of the writer.
    bool writeOutput(FileReader& file, const uint8_t* bytes, size_t length);
    // A failure found elsewhere (the writing thread): the same rule.
    void noteWriteFailure();
    bool writeFailed = false;

private:
    void fillAudioHole(const MuxNode* node);
    void acceptVideo(MuxNode* node);
    void acceptAudio(MuxNode* node);
    void continueAfterReset(MuxNode* node);
    void releasePendingAudio();
    // The doubtful audio against the video's time: true when they agree.
    bool videoAgrees(int64_t audioPts) const;
    void confirmDoubtfulAudio();
    void retimeDoubtfulAudio();
    bool videoSeen_ = false;
    int64_t latestVideoPts_ = 0; // the latest video stamp taken in, after repair
    int64_t lastVideoOut_ = 0;   // the last video stamp handed on, repaired
    // "Cut %d ... lies where the video time stamps jump": for each cut that a
    // jump of the video stamps from `from` to `to` goes over.
    void reportCutsJumpedOver(int64_t from, int64_t to) const;
    // A held frame is complete: the GOP marker repair and the start rule.
    void completeFrame(MuxNode* node);
};

} // namespace vexlin
