// Setting up the demultiplexer of a run: the one for the input's kind, and
// what it shares with a key file writer.
#pragma once

#include <memory>

#include "engine/readers/InputSelect.h"
#include "engine/splitter/BaseSplitter.h"

namespace vexlin {

class BaseWriter;

// The demultiplexer for an input: the program stream one or the TyStream one.
std::unique_ptr<BaseSplitter> MakeSplitter(InputKind kind);

// When `writer` is the key file writer: it reads the demultiplexer's bad-chunk
// list at close, and the demultiplexer hands it P- and B-frames cut short
// after their picture header.
void ConnectKeySource(BaseWriter& writer, BaseSplitter& splitter);

} // namespace vexlin
