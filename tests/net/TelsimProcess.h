// telsim started as a child process on a free loopback port, with recsim
// behind it; its log (the negotiation it saw, the connection's end) is
// drained on a thread and read back by the tests.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vexlin::test {

class TelsimProcess {
public:
    // `options` go to telsim; `recsimArguments` (after "--") to recsim.
    TelsimProcess(std::vector<std::string> options, std::vector<std::string> recsimArguments) {
        std::vector<std::string> args = {std::string(VEXLIN_BIN_DIR) + "/telsim", "--port", "0"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("--");
        args.insert(args.end(), recsimArguments.begin(), recsimArguments.end());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        output_ = fds[0];
        char c = 0;
        while (::read(output_, &c, 1) == 1 && c != '\n') firstLine += c;
        std::smatch match;
        if (std::regex_match(firstLine, match, std::regex("telsim listening on 127\\.0\\.0\\.1 port ([0-9]+)")))
            port = uint16_t(std::stoi(match[1]));
        drain_ = std::thread([this] {
            char buffer[4096];
            ssize_t got;
            while ((got = ::read(output_, buffer, sizeof buffer)) > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                log_.append(buffer, size_t(got));
            }
        });
    }
    ~TelsimProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (drain_.joinable()) drain_.join();
        if (output_ >= 0) ::close(output_);
    }
    TelsimProcess(const TelsimProcess&) = delete;
    TelsimProcess& operator=(const TelsimProcess&) = delete;

    std::string log() {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }
    // Waits (real time) until the log holds `part`.
    bool waitFor(const std::string& part, int milliseconds = 10000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (log().find(part) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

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
