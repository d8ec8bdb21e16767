/*
 * Builds the demultiplexer for the input kind and ties it to the writer only when that is a KEYS.
 */
#include "engine/splitter/SplitterChoice.h"

#include "engine/splitter/VobSplitter.h"
#include "engine/writers/Keys.h"

namespace vexlin {

std::unique_ptr<BaseSplitter> MakeSplitter(bool programStream)
{
    if (programStream)
        return std::make_unique<VobSplitter>();
    return std::make_unique<BaseSplitter>();
}

void ConnectKeySource(BaseWriter& writer, BaseSplitter& splitter, bool programStream)
{
    if (auto* keys = dynamic_cast<KEYS*>(&writer)) {
        // A pointer, not a copy: the splitter must stay alive until the writer has closed.
        keys->badChunks = &splitter.badChunks;
        keys->programStreamSource = programStream;
        splitter.keyFramesOnly = true;
    }
}

} // namespace vexlin
