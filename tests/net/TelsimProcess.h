// telsim started as a child process on a free loopback port, with recsim
// behind it; its log (the negotiation it saw, the connection's end) is
// drained on a thread and read back by the tests.
#pragma once

#include "tests/support/SimulatorProcess.h"

#include <string>
#include <vector>

namespace vexlin::test {

class TelsimProcess : public SimulatorProcess {
public:
    // `options` go to telsim; `recsimArguments` (after "--") to recsim.
    TelsimProcess(std::vector<std::string> options, std::vector<std::string> recsimArguments)
        : SimulatorProcess(arguments(std::move(options), std::move(recsimArguments)), "telsim") {}

private:
    static std::vector<std::string> arguments(std::vector<std::string> options,
                                              std::vector<std::string> recsimArguments) {
        std::vector<std::string> args = {std::string(VEXLIN_BIN_DIR) + "/telsim", "--port", "0"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("--");
        args.insert(args.end(), recsimArguments.begin(), recsimArguments.end());
        return args;
    }
};

} // namespace vexlin::test
