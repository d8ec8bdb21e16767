// The frame decoder plug-in (FRAMEDEC.so in the program directory): what the
// multiplexer calls to turn the GOP at a frame-accurate cut point back into
// pictures. The plug-in and the engine share this header; every entry point
// has C linkage and is looked up by name.
//
//   DLLCheckVer(version)        0 when the plug-in speaks this version
//   DLLSetup(vertical, horizontal)
//                               the picture size of the GOP's sequence
//                               header; 0 on success
//   DLLDecodeData(path, gop, side, frameNumber)
//                               decodes the GOP (video MuxNodes in decode
//                               order, from its I-frame; linked through
//                               `next`) and writes to `path`, as a YUV4MPEG
//                               stream (4:2:0, the sequence header's size,
//                               frame rate and aspect, the pictures'
//                               interlacing), the frames that are kept, in
//                               display order counted from the I-frame: on
//                               side 0 (a cut starts in the GOP) the frames
//                               before frameNumber, on side 1 (a cut ends in
//                               it) the frames from frameNumber to the end
//                               of the GOP. The GOP ends before the next
//                               I-frame in display order. Returns the number
//                               of frames written, negative on failure.
//   DLLShutdown()               frees what DLLSetup took
#pragma once

#include "engine/mux/MuxNode.h"

namespace vexlin {

constexpr int kFrameDecoderVersion = 1;
constexpr int kFaeSideStart = 0;
constexpr int kFaeSideEnd = 1;

extern "C" {
using FrameDecoderCheckVer = int (*)(int version);
using FrameDecoderSetup = int (*)(int vertical, int horizontal);
using FrameDecoderDecodeData = int (*)(const char* path, MuxNode* gop, int side, int frameNumber);
using FrameDecoderShutdown = int (*)();
}

} // namespace vexlin
