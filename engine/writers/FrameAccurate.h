// Frame-accurate cuts: the GOP at a cut point is decoded by the frame decoder
// plug-in (FrameDecoderApi.h), the frames the cut keeps are re-encoded by
// mpeg2enc, and the re-encoded stream comes back split into pictures, which
// the multiplexer puts into its output in place of the GOP as recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/mux/MuxNode.h"

namespace vexlin {

enum FrameAccurateResult {
    kFaeDone = 0,          // pictures ready (none when no frame of the GOP is kept)
    kFaeGopBoundary = 1,   // the encoder did not deliver: the side is cut on its GOP boundary
    kFaeNoPlugin = -1,     // the plug-in could not be loaded
    kFaeSetupFailed = -2,  // DLLSetup refused the GOP's picture size
    kFaeDecodeFailed = -3, // DLLDecodeData failed
    kFaeUnreadable = -4,   // the re-encoded file could not be read
};

struct ReencodedPicture {
    std::vector<uint8_t> bytes; // the first picture also holds the sequence and GOP headers
    int temporalReference = 0;
};

struct FrameAccurateJob {
    MuxNode* gop = nullptr; // the GOP list, decode order, from its I-frame
    int side = 0;           // 0 the cut starts in the GOP, 1 it ends there
    int frameNumber = 0;    // from the cut entry
    std::string workBase;   // the work files are workBase + ".y4m" and ".m2v"
    std::string where;      // names the cut point in messages
};

// Steps 1 to 7: the plug-in, the encoder run and reading back. Prints every
// failure; the caller clears the run flag on a negative result. The work
// files are gone afterwards whatever happened.
int ReencodeGop(const FrameAccurateJob& job, std::vector<ReencodedPicture>& pictures);

// Splits an MPEG-2 video stream at its picture start codes (a sequence end
// code at its end dropped): the first picture from the start of the data.
std::vector<ReencodedPicture> SplitPictures(const uint8_t* data, size_t length);

} // namespace vexlin
