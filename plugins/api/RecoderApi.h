// The audio transcoder plug-in (Recoder.so in the program directory): the
// entry points the writers resolve by name and the plug-in exports, with C
// linkage. The plug-in and the engine share this header.
//
//   DLLCheckVer(version)        0 when the plug-in speaks this version
//   DLLProcessArgs(mpegOutput, sampleRate, bitRate, reserved, frameSize)
//                               the target: mpegOutput 1 Layer II, 0 AC-3;
//                               the output rate (Hz) and bit rate (bit/s);
//                               the input frame size, a hint. 0 when taken
//   DLLSetup()                  opens the transcoder for that target; 0 on
//                               success
//   DLLSendData(data, size)     MPEG-1 Layer II input bytes, whole frames or
//                               pieces of them in stream order; 0 when taken
//   DLLGetData(buffer, size)    moves whole output frames into the buffer;
//                               the bytes moved, 0 when none is ready
//   DLLFlush()                  encodes what is still held (optional entry)
//   DLLShutdown()               frees what DLLSetup took
#pragma once

namespace vexlin {

// The plug-in's file name in the program directory.
inline constexpr const char* kRecoderFile = "Recoder.so";
inline constexpr int kRecoderVersion = 1;
// What the writers offer DLLGetData at a time.
inline constexpr int kRecoderBufferSize = 10240;

extern "C" {
using RecoderCheckVer = int (*)(int version);
using RecoderProcessArgs = int (*)(int mpegOutput, int sampleRate, int bitRate, int reserved, int frameSize);
using RecoderSetup = int (*)();
using RecoderSendData = int (*)(unsigned char* data, int size);
using RecoderGetData = int (*)(unsigned char* buffer, int size);
using RecoderFlush = int (*)();
using RecoderShutdown = int (*)();
}

} // namespace vexlin
