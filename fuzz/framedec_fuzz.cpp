// Fuzz target: the frame decoder plug-in (plugins/framedec) on one GOP list,
// as the multiplexer hands it over at a frame-accurate cut. Its work file is
// written into a private directory in /dev/shm. A decode that succeeds must
// write a whole YUV4MPEG stream of the set-up size holding exactly the frames
// it counts; a failure must be one of the plug-in's failures. Each input is
// decoded twice, the second time over a stack and a heap scribbled with
// other bytes: the two files must be the same.
//
// Input: byte 0 bit 0 the side (0 a cut starts in the GOP, 1 it ends
// there), bit 1 the set-up size from bytes 2-5 (vertical, horizontal, 16
// bits each, big-endian, at most 1023) rather than from the first sequence
// header; byte 1 the frame number (signed). From byte 6 on an MPEG-2 video
// elementary stream, cut into frames as the demultiplexer cuts them: a frame
// runs from its sequence header, else its GOP header, else its picture start
// code, to the next frame's. At most 64 frames.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/mpeg/MpegHeaders.h"
#include "engine/mpeg/StartCode.h"
#include "engine/mux/MuxNode.h"
#include "plugins/api/FrameDecoderApi.h"

extern "C" {
int DLLSetup(int vertical, int horizontal);
int DLLDecodeData(const char* path, vexlin::MuxNode* gop, int side, int frameNumber);
int DLLShutdown();
}

using namespace vexlin;

namespace {

constexpr size_t kHeaderBytes = 6;
constexpr int kMaxFrames = 64;
constexpr int kMaxFuzzDimension = 1023;

using Bytes = std::vector<uint8_t>;

// Leaves other bytes where the next calls' stack frames and the next
// allocations of picture size are likely to be: what a decode reads without
// having written then changes (under valgrind, the corpus replay shows it
// outright).
__attribute__((noinline)) void Scribble()
{
    volatile uint8_t stack[1 << 16];
    for (size_t i = 0; i < sizeof stack; ++i)
        stack[i] = 0xA5;
    std::vector<void*> blocks;
    for (size_t size = 4096; size <= (1u << 21); size *= 2)
        if (void* block = std::malloc(size)) {
            std::memset(block, 0x5A, size);
            blocks.push_back(block);
        }
    for (void* block : blocks)
        std::free(block);
}

const std::string& WorkFile()
{
    static std::string path;
    if (path.empty()) {
        static char directory[64];
        std::snprintf(directory, sizeof directory, "%s/framedec_fuzz-XXXXXX",
                      access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        if (!mkdtemp(directory))
            std::abort();
        std::atexit([] { std::filesystem::remove_all(directory); });
        path = std::string(directory) + "/gop.y4m";
    }
    return path;
}

void Check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "framedec_fuzz: %s\n", what);
        std::abort();
    }
}

Bytes ReadAndRemove(const std::string& path)
{
    Bytes bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        uint8_t block[65536];
        for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
            bytes.insert(bytes.end(), block, block + got);
        std::fclose(file);
    }
    std::remove(path.c_str());
    return bytes;
}

// Where each frame starts: at a sequence header, at a GOP header not right
// behind one, at a picture start code not right behind either.
std::vector<size_t> FrameStarts(const uint8_t* data, size_t size)
{
    std::vector<size_t> starts;
    bool headerOpen = false; // a sequence or GOP header began the frame being cut
    auto frameCode = [](uint8_t code) { return code == 0xB3 || code == 0xB8 || code == 0x00; };
    for (int64_t at = FindStartCodeIf(data, size, 0, frameCode); at >= 0;
         at = FindStartCodeIf(data, size, static_cast<size_t>(at) + 3, frameCode)) {
        const uint8_t code = data[at + 3];
        const bool frameHeader = code == 0xB3 || code == 0xB8;
        if ((code == 0xB3 || (frameHeader && !headerOpen) || (code == 0x00 && !headerOpen)) &&
            static_cast<int>(starts.size()) < kMaxFrames)
            starts.push_back(static_cast<size_t>(at));
        if (code == 0x00)
            headerOpen = false;
        else if (frameHeader)
            headerOpen = true;
    }
    if (starts.empty() || starts.front() != 0)
        starts.insert(starts.begin(), 0);
    return starts;
}

// The frames as a node list in decode order.
MuxNode* MakeList(const uint8_t* data, size_t size)
{
    const std::vector<size_t> starts = FrameStarts(data, size);
    MuxNode* head = nullptr;
    MuxNode** tail = &head;
    for (size_t i = 0; i < starts.size() && static_cast<int>(i) < kMaxFrames; ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : size;
        MuxNode* node = NewVideoNode(static_cast<uint32_t>(end - starts[i]), static_cast<uint32_t>(3003 * i));
        if (!node)
            break;
        if (end > starts[i])
            std::memcpy(node->data, data + starts[i], end - starts[i]);
        *tail = node;
        tail = &node->next;
    }
    return head;
}

// Checks a successful decode's file: the header, then `frames` frames of
// the set-up size, nothing after them.
void CheckStream(const Bytes& file, int frames, int vertical, int horizontal)
{
    if (frames == 0) {
        Check(file.empty(), "a file written without a frame");
        return;
    }
    const auto newline = std::find(file.begin(), file.end(), '\n');
    Check(newline != file.end(), "no stream header line");
    const std::string header(file.begin(), newline);
    const std::string size = "YUV4MPEG2 W" + std::to_string(horizontal) + " H" + std::to_string(vertical) + " ";
    Check(header.compare(0, size.size(), size) == 0, "the stream header does not give the set-up size");
    Check(header.find(" C420mpeg2") != std::string::npos, "the stream header does not say 4:2:0");
    const size_t chroma = static_cast<size_t>((horizontal + 1) / 2) * static_cast<size_t>((vertical + 1) / 2);
    const size_t frameBytes = 6 + static_cast<size_t>(horizontal) * static_cast<size_t>(vertical) + 2 * chroma;
    const size_t body = file.size() - static_cast<size_t>(newline + 1 - file.begin());
    Check(body == frameBytes * static_cast<size_t>(frames), "the frames counted are not the frames written");
    for (int i = 0; i < frames; ++i)
        Check(std::memcmp(&*(newline + 1) + frameBytes * static_cast<size_t>(i), "FRAME\n", 6) == 0,
              "a frame without its FRAME line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeaderBytes + 4)
        return 0;
    const std::string& path = WorkFile();
    const int side = data[0] & 1;
    const int frameNumber = static_cast<int8_t>(data[1]);
    const uint8_t* stream = data + kHeaderBytes;
    const size_t length = size - kHeaderBytes;

    int vertical, horizontal;
    if (data[0] & 2) {
        vertical = (data[2] << 8 | data[3]) % (kMaxFuzzDimension + 1);
        horizontal = (data[4] << 8 | data[5]) % (kMaxFuzzDimension + 1);
    } else {
        // As the multiplexer does: the first sequence header of the first frame.
        const int64_t header = FindStartCode(stream, length, 0, 0xB3);
        SequenceSize found;
        if (header < 0 || !ReadSequenceSize(stream + header, length - static_cast<size_t>(header), found))
            return 0;
        vertical = found.vertical;
        horizontal = found.horizontal;
        if (vertical > kMaxFuzzDimension || horizontal > kMaxFuzzDimension)
            return 0; // bounded work per input
    }

    MuxNode* gop = MakeList(stream, length);
    int results[2];
    Bytes files[2];
    for (int run = 0; run < 2; ++run) {
        // Memory the plug-in or libmpeg2 might read unwritten holds other
        // bytes the second time.
        if (run == 1)
            Scribble();
        const int accepted = DLLSetup(vertical, horizontal);
        results[run] = accepted == 0 ? DLLDecodeData(path.c_str(), gop, side, frameNumber) : accepted;
        DLLShutdown();
        files[run] = ReadAndRemove(path);
        if (accepted != 0) {
            Check(vertical <= 0 || horizontal <= 0, "a picture size refused that the plug-in takes");
            break;
        }
        if (results[run] >= 0)
            CheckStream(files[run], results[run], vertical, horizontal);
        else
            Check(results[run] == kFrameDecoderBadCall || results[run] == kFrameDecoderFailed ||
                      results[run] == kFrameDecoderUndecodable,
                  "a failure that is none of the plug-in's");
    }
    if (DLLSetup(vertical, horizontal) == 0) {
        DLLShutdown();
        Check(results[0] == results[1], "the result depends on memory nothing wrote, or on the decode before");
        Check(files[0] == files[1], "the frames depend on memory nothing wrote, or on the decode before");
    }
    FreeNodeList(&gop);
    return 0;
}
