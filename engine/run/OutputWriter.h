// The one place that makes the writer for a description of the output
// (engine/writers/OutputChoice.h): the program stream, elementary stream and
// key file writers, and the Matroska and MP4 writer of engine/avout.
#pragma once

#include <memory>

#include "engine/writers/BaseWriter.h"
#include "engine/writers/OutputChoice.h"

namespace vexlin {

// The writer for the description, configured but not yet open. Precedence:
// key file, Matroska or MP4, one program stream per segment, the new-format
// multiplexer, the multiplexer, elementary streams.
std::unique_ptr<BaseWriter> MakeWriter(const OutputDescription& output);

} // namespace vexlin
