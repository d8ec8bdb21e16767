// Writer selection in order of precedence: key file, one program stream per
// segment, the new-format multiplexer, the multiplexer, elementary streams;
// and the extensions of each output kind.
#include "engine/writers/OutputChoice.h"

#include <utility>

#include "engine/ps/PackLayer.h"
#include "engine/writers/Keys.h"
#include "engine/writers/Muxer.h"
#include "engine/writers/NewMuxer.h"
#include "engine/writers/SplitMuxer.h"
#include "engine/writers/Splitter.h"

namespace vexlin {

OutputExtensions ExtensionsOf(int kind, const std::string& audioExtension)
{
    switch (kind) {
    case kOutputProgram: return {"mpg", audioExtension};
    case kOutputKeyFile: return {"key", ""};
    case kOutputVob: return {"vob", "vob.chp"};
    default: return {"m2v", audioExtension};
    }
}

namespace {

std::unique_ptr<BaseWriter> MakeBareWriter(const OutputDescription& output)
{
    if (output.kind == kOutputKeyFile) {
        auto keys = std::make_unique<KEYS>();
        keys->sourcePath = output.keySource;
        return keys;
    }
    if (output.kind == kOutputProgram || output.kind == kOutputVob) {
        std::unique_ptr<MUXER> muxer;
        if (output.splitPerSegment) {
            auto split = std::make_unique<SPLITMUXER>();
            split->uleadFix = output.keepLeadingBFrames ? 1 : 0;
            muxer = std::move(split);
        } else if (output.newFormat) {
            muxer = std::make_unique<NEWMUXER>();
        } else {
            muxer = std::make_unique<MUXER>();
        }
        muxer->outputKind = output.kind;
        muxer->vobFlag = output.kind == kOutputVob ? 1 : 0;
        muxer->packSize = output.packSize == kSvcdPackSize ? kSvcdPackSize : kPackSize;
        return muxer;
    }
    return std::make_unique<SPLITTER>();
}

} // namespace

std::unique_ptr<BaseWriter> MakeWriter(const OutputDescription& output)
{
    std::unique_ptr<BaseWriter> writer = MakeBareWriter(output);
    writer->textLogFlag = output.textLog ? 1 : 0;
    writer->keepExistingFiles = output.keepExistingFiles;
    return writer;
}

} // namespace vexlin
