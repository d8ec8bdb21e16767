// Fuzz target: every MPEG start-code search, field extractor and header
// printer, both audio decoders, and ReAlign/DumpNodeList over nodes cut out
// of the input. The first byte picks the verbosity.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/mpeg/AudioHeaders.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/mux/MuxNode.h"

using namespace vexlin;

namespace {

void Extractors(const uint8_t* data, size_t size)
{
    int limit = static_cast<int>(size);
    (void)FindVideoPes(data, limit);
    (void)FindAudioPes(data, limit);
    (void)FindPictureStart(data, limit);
    (void)FindPictureOrSequence(data, limit);
    (void)PesPts(data, size);
    (void)DTivoAudioPts(data, size);
    (void)PesHeaderLength(data, limit);
    (void)PictureCodingType(data, limit);
    (void)TemporalReference(data, limit);
    SequenceSize sequence;
    (void)ReadSequenceSize(data, size, sequence);
    (void)FrameRateCode(data, limit);
    PictureCodingExtension extension;
    (void)ReadPictureCodingExtension(data, limit, extension);
    (void)RepeatFirstField(data, size);
    (void)IsRealPack(data, 0, size);
    PrintSequenceHeader(data, size);
    PrintGopHeader(data, size);
    PrintPictureHeader(data, size);
    int bitRate = 0, sampleRate = 0;
    (void)LayerIIFrameLength(data, size, &bitRate, &sampleRate, true);
    (void)AudioFrameDuration(kLayerII, sampleRate);
    (void)Ac3FrameLength(data, size, &bitRate, &sampleRate);
    (void)AudioFrameDuration(kAc3, sampleRate);
    (void)AudioFrameLength(kLayerII, data, size);
    (void)AudioFrameLength(kAc3, data, size);
    (void)IsLayerIISync(data, size);
    (void)IsAc3Sync(data, size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    ResetEngine();
    engine().verbosity = data[0] & 3;
    const uint8_t* input = data + 1;
    size_t length = size - 1;
    {
        MessageRecorder recorder;
        // At the start, and at each of the first 64 start-code prefixes and
        // sync bytes, with the input's own end as the limit.
        Extractors(input, length);
        int starts = 0;
        for (size_t i = 0; i + 1 < length && starts < 64; ++i) {
            bool prefix = i + 2 < length && input[i] == 0 && input[i + 1] == 0 && input[i + 2] == 1;
            bool sync = input[i] == 0xFF || IsAc3Sync(input + i, length - i);
            if (prefix || sync) {
                Extractors(input + i, length - i);
                (void)IsRealPack(input, i, length);
                ++starts;
            }
        }

        // Nodes: a length byte (low 6 bits, top bit = audio) then that many
        // payload bytes, up to 32 nodes.
        MuxNode* list = nullptr;
        size_t position = 0;
        for (int nodes = 0; nodes < 32 && position < length; ++nodes) {
            uint8_t header = input[position++];
            uint32_t nodeSize = header & 0x3F;
            if (nodeSize > length - position)
                nodeSize = static_cast<uint32_t>(length - position);
            MuxNode* node = (header & 0x80) ? NewAudioNode(nodeSize, static_cast<uint32_t>(position * 3003)) : NewVideoNode(nodeSize, 0);
            if (!node)
                break;
            std::memcpy(node->data, input + position, nodeSize);
            position += nodeSize;
            AppendNode(&list, node);
        }
        ReAlign(list);
        ReAlign(list);
        DumpNodeList(list, "fuzz");
        FreeNodeList(&list);
    }
    ResetEngine();
    return 0;
}
