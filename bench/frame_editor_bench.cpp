// The frame-accurate edit's two waits (goals: gathering and decoding one GOP
// of a 720 x 480 recording under 30 ms; a step through the fields in the
// frame editor redrawn under 5 ms): a key frame's GOP gathered from the
// source recording its key file names, trimmed and decoded into field
// images, each part alone and together; and the frame editor (on the
// in-memory windows) stepping one field on, each step converting the field
// from its frame's planes, decimating it and turning it into the RGB the
// window layer draws.
// Usage: frame_editor_bench KEYFILE [benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "cutdesk/core/FieldImages.h"
#include "cutdesk/core/GopGather.h"
#include "cutdesk/core/KeyFile.h"
#include "cutdesk/editor/CutdeskResources.h"
#include "cutdesk/editor/FrameEditor.h"
#include "desktop/ui/MemoryWindow.h"

namespace {

using namespace vexlin;
using namespace vexlin::cutdesk;

std::string keyPath;

struct Source {
    KeyFile keys;
    int last = -1;
    int tivoType = -1;
    PictureDecoder decoder;
    std::unique_ptr<Converter> converter;

    Source()
    {
        if (keys.open(keyPath) != KeyFileError::None)
            return;
        last = keys.buildKeySamples();
        decoder.prime(keys.width(), keys.height(), keys.aspect());
        converter = std::make_unique<Converter>(keys.width(), keys.height());
    }
    // The key frames whose GOPs gather: all but the recording's last three.
    int keyAt(int64_t i) const { return 1 + static_cast<int>(i % std::max(last - 3, 1)); }
};

Source& TheSource()
{
    static Source source;
    return source;
}

void Gather(benchmark::State& state)
{
    Source& s = TheSource();
    GopList gop;
    int64_t i = 0;
    for (auto _ : state) {
        if (gatherGop(s.keys, s.keyAt(i++), &s.tivoType, &gop) != GatherResult::Ok)
            state.SkipWithError("a GOP did not gather");
        trimGopList(&gop);
        benchmark::DoNotOptimize(gop.data());
    }
}
BENCHMARK(Gather)->Unit(benchmark::kMillisecond);

// Decoding for the frame editor (each field's picture made as it is shown)
// and for the GOP preview (every field's picture made as it is decoded).
void Decode(benchmark::State& state)
{
    Source& s = TheSource();
    GopList gop;
    gatherGop(s.keys, s.keyAt(0), &s.tivoType, &gop);
    trimGopList(&gop);
    FieldImageList fields;
    const FieldPictures pictures = state.range(0) ? FieldPictures::Made : FieldPictures::Deferred;
    for (auto _ : state) {
        decodeGop(s.decoder, *s.converter, gop, EntryStart::LastPicture, &fields, {}, {}, pictures);
        benchmark::DoNotOptimize(fields.fields.data());
    }
    state.counters["fields"] = static_cast<double>(fields.fields.size());
}
BENCHMARK(Decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What Page Up waits for before the frame editor opens.
void GatherAndDecode(benchmark::State& state)
{
    Source& s = TheSource();
    GopList gop;
    FieldImageList fields;
    int64_t i = 0;
    for (auto _ : state) {
        if (gatherGop(s.keys, s.keyAt(i++), &s.tivoType, &gop) != GatherResult::Ok)
            state.SkipWithError("a GOP did not gather");
        trimGopList(&gop);
        decodeGop(s.decoder, *s.converter, gop, EntryStart::LastPicture, &fields, {}, {}, FieldPictures::Deferred);
        benchmark::DoNotOptimize(fields.fields.data());
    }
}
BENCHMARK(GatherAndDecode)->Unit(benchmark::kMillisecond);

// One step through the fields at RESIZE 0, 1 or 2: the key, the slider,
// the boxes, the picture.
void FrameEditorStep(benchmark::State& state)
{
    Source& s = TheSource();
    GopList gop;
    gatherGop(s.keys, s.keyAt(0), &s.tivoType, &gop);
    trimGopList(&gop);
    FieldImageList fields;
    decodeGop(s.decoder, *s.converter, gop, EntryStart::LastPicture, &fields, {}, {}, FieldPictures::Deferred);
    ui::MemoryWindowSystem system(CutdeskResources());
    system.onDialog(dlg::FrameEditor, [&](ui::MemoryWindow& w) {
        auto& editor = static_cast<FrameEditorController&>(w.controller());
        for (auto _ : state) {
            w.keyDown(editor.position() == fields.lastPosition() ? ui::key::Home : ui::key::Right, false,
                      editor.position() == fields.lastPosition());
            benchmark::DoNotOptimize(editor.picture().rgb.data());
        }
    });
    runFrameEditor(system, nullptr, FrameEditorMode::Start, s.keys.width(), s.keys.height(), fields, -1,
                   {static_cast<int>(state.range(0)), nullptr, nullptr});
}
BENCHMARK(FrameEditorStep)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: frame_editor_bench KEYFILE [benchmark options]\n");
        return 2;
    }
    keyPath = argv[1];
    Source& s = TheSource();
    GopList gop;
    if (s.last < 4 || gatherGop(s.keys, s.keyAt(0), &s.tivoType, &gop) != GatherResult::Ok) {
        std::fprintf(stderr, "frame_editor_bench: %s does not load, or its GOPs do not gather\n", keyPath.c_str());
        return 1;
    }
    std::fprintf(stderr, "%s: %dx%d, %d key frames\n", keyPath.c_str(), s.keys.width(), s.keys.height(), s.last + 1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
