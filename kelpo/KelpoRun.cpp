// Kelpo's start-up, chunk pump and end sequence.
#include "kelpo/KelpoRun.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/readers/InputSelect.h"
#include "engine/splitter/BaseSplitter.h"
#include "engine/ty/TyFormat.h"
#include "kelpo/KelpoOptions.h"
#include "engine/core/ProgramDirectory.h"
#include "kelpo/WriterChoice.h"

namespace vexlin {

namespace {

// Skips `bytes` of an input that cannot seek (standard input) by reading.
bool SkipByReading(FileReader& reader, uint64_t bytes)
{
    std::vector<uint8_t> scratch(kChunkSize);
    while (bytes > 0) {
        int want = bytes < scratch.size() ? static_cast<int>(bytes) : kChunkSize;
        int got = reader.read(scratch.data(), want);
        if (got <= 0)
            return false;
        bytes -= static_cast<uint64_t>(got);
    }
    return true;
}

// Clears the current-writer pointer once the writer is gone.
struct CurrentWriter {
    explicit CurrentWriter(BaseWriter* writer) { engine().currentWriter = writer; }
    ~CurrentWriter() { engine().currentWriter = nullptr; }
};

} // namespace

int RunKelpo(int argc, char** argv)
{
    engine().programDirectory = ProgramDirectory(argc > 0 ? argv[0] : nullptr);

    KelpoOptions options;
    switch (ParseKelpoOptions(argc, argv, options)) {
    case kKelpoUsage: PrintKelpoUsage(); return 1;
    case kKelpoCutError: return 1;
    default: break;
    }
    engine().verbosity = options.verbosity;
    engine().runFlag = 1;

    Msg("Processing '%s': (10 chunks per tick)\n", options.input.c_str());
    if (!ApplyAudioOptions(options))
        return 1;

    std::unique_ptr<FileReader> reader;
    InputKind kind = InputKind::TyStream;
    if (OpenInput(options.input.c_str(), reader, kind) != OpenInputResult::Ok)
        return 1;
    if (kind == InputKind::ProgramStream) {
        Msg("MPEG program stream input is not available in this build.\n");
        return 1;
    }

    std::unique_ptr<BaseWriter> writer = CreateWriter(options);
    if (!writer)
        return 1;
    // The splitter is destroyed before the writer it talks to.
    CurrentWriter current(writer.get());
    if (writer->open(options.output.c_str()) != 0) {
        Msg("Cannout open the output file(s): %s\n", options.output.c_str());
        return 1;
    }

    if (options.jump) {
        uint64_t bytes = options.jumpChunks * static_cast<uint64_t>(kChunkSize);
        Msg("Jumping %" PRIu64 " chunks into input (%" PRIu64 " total bytes)\n", options.jumpChunks, bytes);
        if (reader->seek(static_cast<int64_t>(bytes)) < 0)
            SkipByReading(*reader, bytes);
    }

    auto splitter = std::make_unique<BaseSplitter>();
    splitter->noOutput = options.noOutput ? 1 : 0;
    if (splitter->Analyze(reader.get()) != 0) {
        splitter.reset();
        writer->close();
        return 1;
    }
    HandOverAudioCoding(*writer, options, splitter->audioType);
    writer->start();

    std::vector<uint8_t> chunk(kChunkSize);
    uint64_t counter = BaseSplitter::kAnalysisChunks;
    bool readFailed = false;
    while (engine().runFlag) {
        int64_t position = reader->tell();
        int got = reader->read(chunk.data(), kChunkSize);
        if (got < 0) {
            Msg("Error reading %s: %s\n", options.input.c_str(), std::strerror(errno ? errno : EIO));
            readFailed = true;
            break;
        }
        if (got == 0)
            break;
        // A short last piece of a TyStream is not a chunk.
        if (got == kChunkSize) {
            splitter->curChunkOffset = position;
            if (splitter->checkNumRecs(chunk.data())) {
                MsgFrom(1, "??? Parsing chunk #%5" PRIu64 "...\n", counter);
                if (splitter->ParseChunk(chunk.data(), got) < 0)
                    splitter->badChunks.push_back(position);
            } else {
                MsgFrom(1, "Main Pump: Bad Chunk! Skipping!\n");
                splitter->badChunks.push_back(position);
            }
        }
        ++counter;
        if (counter % 100 == 0)
            Msg("%5" PRIu64, counter);
        else if (counter % 10 == 0)
            Msg(".");
        if (counter % 500 == 0)
            Msg("\n");
        if (options.limit && counter == options.limitChunks)
            break;
    }
    Msg("\n\n");
    splitter->EndOfInput();

    writer->close();
    MsgFrom(1, "total read == %" PRIu64 "\n", reader->totalRead());
    reader->close();
    bool failed = readFailed || !engine().runFlag || writer->outputErrors != 0;
    splitter.reset();
    return failed ? 1 : 0;
}

} // namespace vexlin
