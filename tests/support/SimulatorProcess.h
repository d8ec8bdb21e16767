// A simulator started as a child process on a free loopback port: its first
// line names the port, the rest of its output is drained on a thread (so it
// never fills the pipe) and read back by the tests.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexlin::test {

class SimulatorProcess {
public:
    // Runs `args` (the program first) with its output and errors on one
    // pipe, and reads the first line; `name` is the word that line starts
    // with ("<name> listening on 127.0.0.1 port N"). port stays 0 when the
    // server did not come up (firstLine says why).
    SimulatorProcess(std::vector<std::string> args, const std::string& name);
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    bool alive() const;
    std::string log();
    // Waits (real time) until the log holds `part`.
    bool waitFor(const std::string& part, int milliseconds = 10000);

    uint16_t port = 0;
    std::string firstLine;

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::thread drain_;
    std::mutex mutex_;
    std::string log_;
};

} // namespace vexlin::test
