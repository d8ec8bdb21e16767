/*
 * Creates the demultiplexer by input kind; a run-time type test then decides whether the writer
 * gets linked to it.
 */
#include "engine/splitter/SplitterChoice.h"

#include "engine/splitter/VobSplitter.h"
#include "engine/writers/Keys.h"

namespace vexlin {

std::unique_ptr<BaseSplitter> MakeSplitter(InputKind kind)
{
    if (kind == InputKind::ProgramStream)
        return std::make_unique<VobSplitter>();
    return std::make_unique<BaseSplitter>();
}

void ConnectKeySource(BaseWriter& writer, BaseSplitter& splitter)
{
    if (auto* keys = dynamic_cast<KEYS*>(&writer)) {
        // Only the address is handed over, so the splitter must outlive the writer's use of the
        // list.
        keys->badChunks = &splitter.badChunks;
        splitter.keyFramesOnly = true;
    }
}

} // namespace vexlin
