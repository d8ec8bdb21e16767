// recsim started as a child process on a free loopback port, for tests that
// talk to it over sockets.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexlin::test {

class RecsimProcess {
public:
    // Serves `directory` with the extra options; port stays 0 when the
    // server did not come up (firstLine says why).
    RecsimProcess(const std::string& directory, std::vector<std::string> extra);
    ~RecsimProcess();
    RecsimProcess(const RecsimProcess&) = delete;
    RecsimProcess& operator=(const RecsimProcess&) = delete;

    bool alive() const;
    std::string log();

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
