// recsim started as a child process on a free loopback port, for tests that
// talk to it over sockets.
#pragma once

#include "tests/support/SimulatorProcess.h"

#include <string>
#include <vector>

namespace vexlin::test {

class RecsimProcess : public SimulatorProcess {
public:
    // Serves `directory` with the extra options; port stays 0 when the
    // server did not come up (firstLine says why).
    RecsimProcess(const std::string& directory, std::vector<std::string> extra);
};

} // namespace vexlin::test
