// How main makes the side of a run.
#pragma once

#include <memory>

#include "tests/behaviour/Side.h"

namespace vexlin::behaviour {

std::unique_ptr<Side> MakeMemorySide();
// Both need a QApplication; the xvfb one on the X server main started.
std::unique_ptr<Side> MakeOffscreenSide();
std::unique_ptr<Side> MakeXvfbSide();

// An X server of the run's own (Xvfb on a free display, with a window
// manager), started before the QApplication; stopped when it goes.
class XServer {
public:
    XServer();
    ~XServer();
    bool running() const { return display_ >= 0; }
    const std::string& problem() const { return problem_; }

private:
    int display_ = -1;
    int serverPid_ = -1, managerPid_ = -1;
    std::string problem_;
};

// Runs a program (argv[0] found on PATH) while the Qt event loop keeps
// running, when there is one; returns its exit status (-1: did not start).
int RunWhilePumping(const std::vector<std::string>& argv, bool pump);

} // namespace vexlin::behaviour
