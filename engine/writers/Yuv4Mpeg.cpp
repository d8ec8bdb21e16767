// Keeping the first frames of a YUV4MPEG stream.
#include "engine/writers/Yuv4Mpeg.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vexlin {

namespace {

// One header line ("YUV4MPEG2 ..." or "FRAME ...") up to its line feed;
// false when there is none within a sane length.
bool ReadLine(std::FILE* file, std::string& line)
{
    line.clear();
    for (int c; (c = std::fgetc(file)) != EOF;) {
        if (c == '\n')
            return true;
        if (line.size() >= 1024)
            return false;
        line.push_back(static_cast<char>(c));
    }
    return false;
}

// The bytes of one frame from the stream header's W, H and C tags; 0 when
// the stream is not 4:2:0 or has no size.
long long FrameBytes(const std::string& header)
{
    long long width = 0, height = 0;
    bool chroma420 = true; // no C tag: 4:2:0
    size_t at = 0;
    while (at < header.size()) {
        size_t end = header.find(' ', at);
        if (end == std::string::npos)
            end = header.size();
        const std::string tag = header.substr(at, end - at);
        if (!tag.empty() && tag[0] == 'W')
            width = std::atoll(tag.c_str() + 1);
        else if (!tag.empty() && tag[0] == 'H')
            height = std::atoll(tag.c_str() + 1);
        else if (!tag.empty() && tag[0] == 'C')
            chroma420 = tag.compare(0, 4, "C420") == 0;
        at = end + 1;
    }
    if (width <= 0 || height <= 0 || !chroma420)
        return 0;
    return width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
}

} // namespace

bool KeepFirstFrames(const std::string& path, int count)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::string line;
    long long frameBytes = 0;
    bool good = ReadLine(file, line) && line.compare(0, 10, "YUV4MPEG2 ") == 0 && (frameBytes = FrameBytes(line)) > 0;
    for (int i = 0; good && i < count; ++i)
        good = ReadLine(file, line) && line.compare(0, 5, "FRAME") == 0 &&
               std::fseek(file, static_cast<long>(frameBytes), SEEK_CUR) == 0;
    const long end = good ? std::ftell(file) : -1;
    std::fclose(file);
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (end < 0 || error || static_cast<uintmax_t>(end) > size)
        return false;
    std::filesystem::resize_file(path, static_cast<uintmax_t>(end), error);
    return !error;
}

} // namespace vexlin
