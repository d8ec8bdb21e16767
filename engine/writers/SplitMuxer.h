// SPLITMUXER: the program stream multiplexer that writes every kept segment
// of a cut list into a program stream file of its own ("name", "name-1",
// "name-2", ...), with the recording's own time stamps. Each file is what a
// new MUXER writes from the segment's frames: at a segment change the file
// is ended and the multiplexer starts afresh on the next numbered name, while
// the intake (the held frame, the time-stamp repair) goes on as it was.
#pragma once

#include <cstdint>
#include <string>

#include "engine/writers/Muxer.h"

namespace vexlin {

class SPLITMUXER : public MUXER {
public:
    SPLITMUXER();
    ~SPLITMUXER() override;

    // Remembers the name for the files of the later segments, then as MUXER.
    [[nodiscard]] int open(const char* name) override;
    void process(MuxNode* node) override;
    // As MUXER, then takes the frames that came before it.
    int start() override;
    void close() override;

    // Keep the B-frames that follow a segment's first frame in decoding
    // order (they display before it, inside the cut just left): editing
    // programs that expect a whole GOP at the start of a file want them.
    int uleadFix = 0;

    // Video: 0 nothing kept yet; 1 a segment has just begun; 2 inside it;
    // 3 the next cut's first frame kept (the B-frames after it still display
    // before the cut); 4 inside the cut.
    int videoSegmentState = 0;
    // Audio: 0 nothing kept yet; 1 outside every cut; 2 inside one.
    int audioSegmentState = 0;

    std::string savedName;
    int filesOpened = 0; // the first file and one per later segment

protected:
    // Each segment keeps the recording's own frames: no cut is re-encoded.
    bool cutsFrameAccurately() const override { return false; }

private:
    void keepVideo(MuxNode* node, bool insideCut);
    void keepAudio(MuxNode* node);
    void beginNextSegment(MuxNode* first);
    // Moves the waiting audio that belongs to the file now written into its
    // queue, and frees what belongs to a file already ended.
    void releaseLaterAudio();

    // The kept segments the current file covers, counted by cut ends (-1:
    // no video kept yet). A file covers more than one when the video passes
    // a cut that holds none of its frames.
    int fileFirstSegment_ = -1;
    int fileLastSegment_ = -1;
    // Audio of a segment the video has not reached yet, in arrival order.
    NodeQueue laterAudio_;
    // What came before the start (the frames of the analysis): held until
    // then, so that a segment that ends within them is written too.
    NodeQueue beforeStart_;
    // The next file could not be opened: the run ends, nothing is kept.
    bool fileLost_ = false;
};

} // namespace vexlin
