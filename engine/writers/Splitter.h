// SPLITTER: writes the video into an MPEG-2 video elementary stream (.m2v)
// and the audio into an audio elementary stream (the audio extension). With
// a cut list loaded it leaves the cuts out and writes every kept segment
// after the first into its own numbered pair of files; for each segment it
// reports how far the audio starts before or after the video.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/readers/BackgroundWriter.h"
#include "engine/writers/BaseWriter.h"

namespace vexlin {

class SPLITTER : public BaseWriter {
public:
    SPLITTER();
    ~SPLITTER() override;

    [[nodiscard]] int open(const char* name) override;
    void process(MuxNode* node) override;
    int start() override { return 1; }
    void finish(int mode) override; // mode ignored
    void close() override;

    std::string savedName;
    // 0 before any node was kept, 1 inside a kept part, 2 inside a cut.
    int videoSegmentState = 0;
    int audioSegmentState = 0;
    // While set, kept nodes go to the segment list rather than the queue.
    int videoNewSegment = 1;
    int audioNewSegment = 1;
    NodeQueue videoSegmentList;
    NodeQueue audioSegmentList;
    int segmentNumber = 1;
    // One A/V sync line per segment, printed at close. It grows as needed.
    std::string reportText = "\n";
    // Frames of video (about ten seconds) a segment waits for audio before
    // its video is written without.
    static constexpr int kVideoWithoutAudio = 300;

private:
    struct Stream {
        int& segmentState;
        int& lastCut;
        int& newSegment;
        NodeQueue& segmentList;
        NodeQueue& queue;
    };
    Stream stream(int kind);
    // Starts the segment whose first nodes the segment lists hold; the
    // audio list may be empty.
    void beginSegment();
    // The video segment list holds more than `count` frames.
    bool videoSegmentFrames(int count) const;

    // One output file written in large blocks on a thread of its own: the
    // frames are copied straight into the block being filled.
    struct Output {
        Output(FileReader& output, size_t size) : file(output), blockSize(size) {}
        FileReader& file;
        size_t blockSize;
        BackgroundWriter writer;
        size_t used = 0;
        bool active = false; // started on the file now open
    };
    void startOutput(Output& output);
    // Copies bytes into the blocks, handing each full one over; false once a
    // write has failed (the write rule of writeOutput).
    bool put(Output& output, const uint8_t* bytes, size_t length);
    // Hands over what is left and waits until it is written.
    void finishOutput(Output& output);
    void finishOutputs();

    // Writes every node of the queue to the output and frees them; the
    // number of nodes written.
    uint64_t writeQueue(Output& output, NodeQueue& queue);

    // The cut each stream was last found inside (-1: none yet).
    int videoLastCut_ = -1;
    int audioLastCut_ = -1;
    Output video_{mainFile, size_t{1} << 20};
    Output audio_{secondFile, size_t{256} << 10};
};

} // namespace vexlin
