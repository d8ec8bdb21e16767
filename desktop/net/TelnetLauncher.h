// The launcher thread: starts the recording server on the TiVo through its
// telnet shell and relays what the shell and the server print to the server
// output window, until it is stopped. Closing the telnet connection is the
// only way it stops the server.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "desktop/net/Telnet.h"

namespace vexlin::net {

struct TelnetOptions {
    std::string address;          // the TiVo's address field (at most 255 characters)
    uint16_t port = telnet::kPort;
    std::string command;          // the server start command, sent with CR LF
    std::string prompt;           // the shell prompt; empty: the built-in test
    int verbosity = 0;            // 1 or more: the negotiation is shown
    int promptWaitMilliseconds = 20000;
    int settleMilliseconds = 250; // after connecting, before the prompt wait
};

// Where the launcher's output goes: the server output window in the
// program, a recorder in tests. Called on the launcher thread.
class TelnetOutput {
public:
    virtual ~TelnetOutput() = default;
    // Returns once the window has taken the batch (or has gone): the
    // launcher reads no further ahead than the window shows, so a flood of
    // output holds no more than one batch in memory.
    virtual void write(OutputBatch batch) = 0;
    // No prompt within the wait: the warning box. The launcher ends next.
    virtual void promptMissing() = 0;
    // The launcher has ended: its connection is closed.
    virtual void ended() = 0;
};

// The biggest one read of the connection, and the most the received text
// holds while the launcher waits for the prompt.
constexpr size_t kTelnetBlock = 1024;

class TelnetLauncher {
public:
    // Starts the thread at once. The thread owns the connection; it and the
    // flag outlive this object when it is dropped while the thread still
    // waits on the network (it ends at its next pass).
    TelnetLauncher(TelnetOptions options, std::shared_ptr<TelnetOutput> output);
    ~TelnetLauncher();
    TelnetLauncher(const TelnetLauncher&) = delete;
    TelnetLauncher& operator=(const TelnetLauncher&) = delete;

    // The thread loops while this holds; it clears it itself when the prompt
    // never came.
    bool running() const { return state_->running != 0; }
    // Asks the thread to end: it closes the connection at its next pass.
    void stop() { state_->running = 0; }
    // The thread has ended (ended() was called).
    bool finished() const { return state_->finished != 0; }

    struct State {
        std::atomic<int> running{1};
        std::atomic<int> finished{0};
    };

private:
    std::shared_ptr<State> state_;
};

// Launcher threads not yet ended (one stopped while its connect still waits
// on an unreachable TiVo ends when the connect gives up).
int TelnetLaunchersRunning();

// The telnet conversation of one launcher run, on the calling thread: the
// start sequence, then the relay loop while `state.running`; ends with
// output.ended(). What the launcher thread runs; tests run it directly.
void RunTelnetLauncher(const TelnetOptions& options, TelnetOutput& output, TelnetLauncher::State& state);

} // namespace vexlin::net
