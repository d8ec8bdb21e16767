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

class MediaContainer {
public:
    MediaContainer(ContainerFormat format, ContainerSink sink);
    ~MediaContainer();
    MediaContainer(const MediaContainer&) = delete;
    MediaContainer& operator=(const MediaContainer&) = delete;

    // The header: the video stream, the audio stream when there is audio,
    // the file's metadata (key, value) in libavformat's names. False after
    // a message when libavformat refuses (`error()` says why).
    bool begin(const VideoParameters& video, const AudioParameters* audio,
               const std::vector<std::pair<std::string, std::string>>& metadata);
    bool writeVideo(const uint8_t* bytes, size_t length, int64_t pts, int64_t dts, int64_t duration, bool key);
    bool writeAudio(const uint8_t* bytes, size_t length, int64_t pts, int64_t duration);
    // Everything queued, the chapters and the index; false when something
    // failed.
    bool end(const std::vector<MediaChapter>& chapters);

    bool begun() const { return begun_; }
    const std::string& error() const { return error_; }

private:
    struct Context;
    bool fail(const char* what, int code);
    bool writePacket(int stream, const uint8_t* bytes, size_t length, int64_t pts, int64_t dts, int64_t duration,
                     bool key);

    ContainerFormat format_;
    ContainerSink sink_;
    std::unique_ptr<Context> context_;
    bool begun_ = false;
    bool ended_ = false;
    std::string error_;
};

} // namespace vexlin
