// Frame-accurate cuts: the GOP at a cut point is decoded by the frame decoder
// plug-in (plugins/api/FrameDecoderApi.h), the frames the cut keeps are re-encoded by
// mpeg2enc, and the re-encoded stream comes back split into pictures, which
// the multiplexer puts into its output in place of the GOP as recorded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/mux/MuxNode.h"

namespace vexlin {

enum FrameAccurateResult {
    kFaeDone = 0,          // pictures ready (none when no frame of the GOP is kept)
    kFaeGopBoundary = 1,   // the GOP does not decode or the encoder did not deliver: the side is
                           // cut on its GOP boundary
    kFaeNoPlugin = -1,     // the plug-in could not be loaded
    kFaeSetupFailed = -2,  // DLLSetup refused the GOP's picture size
    kFaeDecodeFailed = -3, // DLLDecodeData failed other than on the GOP itself
    kFaeUnreadable = -4,   // the re-encoded file could not be read
};

struct ReencodedPicture {
    std::vector<uint8_t> bytes; // the first picture also holds the sequence and GOP headers
    int temporalReference = 0;
};

struct FrameAccurateJob {
    MuxNode* gop = nullptr; // the GOP list, decode order, from its I-frame
    int side = 0;           // 0 the cut starts in the GOP, 1 it ends there
    int frameNumber = 0;    // the cut entry's field as a frame of the GOP (GopCutFrame)
    int keepAtMost = -1;    // when not -1: only the first that many of the frames kept are re-encoded
    std::string workBase;   // the work files are workBase + ".y4m" and ".m2v"
    std::string where;      // names the cut point in messages
};

// One side between its decode and the re-encoded pictures: the encoder runs
// on a thread of its own while the caller goes on. Destroying it waits for
// the encoder and removes the work files.
class ReencodeInProgress {
public:
    ReencodeInProgress();
    ~ReencodeInProgress();
    ReencodeInProgress(const ReencodeInProgress&) = delete;
    ReencodeInProgress& operator=(const ReencodeInProgress&) = delete;

    // True from a start that handed frames to the encoder until its finish.
    bool running() const;
    // The frames given to the encoder: the pictures to expect.
    int frames() const;
    // Waits for the encoder and throws its work away.
    void discard();

private:
    friend int StartReencode(const FrameAccurateJob&, ReencodeInProgress&);
    friend int FinishReencode(ReencodeInProgress&, std::vector<ReencodedPicture>&);
    struct State;
    std::unique_ptr<State> state_;
};

// Steps 1 to 5 and the encoder's start: the GOP decoded to the work file and
// mpeg2enc started on it. kFaeDone with nothing running when no frame of the
// GOP is kept. The GOP list is not needed afterwards. Prints every failure.
int StartReencode(const FrameAccurateJob& job, ReencodeInProgress& run);
// Waits for the encoder started by StartReencode and reads its stream back
// (steps 6 and 7). Prints every failure; the caller clears the run flag on
// a negative result of either. The work files are gone afterwards.
int FinishReencode(ReencodeInProgress& run, std::vector<ReencodedPicture>& pictures);

// The field count of each frame of a GOP list (decode order, from its
// I-frame) in display order, as the frame decoder shows them: the frames
// from the I-frame up to the next I-frame, two fields each, three with
// repeat_first_field. What a cut file's field numbers are counted in.
std::vector<int> GopFieldCounts(const MuxNode* gop);
// A cut entry's frame-accurate start or end (fields, CutFields.h) as the
// frame number the step takes, counted in `gop`.
int GopCutFrame(int side, int field, const MuxNode* gop);

// Splits an MPEG-2 video stream at its picture start codes (a sequence end
// code at its end dropped): the first picture from the start of the data.
std::vector<ReencodedPicture> SplitPictures(const uint8_t* data, size_t length);

} // namespace vexlin
