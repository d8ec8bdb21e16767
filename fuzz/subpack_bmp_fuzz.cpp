// Fuzzes the highlight bitmap reader and the sub-picture unit built from it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/Engine.h"
#include "subpack/HighlightBitmap.h"
#include "subpack/SubPictureUnit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vexlin::SetMessageSink([](const char*, size_t) {});
    vexlin::HighlightPicture picture;
    if (vexlin::ParseHighlightBitmap(data, size, picture) == 1) {
        std::vector<uint8_t> unit;
        vexlin::BuildSubPictureUnit(picture, unit);
    }
    vexlin::SetMessageSink({});
    return 0;
}
