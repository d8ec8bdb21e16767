// The transcoding stage between hole patching and the concrete writer: MPEG
// audio goes through the transcoder plug-in when a target is set.
#include "engine/core/Engine.h"
#include "engine/mpeg/AudioHeaders.h"
#include "engine/writers/BaseWriter.h"

namespace vexlin {

void BaseWriter::transcodeAudio(MuxNode* node)
{
    EngineContext& context = engine();
    if (!context.runFlag) {
        FreeNode(&node);
        return;
    }
    const bool ac3 = FrameCoding(node->data, node->size) == kAc3;
    if (!context.audio.transcode || (context.audio.target == 8 && ac3)) {
        process(node);
        return;
    }
    if (ac3) {
        context.runFlag = 0;
        Msg("\n\nERROR: You can not transcode a Dolby Audio source!\nLeaving...\n\n");
        FreeNode(&node);
        return;
    }
    transcoder.transcode(node, audioFrameDuration, audioFrameSize, [this](MuxNode* out) { process(out); });
}

void BaseWriter::finishTranscoding()
{
    transcoder.finish([this](MuxNode* out) { process(out); });
}

} // namespace vexlin
