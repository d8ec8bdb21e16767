// recsim as a child, on the address and free port the tests talk to.
#include "tests/support/RecsimProcess.h"

namespace vexlin::test {

namespace {

std::vector<std::string> recsimArguments(const std::string& directory, std::vector<std::string> extra)
{
    std::vector<std::string> args = {std::string(VEXLIN_BIN_DIR) + "/recsim", "--address", "127.0.0.1", "--port",
                                     "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(directory);
    return args;
}

} // namespace

RecsimProcess::RecsimProcess(const std::string& directory, std::vector<std::string> extra)
    : SimulatorProcess(recsimArguments(directory, std::move(extra)), "recsim")
{
}

} // namespace vexlin::test
