// What the engine reads of a YUV4MPEG stream (the frame decoder's output):
// enough to keep its first frames and drop the rest.
#pragma once

#include <string>

namespace vexlin {

// Shortens the 4:2:0 YUV4MPEG file at `path` to its stream header and its
// first `count` frames. False when the file is not such a stream, holds
// fewer frames, or cannot be shortened.
bool KeepFirstFrames(const std::string& path, int count);

} // namespace vexlin
