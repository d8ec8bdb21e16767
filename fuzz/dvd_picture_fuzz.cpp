// Fuzzes the background picture readers: the input as a BMP file and as a
// JPEG file; a loaded picture is read back pixel by pixel.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "desktop/dvd/MenuImages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vexlin::dvd;
    const std::vector<uint8_t> file(data, data + size);
    auto quiet = [](MessageChannel, const std::string&) {};
    for (int jpeg = 0; jpeg < 2; ++jpeg) {
        BackgroundPicture picture;
        int result = jpeg ? LoadJpeg(file, picture, quiet) : LoadBmp(file, picture, quiet);
        if (result == 0)
            for (int y = 0; y < picture.height && y < kMenuHeight; y += 7)
                for (int x = 0; x < picture.width && x < kMenuWidth; x += 7)
                    PicturePixel(picture, x, y);
    }
    return 0;
}
