// The outputs a run can write: their kinds, the file extensions of each kind
// and the description of an output (MakeWriter, engine/run/OutputWriter.h,
// makes the writer for it).
#pragma once

#include <string>

namespace vexlin {

enum OutputKind {
    kOutputElementary = 0, // .m2v + audio extension
    kOutputProgram = 1,    // .mpg
    kOutputKeyFile = 2,    // .key
    kOutputVob = 3,        // .vob + .vob.chp
    kOutputMatroska = 4,   // .mkv (libavformat, engine/avout)
    kOutputMp4 = 5,        // .mp4 (libavformat, engine/avout)
};

// What is known of a recording (its entry in the TiVo's list, or the
// NAME.txt beside it): the Matroska and MP4 outputs carry it as metadata.
// Empty fields are left out.
struct RecordingInfo {
    std::string title;
    std::string episodeTitle;
    std::string description;
    std::string station;
    std::string date; // "YYYY-MM-DD"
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
    RecordingInfo recording;        // Matroska and MP4: the metadata
    int chapterMinutes = 0;         // Matroska and MP4: also a chapter every this many minutes; 0 for none
};

} // namespace vexlin
