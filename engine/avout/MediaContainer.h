// MediaContainer: one Matroska or MP4 file as libavformat writes it, with
// the writer's own file underneath (every byte goes through the writer's
// checked writes, so a full disk reads as it does for every output). Packets
// are copied as they are; time stamps are 90 kHz ticks of the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/avout/StreamParameters.h"

namespace vexlin {

enum class ContainerFormat { kMatroska, kMp4 };

struct MediaChapter {
    int64_t start = 0; // 90 kHz ticks of the output
    int64_t end = 0;
    std::string title;
};

// Where the container's bytes go: write all of them (false when they did
// not go out, the failure already reported), and move to an absolute offset
// (the new offset, or a negative number).
struct ContainerSink {
    std::function<bool(const uint8_t* bytes, size_t length)> write;
    std::function<int64_t(int64_t offset)> seek;
};

// The container writer. Its libavformat side lives in the MediaOut.so
// plug-in of the program directory (plugins/mediaout), loaded the first
// time a Matroska or MP4 file is written: FFmpeg's libraries (over a
// hundred shared objects) then cost nothing to the runs that write other
// outputs.
class MediaContainer {
public:
    virtual ~MediaContainer() = default;

    // The header: the video stream, the audio stream when there is audio,
    // the file's metadata (key, value) in libavformat's names. False when
    // libavformat refuses (`error()` says why).
    virtual bool begin(const VideoParameters& video, const AudioParameters* audio,
                       const std::vector<std::pair<std::string, std::string>>& metadata) = 0;
    virtual bool writeVideo(const uint8_t* bytes, size_t length, int64_t pts, int64_t dts, int64_t duration,
                            bool key) = 0;
    virtual bool writeAudio(const uint8_t* bytes, size_t length, int64_t pts, int64_t duration) = 0;
    // Everything queued, the chapters and the index; false when something
    // failed.
    virtual bool end(const std::vector<MediaChapter>& chapters) = 0;

    virtual bool begun() const = 0;
    virtual const std::string& error() const = 0;
};

// The plug-in's entry point: a container writing through `sink` (which the
// caller keeps alive as long as the container).
using NewMediaContainerFunction = MediaContainer* (*)(int format, ContainerSink* sink);
constexpr const char* kNewMediaContainerEntry = "VexlinNewMediaContainer";
constexpr const char* kMediaOutFile = "MediaOut.so";

// A container from the plug-in, or null after a message (the plug-in could
// not be loaded from the program directory).
std::unique_ptr<MediaContainer> OpenMediaContainer(ContainerFormat format, ContainerSink* sink);

} // namespace vexlin
