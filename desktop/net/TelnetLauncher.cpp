// The launcher thread: connect, answer the negotiation, wait for the shell
// prompt, type the start command, then relay the output until stopped.
#include "desktop/net/TelnetLauncher.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "desktop/net/Sockets.h"

namespace vexlin::net {

namespace {

using Clock = std::chrono::steady_clock;

// Reads no further ahead of the window than this before handing a batch
// over, so that a fast server costs one window round trip per batch and not
// one per block.
constexpr size_t kBatchBytes = 16384;

std::atomic<int> launchersRunning{0};

enum class Received { Nothing, Text, Command, Closed };

struct Connection {
    const TelnetOptions& options;
    int socket = -1;
    std::string received; // text since it was last rendered
    OutputRenderer renderer;

    // One read: waits at most 20 ms for something to arrive, then takes what
    // can be read at once (one block at most). A block that begins with IAC
    // is one telnet command, answered with a refusal; any other block is
    // text, added to the received text.
    Received step(OutputBatch& batch) {
        int available = bytes_available(socket);
        if (available <= 0) {
            pollfd watch{socket, POLLIN, 0};
            int ready;
            do
                ready = ::poll(&watch, 1, 20);
            while (ready < 0 && errno == EINTR);
            if (ready <= 0) return Received::Nothing;
            available = bytes_available(socket);
            // Readable with nothing to read: the shell closed the connection.
            if (available <= 0) {
                char peek;
                const ssize_t got = ::recv(socket, &peek, 1, MSG_PEEK | MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    return Received::Closed;
                return Received::Nothing;
            }
        }
        std::string block(std::min<size_t>(size_t(available), kTelnetBlock), '\0');
        const ssize_t got = receive_some(socket, block.data(), block.size());
        if (got <= 0) return Received::Closed;
        block.resize(size_t(got));
        if (uint8_t(block[0]) != telnet::IAC) {
            // The received text holds one block's worth; what came before a
            // block that would not fit is shown rather than lost.
            if (received.size() + block.size() > kTelnetBlock) render(batch);
            received += block;
            return Received::Text;
        }
        const TelnetAnswer answer = AnswerTelnetCommand(block);
        if (answer.reply.empty()) return Received::Nothing;
        if (options.verbosity >= 1) AppendText(batch, answer.text);
        send_all(socket, answer.reply);
        return Received::Command;
    }

    void render(OutputBatch& batch) {
        renderer.render(received, batch);
        received.clear();
    }
};

size_t BatchBytes(const OutputBatch& batch) {
    size_t bytes = 0;
    for (const OutputPiece& piece : batch) bytes += piece.text.size() + 1;
    return bytes;
}

void Flush(TelnetOutput& output, OutputBatch& batch) {
    if (batch.empty()) return;
    output.write(std::move(batch));
    batch.clear();
}

void Say(TelnetOutput& output, const std::string& text) {
    OutputBatch batch;
    AppendText(batch, text);
    output.write(std::move(batch));
}

// Sleeps in 20 ms steps while the launcher runs.
void Pause(const TelnetLauncher::State& state, int milliseconds) {
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (state.running && Clock::now() < until)
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(20), until - Clock::now()));
}

// Waits for the prompt and types the command; false when the prompt never
// came (or the shell hung up first).
bool StartServer(Connection& connection, TelnetOutput& output, TelnetLauncher::State& state) {
    const auto started = Clock::now();
    OutputBatch batch;
    while (state.running) {
        const Received got = connection.step(batch);
        Flush(output, batch);
        if (got == Received::Closed) return false;
        if (!connection.received.empty() && IsShellPrompt(connection.received, connection.options.prompt)) {
            Say(output, "We got '" + connection.received + "' which is the prompt!\r\n");
            send_all(connection.socket, connection.options.command + "\r\n");
            return true;
        }
        if (Clock::now() - started > std::chrono::milliseconds(connection.options.promptWaitMilliseconds))
            return false;
    }
    return true; // stopped while waiting: no box
}

} // namespace

void RunTelnetLauncher(const TelnetOptions& options, TelnetOutput& output, TelnetLauncher::State& state) {
    Say(output, "Telneting to the TIVO...\r\n");
    Say(output, "Connecting to '" + options.address + "'\r\n");
    Connection connection{options, -1, {}, {}};
    connection.socket = connect_stream(options.address, options.port);
    if (connection.socket < 0) {
        Say(output, "ERROR: Failed to Connect!\r\n");
        // The window stays with its message until the user stops it.
        while (state.running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else {
        Say(output, "Connected...\r\n");
        Pause(state, options.settleMilliseconds);
        if (!StartServer(connection, output, state)) {
            output.promptMissing();
            state.running = 0;
        }
        OutputBatch batch;
        bool open = true;
        while (state.running) {
            if (!open) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            const Received got = connection.step(batch);
            if (got == Received::Closed) {
                connection.render(batch);
                AppendText(batch, "The TIVO closed the telnet connection...\r\n");
                open = false;
            } else {
                connection.render(batch);
            }
            // More waiting to be read: take it before the window does.
            if (open && got != Received::Nothing && BatchBytes(batch) < kBatchBytes &&
                bytes_available(connection.socket) > 0)
                continue;
            Flush(output, batch);
        }
        Flush(output, batch);
        close_socket(connection.socket);
    }
    state.finished = 1;
    output.ended();
}

int TelnetLaunchersRunning() { return launchersRunning.load(); }

TelnetLauncher::TelnetLauncher(TelnetOptions options, std::shared_ptr<TelnetOutput> output)
    : state_(std::make_shared<State>()) {
    // Detached: a connect to an address that never answers may take minutes,
    // and the window that asked may be gone by then; the thread owns what it
    // touches.
    ++launchersRunning;
    std::thread([options = std::move(options), output = std::move(output), state = state_] {
        RunTelnetLauncher(options, *output, *state);
        --launchersRunning;
    }).detach();
}

TelnetLauncher::~TelnetLauncher() { stop(); }

} // namespace vexlin::net
