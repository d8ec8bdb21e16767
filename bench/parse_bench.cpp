// Parses a TyStream the way the pump does, with noOutput set (everything is
// checked and assembled, no node is made), and prints the throughput.
// With "nodes" as third argument, noOutput stays clear: every frame is made
// into a node (and freed at once, there being no writer).
// Usage: parse_bench RECORDING [PASSES [nodes]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/readers/FileReader.h"
#include "engine/splitter/BaseSplitter.h"

using namespace vexlin;

namespace {

struct PassResult {
    int tivoType = -1;
    int audioType = 0;
    size_t badChunks = 0;
};

// One pass over the recording; the bytes read, or -1.
int64_t ParseOnce(const char* path, bool nodes, PassResult& result)
{
    FileReader reader;
    if (reader.open(path, "rb") != 1) {
        std::fprintf(stderr, "parse_bench: cannot open %s\n", path);
        return -1;
    }
    BaseSplitter splitter;
    splitter.noOutput = nodes ? 0 : 1;
    if (splitter.Analyze(&reader) < 0)
        return -1;
    std::vector<uint8_t> chunk(kChunkSize);
    for (;;) {
        int64_t offset = reader.tell();
        if (reader.read(chunk.data(), kChunkSize) != kChunkSize)
            break;
        splitter.curChunkOffset = offset;
        if (!splitter.checkNumRecs(chunk.data()) || splitter.ParseChunk(chunk.data(), kChunkSize) < 0)
            splitter.badChunks.push_back(offset);
    }
    splitter.EndOfInput();
    result = {splitter.tivoType, splitter.audioType, splitter.badChunks.size()};
    return static_cast<int64_t>(reader.totalRead());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: parse_bench RECORDING [PASSES [nodes]]\n");
        return 2;
    }
    int passes = argc > 2 ? std::atoi(argv[2]) : 1;
    bool nodes = argc > 3 && std::string(argv[3]) == "nodes";
    SetMessageSink([](const char*, size_t) {}); // the analysis report is not what is measured
    double best = 0;
    int64_t bytes = 0;
    PassResult result;
    for (int pass = 0; pass < passes; ++pass) {
        auto start = std::chrono::steady_clock::now();
        bytes = ParseOnce(argv[1], nodes, result);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (bytes < 0)
            return 1;
        double rate = bytes / seconds / 1e6;
        if (rate > best)
            best = rate;
    }
    std::printf("parsed %lld bytes (type %d, audio type %d, %zu bad chunks), best of %d%s: %.0f MB/s\n",
                static_cast<long long>(bytes), result.tivoType, result.audioType, result.badChunks, passes,
                nodes ? ", making nodes" : "", best);
    return 0;
}
