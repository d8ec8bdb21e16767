// Writer selection for an output description.
#include "engine/run/OutputWriter.h"

#include <utility>

#include "engine/avout/MediaFileWriter.h"
#include "engine/ps/PackLayer.h"
#include "engine/writers/Keys.h"
#include "engine/writers/Muxer.h"
#include "engine/writers/NewMuxer.h"
#include "engine/writers/SplitMuxer.h"
#include "engine/writers/Splitter.h"

namespace vexlin {

namespace {

// The split and new-format flags are looked at only for the program stream and VOB kinds and have
// no effect on the others; with both set, the split writer wins.
std::unique_ptr<BaseWriter> MakeBareWriter(const OutputDescription& output)
{
    if (output.kind == kOutputKeyFile) {
        auto keys = std::make_unique<KEYS>();
        keys->sourcePath = output.keySource;
        return keys;
    }
    if (output.kind == kOutputMatroska || output.kind == kOutputMp4) {
        auto media = std::make_unique<MediaFileWriter>(output.kind);
        media->recording = output.recording;
        media->chapterMinutes = output.chapterMinutes;
        return media;
    }
    if (output.kind == kOutputProgram || output.kind == kOutputVob) {
        std::unique_ptr<MUXER> muxer;
        if (output.splitPerSegment) {
            auto split = std::make_unique<SPLITMUXER>();
            // The leading B-frame setting is passed on in this branch alone; the other two
            // multiplexers are made without it.
            split->uleadFix = output.keepLeadingBFrames ? 1 : 0;
            muxer = std::move(split);
        } else if (output.newFormat) {
            muxer = std::make_unique<NEWMUXER>();
        } else {
            muxer = std::make_unique<MUXER>();
        }
        muxer->outputKind = output.kind;
        muxer->vobFlag = output.kind == kOutputVob ? 1 : 0;
        // A size other than the SVCD one falls back to kPackSize, so the multiplexer starts with
        // one of these two.
        muxer->packSize = output.packSize == kSvcdPackSize ? kSvcdPackSize : kPackSize;
        return muxer;
    }
    // Every kind not matched above lands here: a new kind without its own branch would be written
    // as elementary streams.
    return std::make_unique<SPLITTER>();
}

} // namespace

// Sets what all writers share, whichever branch made them. The caller owns the result and sets
// nothing in motion until it calls open, as RunConversion does.
std::unique_ptr<BaseWriter> MakeWriter(const OutputDescription& output)
{
    std::unique_ptr<BaseWriter> writer = MakeBareWriter(output);
    writer->textLogFlag = output.textLog ? 1 : 0;
    writer->keepExistingFiles = output.keepExistingFiles;
    return writer;
}

} // namespace vexlin
