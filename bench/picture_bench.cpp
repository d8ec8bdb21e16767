// One 720 x 480 key frame through Cutdesk's picture path (goal: decoding,
// converting and drawing under 5 ms): the I picture decoded on libmpeg2,
// converted in each field mode, decimated to each size and turned into the
// top-down RGB the window layer draws. The picture is the first I picture
// of the test clip ntsc.m2v (the path is the first argument, or the build
// tree's clip).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cutdesk/core/Picture.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/mpeg/StartCode.h"

namespace {

using namespace vexlin::cutdesk;
using Bytes = std::vector<uint8_t>;

std::string clipPath = VEXLIN_CLIP_DIR "/ntsc.m2v";

// The first I picture of the clip, from its picture start code to the next
// picture, GOP, sequence or sequence end code: what a key record holds.
const Bytes& KeyPicture()
{
    static const Bytes picture = [] {
        std::ifstream in(clipPath, std::ios::binary);
        const Bytes stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto ends = [](uint8_t code) { return code == 0x00 || code == 0xB3 || code == 0xB7 || code == 0xB8; };
        for (int64_t at = vexlin::FindStartCode(stream.data(), stream.size(), 0, 0x00); at >= 0;
             at = vexlin::FindStartCode(stream.data(), stream.size(), static_cast<size_t>(at) + 4, 0x00)) {
            if (vexlin::FrameTypeOf(stream.data() + at, stream.size() - static_cast<size_t>(at)) != vexlin::kFrameI)
                continue;
            int64_t end = vexlin::FindStartCodeIf(stream.data(), stream.size(), static_cast<size_t>(at) + 4, ends);
            return Bytes(stream.begin() + at, end < 0 ? stream.end() : stream.begin() + end);
        }
        return Bytes();
    }();
    return picture;
}

struct Pipeline {
    PictureDecoder decoder;
    Converter converter{720, 480};
    DecodedFrame frame;
    RgbImage image;
    Bytes rgb;

    Pipeline()
    {
        if (!decoder.prime(720, 480, 2) || !decode())
            std::fprintf(stderr, "picture_bench: no key frame decoded from %s\n", clipPath.c_str());
    }
    bool decode() { return decoder.decodeKeyFrame(KeyPicture().data(), KeyPicture().size(), &frame); }
};

void Decode(benchmark::State& state)
{
    Pipeline pipeline;
    for (auto _ : state)
        benchmark::DoNotOptimize(pipeline.decode());
    state.counters["bytes"] = static_cast<double>(KeyPicture().size());
}
BENCHMARK(Decode)->Unit(benchmark::kMillisecond);

// showFrame in each field mode (0 Double First Field, 1 Both Fields).
void Convert(benchmark::State& state)
{
    Pipeline pipeline;
    const FieldDisplay mode = static_cast<FieldDisplay>(state.range(0));
    for (auto _ : state) {
        pipeline.converter.showFrame(pipeline.frame, mode, pipeline.image);
        benchmark::DoNotOptimize(pipeline.image.bgr.data());
    }
}
BENCHMARK(Convert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Decimation to RESIZE 0, 1 or 2 and the top-down RGB the window layer draws.
void Draw(benchmark::State& state)
{
    Pipeline pipeline;
    pipeline.converter.showFrame(pipeline.frame, FieldDisplay::BothFields, pipeline.image);
    const int resize = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const RgbImage shown = resize == 0 ? pipeline.image : Decimate(pipeline.image, resize);
        TopDownRgb(shown, pipeline.rgb);
        benchmark::DoNotOptimize(pipeline.rgb.data());
    }
}
BENCHMARK(Draw)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The whole step of showing a key frame: decode, convert, decimate, draw.
void KeyFrame(benchmark::State& state)
{
    Pipeline pipeline;
    const FieldDisplay mode = static_cast<FieldDisplay>(state.range(0));
    const int resize = static_cast<int>(state.range(1));
    for (auto _ : state) {
        pipeline.decode();
        pipeline.converter.showFrame(pipeline.frame, mode, pipeline.image);
        const RgbImage shown = resize == 0 ? pipeline.image : Decimate(pipeline.image, resize);
        TopDownRgb(shown, pipeline.rgb);
        benchmark::DoNotOptimize(pipeline.rgb.data());
    }
}
BENCHMARK(KeyFrame)->Args({1, 0})->Args({0, 0})->Args({1, 2})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc > 1)
        clipPath = argv[1];
    if (KeyPicture().empty()) {
        std::fprintf(stderr, "picture_bench: no I picture in %s\n", clipPath.c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
