// run_file_pump: one file from disk through the engine's conversion run,
// with the writer the job's flags select, the desktop program's progress
// (the status line at every MiB, the end lines) and its rule that a file
// that fails is skipped while the job goes on.
#pragma once

#include <string>

#include "desktop/jobs/JobRequest.h"
#include "engine/writers/OutputChoice.h"

namespace vexlin::jobs {

class JobWindow;

// What a file command sets for each of its files.
struct FileFlags {
    bool multiplex = false; // through a multiplexer (or the key file writer)
    bool keyFile = false;   // write the key file
    bool newFormat = false; // the new-format multiplexer
};

// The writer for a file, first match wins: no multiplex flag, the
// elementary streams; the key file; the job's Matroska or MP4 file; one
// program stream per kept segment;
// the new-format multiplexer; the multiplexer. Multiplexers take the pack
// size of the settings and the job's VOB flag.
OutputDescription FileOutput(const std::string& path, const FileFlags& flags, const JobRequest& job);

// The name the outputs are made from: the path without its extension
// ("/rec/Show.ty" gives "/rec/Show").
std::string OutputBaseOf(const std::string& path);

// Processes the file. True when the run did what was asked; false when the
// file was skipped or the run ended early (the messages say why).
bool run_file_pump(const std::string& path, const FileFlags& flags, const JobRequest& job, JobWindow& window);

// The file pump in key-file mode, with audio transcoding switched off for
// the run and restored after it (a key file holds no audio; the job's
// settings, and so the selected transcoding mode, stay as they are).
bool RunKeyFilePump(const std::string& path, const JobRequest& job, JobWindow& window);

} // namespace vexlin::jobs
