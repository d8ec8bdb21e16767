// Starting the key-frame editor and waiting for it.
#include "desktop/jobs/CutdeskLaunch.h"

#include <unistd.h>

#include <climits>

#include "desktop/jobs/JobWindow.h"
#include "desktop/net/ShowList.h"
#include "engine/core/ChildProcess.h"
#include "engine/core/ProgramDirectory.h"

namespace vexlin::jobs {

namespace {

std::string RunningProgramDirectory()
{
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length; an
    // error or an empty result falls back to the current directory.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    const std::string program(path, size_t(length));
    const size_t slash = program.rfind('/');
    // A program directly under the root has its slash at 0, where substr would give an empty
    // string; "/" is returned instead. "/opt/bin/desk" gives "/opt/bin".
    return slash == std::string::npos || slash == 0 ? "/" : program.substr(0, slash);
}

} // namespace

std::string CutdeskProgram(const std::string& programDirectory)
{
    std::string directory = programDirectory.empty() ? RunningProgramDirectory() : programDirectory;
    // back() needs a non-empty string: the job's directory was tested above, and the fallback
    // gives at least "." or "/". The root keeps its single slash and becomes "/cutdesk".
    if (directory.back() != '/')
        directory += '/';
    return directory + "cutdesk";
}

std::string CutdeskCommandLine(const std::string& program, const std::string& keyFile)
{
    return "\"" + program + "\" \"" + keyFile + "\"";
}

bool launch_cutdesk(const std::string& keyFile, const JobRequest& job, JobWindow& window)
{
    const std::string program = CutdeskProgram(job.programDirectory);
    const std::string commandLine = CutdeskCommandLine(program, keyFile);
    if (job.settings.cutdeskPopup)
        window.popup(commandLine);
    // Tested after the pop-up, so the command line is shown even when the editor is missing.
    if (!IsExecutableFile(program)) {
        window.log(net::Format("Cutdesk is not there: %s is missing or is no "
                               "program that may be run. '%s' was "
                               "not edited.\r\n",
                               program.c_str(), keyFile.c_str()));
        return false;
    }
    const ChildRun run = RunAttachedProgram({program, keyFile});
    if (!run.started) {
        window.log(net::Format("Cutdesk could not be started (%s): %s. '%s' was not edited.\r\n", run.error.c_str(),
                               commandLine.c_str(), keyFile.c_str()));
        return false;
    }
    // A signal takes precedence over the exit code. Either is only logged: the editor did start,
    // so the result is still true.
    if (run.signal != 0)
        window.log(net::Format("Cutdesk was ended by signal %d.\r\n", run.signal));
    else if (run.exitCode != 0)
        window.log(net::Format("Cutdesk ended with exit code %d.\r\n", run.exitCode));
    window.log(net::Format("Done editing '%s'...\r\n", keyFile.c_str()));
    return true;
}

} // namespace vexlin::jobs
