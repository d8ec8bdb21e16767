// Gathering the GOP of a key frame as Cutdesk's frame-accurate edit does:
// gatherGop and trimGopList for key records spread over a key file, then the
// GOP decoded into the frame editor's field images, each timed alone. Beside
// it, in the same run, the floor of the gathering: a bare pread of the very
// chunks it read. Figures are medians and the slowest.
// Usage: gop_gather_bench KEY_FILE [GATHERINGS]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/Timing.h"
#include "cutdesk/core/FieldImages.h"
#include "cutdesk/core/GopGather.h"

using namespace vexlin;
using namespace vexlin::bench;
using namespace vexlin::cutdesk;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: gop_gather_bench KEY_FILE [GATHERINGS]\n");
        return 2;
    }
    const int wanted = argc > 2 ? std::atoi(argv[2]) : 200;
    KeyFile keys;
    if (keys.open(argv[1]) != KeyFileError::None) {
        std::fprintf(stderr, "cannot open the key file %s\n", argv[1]);
        return 1;
    }
    const int last = keys.buildKeySamples();
    if (last < 3) {
        std::fprintf(stderr, "too few key records\n");
        return 1;
    }
    const int fd = ::open(keys.sourcePath().c_str(), O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open the source %s\n", keys.sourcePath().c_str());
        return 1;
    }
    // The last GOPs of a recording cannot be gathered (three when the last
    // is as short as the clips' I B).
    const int usable = last - 3;
    const int count = std::min(wanted, usable + 1);

    int tivoType = -1;
    GopList warm;
    if (gatherGop(keys, 0, &tivoType, &warm) != GatherResult::Ok) {
        std::fprintf(stderr, "the first key's GOP cannot be gathered\n");
        return 1;
    }

    PictureDecoder decoder;
    Converter converter(keys.width(), keys.height());
    if (!decoder.prime(keys.width(), keys.height(), keys.aspect()) || !converter.valid()) {
        std::fprintf(stderr, "cannot decode %dx%d pictures\n", keys.width(), keys.height());
        return 1;
    }
    std::vector<double> gather, decode, whole, floor;
    size_t fields = 0;
    std::vector<uint8_t> chunk(131072);
    size_t pictures = 0, chunks = 0;
    for (int i = 0; i < count; ++i) {
        const int n = static_cast<int>(static_cast<long long>(i) * usable / std::max(1, count - 1));
        GopList list;
        GatherTrace trace;
        Clock::time_point start = Clock::now();
        GatherResult result = gatherGop(keys, n, &tivoType, &list, &trace);
        trimGopList(&list);
        gather.push_back(Since(start));
        if (result != GatherResult::Ok) {
            std::fprintf(stderr, "key %d: gathering failed\n", n);
            return 1;
        }
        pictures += list.size();
        chunks += trace.chunks.size();
        start = Clock::now();
        FieldImageList images;
        fields += static_cast<size_t>(decodeGop(decoder, converter, list, EntryStart::LastPicture, &images));
        decode.push_back(Since(start));
        whole.push_back(gather.back() + decode.back());

        // The floor: the same chunks read by pread (a .tmf's logical
        // positions are near enough their file positions for the cost).
        start = Clock::now();
        for (int64_t at : trace.chunks)
            if (::pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(at)) < 0)
                return 1;
        floor.push_back(Since(start));
    }
    ::close(fd);
    auto slowest = [](const std::vector<double>& values) {
        double most = 0;
        for (double value : values)
            most = std::max(most, value);
        return most;
    };
    std::printf("source: %s\n", keys.sourcePath().c_str());
    std::printf("gatherings: %d over %d key records, %.1f pictures and %.1f chunks (blocks) read each, %.1f field "
                "images\n",
                count, last + 1, static_cast<double>(pictures) / count, static_cast<double>(chunks) / count,
                static_cast<double>(fields) / count);
    std::printf("gatherGop + trimGopList: median %.3f ms, slowest %.3f ms\n", Median(gather), slowest(gather));
    std::printf("decodeGop into field images: median %.3f ms, slowest %.3f ms\n", Median(decode), slowest(decode));
    std::printf("gathering and decoding: median %.3f ms, slowest %.3f ms (limit 30 ms)\n", Median(whole),
                slowest(whole));
    std::printf("pread of the same chunks: median %.3f ms\n", Median(floor));
    return 0;
}
