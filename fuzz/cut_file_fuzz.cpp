// Fuzz target: cut file text into the cut and chapter tables, then the
// listing and the in-cut test over what was loaded.
#include <cstddef>
#include <cstdint>

#include "engine/core/Engine.h"
#include "engine/cuts/CutList.h"

using namespace vexlin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetMessageSink([](const char*, size_t) {});
    LoadCutText(reinterpret_cast<const char*>(data), size);
    PrintCutList();
    const CutTable& cuts = engine().cuts;
    for (int i = 0; i < cuts.count; ++i) {
        (void)StrictlyInsideCut(cuts.entries[i].start + 90);
        (void)CutIndexStrictlyInside(cuts.entries[i].end);
    }
    SetMessageSink(nullptr);
    return 0;
}
