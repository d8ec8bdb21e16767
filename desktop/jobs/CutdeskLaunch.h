// launch_cutdesk: the key-frame editor started on one key file, waited for.
#pragma once

#include <string>

#include "desktop/jobs/JobRequest.h"

namespace vexlin::jobs {

class JobWindow;

// The editor's program file: "cutdesk" in the program directory (the
// running program's own directory when the job names none).
std::string CutdeskProgram(const std::string& programDirectory);

// The command line as it is shown (the pop-up and the messages): the
// program and the key file, each in double quotes. The editor itself gets
// an argument vector, never this text through a shell.
std::string CutdeskCommandLine(const std::string& program, const std::string& keyFile);

// Runs the editor on the key file and waits until it ends; with the Cutdesk
// pop-up setting the command line is shown first in a box captioned "Test".
// True when it ran; a missing editor or one that cannot start is logged and
// false is returned, so the job goes on with its next file.
bool launch_cutdesk(const std::string& keyFile, const JobRequest& job, JobWindow& window);

} // namespace vexlin::jobs
