// telsim: a telnet shell simulator, so that the desktop program's
// "&Start harvestd" can be tried and tested without a TiVo. It negotiates
// two options, prints a prompt, and when it receives the server start
// command it runs recsim (found beside itself) and streams its output, until
// the connection closes, which ends recsim as a hang-up ends the server on a
// TiVo. What it does is logged on standard output.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/DecimalText.h"
#include "engine/core/Version.h"

extern char** environ;

namespace {

// recsim while it runs: ended with telsim, so that no server outlives the
// shell that started it.
volatile sig_atomic_t runningChild = 0;

void EndWithChild(int) {
    if (runningChild > 0) ::kill(runningChild, SIGTERM);
    ::_exit(0);
}

constexpr unsigned char IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254;

const char* const kUsage =
    "usage: telsim [options] [-- RECSIM-ARGUMENTS...]\n"
    "  --address A        IPv4 address to listen on (default 127.0.0.1)\n"
    "  --port N           port to listen on (default 23; 0 picks a free one)\n"
    "  --prompt TEXT      the shell prompt (default \"bash-2.02# \")\n"
    "  --command TEXT     the server start command it answers (default\n"
    "                     \"/var/hack/harvestd_mfs7 -s /var/hack/RecList.tcl\")\n"
    "  --recsim PATH      the recording server simulator (default: recsim beside telsim)\n"
    "  -h, --help         this text\n"
    "  --version          the program's version\n"
    "faults for tests:\n"
    "  --no-prompt        never print a prompt\n"
    "  --close-at-once    close each connection as soon as it is made\n"
    "  --flood-bytes N    print N bytes of output when the command comes, before recsim's output\n"
    "The arguments after -- go to recsim (a directory to serve, at least).\n"
    "The first line printed names the port listened on.\n";

struct Options {
    std::string address = "127.0.0.1";
    uint16_t port = 23;
    std::string prompt = "bash-2.02# ";
    std::string command = "/var/hack/harvestd_mfs7 -s /var/hack/RecList.tcl";
    std::string recsim;
    std::vector<std::string> recsimArguments;
    bool noPrompt = false, closeAtOnce = false;
    uint64_t floodBytes = 0;
};

void Log(const std::string& text) {
    std::printf("telsim: %s\n", text.c_str());
    std::fflush(stdout);
}

std::string Name(unsigned char verb) {
    switch (verb) {
    case WILL: return "WILL";
    case WONT: return "WONT";
    case DO: return "DO";
    case DONT: return "DONT";
    default: return std::to_string(verb);
    }
}

bool SendAll(int socket, const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t sent = ::send(socket, bytes, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        length -= size_t(sent);
    }
    return true;
}
bool SendAll(int socket, const std::string& text) { return SendAll(socket, text.data(), text.size()); }

// What a terminal does to a program's output: LF becomes CR LF.
std::string AsTerminal(const char* bytes, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] == '\n') out += '\r';
        out += bytes[i];
    }
    return out;
}

// Reads exactly `length` bytes within `milliseconds`; false otherwise.
bool ReadExactly(int socket, unsigned char* into, size_t length, int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    size_t got = 0;
    while (got < length) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd watch{socket, POLLIN, 0};
        if (::poll(&watch, 1, int(left.count())) <= 0) continue;
        const ssize_t n = ::recv(socket, into + got, length - got, 0);
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

// One option offered, its answer waited for (each on its own, as a shell's
// telnet server does), and the answer logged.
bool Negotiate(int socket, unsigned char verb, unsigned char option) {
    const unsigned char offer[3] = {IAC, verb, option};
    if (!SendAll(socket, reinterpret_cast<const char*>(offer), 3)) return false;
    unsigned char reply[3];
    if (!ReadExactly(socket, reply, 3, 5000)) {
        Log("no answer to IAC " + Name(verb) + " " + std::to_string(option));
        return false;
    }
    Log("sent IAC " + Name(verb) + " " + std::to_string(option) + ", got " +
        (reply[0] == IAC ? std::string("IAC ") : std::to_string(reply[0]) + " ") + Name(reply[1]) + " " +
        std::to_string(reply[2]));
    return true;
}

class Child {
public:
    ~Child() { stop(); }
    bool start(const Options& options) {
        std::vector<std::string> args = {options.recsim};
        args.insert(args.end(), options.recsimArguments.begin(), options.recsimArguments.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int fds[2];
        if (::pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (failed != 0) {
            ::close(fds[0]);
            pid_ = -1;
            return false;
        }
        output_ = fds[0];
        runningChild = pid_;
        return true;
    }
    void stop() {
        if (pid_ > 0) {
            runningChild = 0;
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            Log("recsim stopped");
        }
        pid_ = -1;
        if (output_ >= 0) ::close(output_);
        output_ = -1;
    }
    bool running() const { return pid_ > 0; }
    int output() const { return output_; }
    void outputEnded() {
        ::close(output_);
        output_ = -1;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

bool Flood(int socket, uint64_t bytes) {
    std::string block;
    uint64_t line = 0;
    while (block.size() < 65536) {
        char text[128];
        if (line % 10 == 9) snprintf(text, sizeof text, "flood %08llu 10%%\r20%%\r30%%\n", (unsigned long long)line);
        else snprintf(text, sizeof text, "flood %08llu %s\n", (unsigned long long)line,
                      "..................................................................");
        block += text;
        ++line;
    }
    const std::string shown = AsTerminal(block.data(), block.size());
    uint64_t sent = 0;
    while (sent < bytes) {
        const size_t now = size_t(std::min<uint64_t>(shown.size(), bytes - sent));
        if (!SendAll(socket, shown.data(), now)) return false;
        sent += now;
    }
    return SendAll(socket, "\r\nflood done\r\n");
}

// One connection, until it closes.
void Serve(int socket, const Options& options) {
    if (options.closeAtOnce) {
        Log("closing at once");
        return;
    }
    if (!Negotiate(socket, DO, 1) || !Negotiate(socket, WILL, 3)) return;
    if (!options.noPrompt) SendAll(socket, options.prompt);
    Child child;
    std::string line;
    for (;;) {
        pollfd watch[2] = {{socket, POLLIN, 0}, {child.output(), POLLIN, 0}};
        const int count = child.output() >= 0 ? 2 : 1;
        if (::poll(watch, nfds_t(count), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (count == 2 && (watch[1].revents & (POLLIN | POLLHUP))) {
            char buffer[4096];
            const ssize_t n = ::read(child.output(), buffer, sizeof buffer);
            if (n > 0) {
                if (!SendAll(socket, AsTerminal(buffer, size_t(n)))) break;
            } else {
                child.outputEnded();
            }
        }
        if (!(watch[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        unsigned char buffer[1024];
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const unsigned char c = buffer[i];
            if (c == IAC) { // a late command: skipped
                i += 2;
                continue;
            }
            if (c != '\r' && c != '\n') {
                line += char(c);
                continue;
            }
            if (c == '\n') continue; // the LF of CR LF
            SendAll(socket, line + "\r\n"); // the shell echoes what it was typed
            if (line == options.command && !child.running()) {
                Log("got the start command");
                if (options.floodBytes > 0 && !Flood(socket, options.floodBytes)) return;
                if (!child.start(options)) SendAll(socket, "bash: " + options.recsim + ": cannot run\r\n");
                else Log("recsim started");
            } else if (!line.empty() && !child.running()) {
                SendAll(socket, "bash: " + line.substr(0, line.find(' ')) + ": command not found\r\n");
                if (!options.noPrompt) SendAll(socket, options.prompt);
            }
            line.clear();
        }
    }
    Log("connection closed");
}

int Usage(const char* problem) {
    if (problem) std::fprintf(stderr, "telsim: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTERM, EndWithChild);
    std::signal(SIGINT, EndWithChild);
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        uint64_t value = 0;
        if (option == "--") {
            options.recsimArguments.assign(argv + i + 1, argv + argc);
            break;
        } else if (option == "--address" && next) {
            options.address = argv[++i];
        } else if (option == "--port") {
            if (!next || !vexlin::ParseDecimal(next, 65535, value)) return Usage("--port needs a number from 0 to 65535");
            options.port = uint16_t(value);
            ++i;
        } else if (option == "--prompt" && next) {
            options.prompt = argv[++i];
        } else if (option == "--command" && next) {
            options.command = argv[++i];
        } else if (option == "--recsim" && next) {
            options.recsim = argv[++i];
        } else if (option == "--no-prompt") {
            options.noPrompt = true;
        } else if (option == "--close-at-once") {
            options.closeAtOnce = true;
        } else if (option == "--flood-bytes") {
            if (!next || !vexlin::ParseDecimal(next, uint64_t(1) << 40, value) || value == 0)
                return Usage("--flood-bytes needs a byte count above 0");
            options.floodBytes = value;
            ++i;
        } else if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (option == "--version") {
            return vexlin::PrintVersion("telsim");
        } else {
            return Usage(("unknown or incomplete option " + option).c_str());
        }
    }
    if (options.recsim.empty()) {
        std::error_code error;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
        options.recsim = (error ? std::filesystem::path(".") : self.parent_path()) / "recsim";
    }

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(options.port);
    if (listener < 0 || ::inet_pton(AF_INET, options.address.c_str(), &local.sin_addr) != 1 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(listener, 4) != 0) {
        std::fprintf(stderr, "telsim: cannot listen on %s port %u: %s\n", options.address.c_str(),
                     unsigned(options.port), std::strerror(errno));
        return 1;
    }
    socklen_t length = sizeof local;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
    std::printf("telsim listening on %s port %u\n", options.address.c_str(), unsigned(ntohs(local.sin_port)));
    std::fflush(stdout);
    for (;;) {
        const int socket = ::accept(listener, nullptr, nullptr);
        if (socket < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        Log("connection made");
        Serve(socket, options);
        ::close(socket);
    }
}
