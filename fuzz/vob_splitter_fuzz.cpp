// Fuzz target: a program stream through VobSplitter, the way the pump drives
// it (Analyze, then the blocks, then the end of the input), or straight into
// ParseChunk with a chosen audio type. Every unit handed on is checked: an
// audio unit is one whole frame that begins with its sync word, a video unit
// holds at least a start code, and no unit is bigger than the bytes given.
//
// Input: byte 0 = options (bits 0-1 verbosity, bit 2 noOutput, bit 3 the key
// file writer's I-frames-only hand-over, bits 4-6 block size: 0 whole 131072
// blocks, n > 0 blocks of 16 << n bytes, bit 7 skip the analysis and take
// AC-3 audio when bit 3 is set). Then the program stream.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/Engine.h"
#include "engine/mpeg/AudioHeaders.h"
#include "engine/readers/MemoryReader.h"
#include "engine/splitter/VobSplitter.h"
#include "engine/ty/TyFormat.h"

using namespace vexlin;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

class CheckedVobSplitter : public VobSplitter {
public:
    explicit CheckedVobSplitter(size_t inputSize) : inputSize_(inputSize) {}

protected:
    void emit(MuxNode* node) override
    {
        Check(node && node->data && node->size <= node->capacity && node->size <= inputSize_);
        if (node->kind == kNodeAudio) {
            bool ac3 = audioType == kAc3;
            Check(ac3 ? IsAc3Sync(node->data, node->size) : IsLayerIISync(node->data, node->size));
            Check(AudioFrameLength(ac3 ? kAc3 : kLayerII, node->data, node->size) == node->size);
        } else {
            Check(node->kind == kNodeVideo && node->size >= 4);
        }
        FreeNode(&node);
    }

private:
    size_t inputSize_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t options = data[0];
    const uint8_t* stream = data + 1;
    size_t length = size - 1;
    int blockShift = (options >> 4) & 7;
    size_t block = blockShift == 0 ? kChunkSize : size_t{16} << blockShift;

    ResetEngine();
    engine().verbosity = options & 3;
    SetMessageSink([](const char*, size_t) {});
    {
        CheckedVobSplitter splitter(length);
        splitter.noOutput = (options >> 2) & 1;
        bool analysed = true;
        if (options & 0x80) {
            splitter.tivoType = kTivoUndecided;
            splitter.audioType = (options & 0x08) ? kAc3 : kLayerII;
            splitter.analysisDone = 1;
        } else {
            splitter.keyFramesOnly = (options & 0x08) != 0;
            MemoryReader reader(stream, length);
            analysed = splitter.Analyze(&reader) == 0;
        }
        if (analysed) {
            for (size_t at = 0; at < length; at += block) {
                int piece = static_cast<int>(std::min(block, length - at));
                splitter.curChunkOffset = static_cast<int64_t>(at);
                Check(splitter.checkNumRecs(stream + at) != 0);
                if (splitter.ParseChunk(stream + at, piece) < 0)
                    splitter.badChunks.push_back(splitter.curChunkOffset);
            }
            splitter.EndOfInput();
        }
    }
    SetMessageSink(nullptr);
    ResetEngine();
    return 0;
}
