// A program stream as ffprobe reads it, for the multiplexer tests: every
// video packet in stream order (its time stamp, or -1 where the packet
// carries none, and whether it is a key frame), the time stamps of the key
// frames (the I-frames, which carry a stamp in every mode) and of every
// audio frame.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/KelpoHarness.h"

namespace kelpo_e2e {

struct Probed {
    std::vector<std::pair<int64_t, bool>> video;
    std::vector<int64_t> keyFrames;
    std::vector<int64_t> audio;
    int videoPackets = 0;
    std::string error;
};

inline Probed ProbeOutput(const std::string& path)
{
    Probed probed;
    RunResult run = RunProgram(
        {"ffprobe", "-v", "error", "-show_entries", "packet=codec_type,pts,flags", "-of", "csv=p=0", path});
    if (run.exitCode != 0) {
        probed.error = run.output;
        return probed;
    }
    for (const std::vector<std::string>& fields : CsvRows(run.output)) {
        if (fields.size() < 3)
            continue;
        const bool stamped = fields[1] != "N/A";
        const int64_t pts = stamped ? std::atoll(fields[1].c_str()) : -1;
        if (fields[0] == "video") {
            ++probed.videoPackets;
            const bool key = fields[2].find('K') != std::string::npos;
            probed.video.emplace_back(pts, key);
            if (key && stamped)
                probed.keyFrames.push_back(pts);
        } else if (fields[0] == "audio" && stamped) {
            probed.audio.push_back(pts);
        }
    }
    return probed;
}

// The number (digits and points) after each occurrence of `tag` in `text`
// (dvdauthor's chapter lines, kelpo's totals).
inline std::vector<std::string> ValuesAfter(const std::string& text, const std::string& tag)
{
    std::vector<std::string> values;
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        const size_t from = at + tag.size();
        const size_t to = text.find_first_not_of("0123456789.", from);
        if (to != from)
            values.push_back(text.substr(from, to - from));
    }
    return values;
}

} // namespace kelpo_e2e
