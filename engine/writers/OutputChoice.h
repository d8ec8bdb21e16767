// The outputs a run can write: their kinds, the file extensions of each kind
// and the one place that makes the writer for a description of the output.
#pragma once

#include <memory>
#include <string>

namespace vexlin {

class BaseWriter;

enum OutputKind {
    kOutputElementary = 0, // .m2v + audio extension
    kOutputProgram = 1,    // .mpg
    kOutputKeyFile = 2,    // .key
    kOutputVob = 3,        // .vob + .vob.chp
};

// The extensions of a kind's main and second file (an elementary stream's
// second file takes the engine's audio extension; a key file has none).
struct OutputExtensions {
    const char* main;
    std::string second;
};
OutputExtensions ExtensionsOf(int kind, const std::string& audioExtension);

// What a run writes.
struct OutputDescription {
    OutputKind kind = kOutputElementary;
    int packSize = 2048;           // program stream and VOB: 2048, or 2324 for (S)VCD packs
    bool newFormat = false;        // program stream and VOB: the new-format multiplexer
    bool splitPerSegment = false;  // program stream: one file per kept segment
    bool keepLeadingBFrames = false; // split: the B-frames after each segment's first frame
    std::string keySource;         // key file: the recording it indexes
    bool textLog = false;          // the writer's text log beside its output
    bool keepExistingFiles = false; // never open over a file that exists (numbered past it)
};

// The writer for the description, configured but not yet open.
std::unique_ptr<BaseWriter> MakeWriter(const OutputDescription& output);

} // namespace vexlin
