// The simulated recording server: reads one command per connection and
// answers it from the served directory.
#include "tools/recsim/SimServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vexlin::recsim {
namespace {

// Accepts connections and serves each in a detached thread that reads one command, answers it and
// ends. A command asks for the list, deletes recordings, or streams their files, either on the
// same connection or on one opened back to the client. Options make the server misbehave on
// purpose, with broken lists, slow sending, silence, early closes and resets. listen has to
// succeed before run is called. serve leaves its connection's descriptor for run to close, so a
// path that ends the connection early must keep that descriptor number valid.
constexpr size_t kChunkBytes = 131072;
// The longest command taken: a DELETE of 200 FSIDs fits many times over.
constexpr size_t kMaxCommandBytes = 16384;
constexpr int kFirstByteWaitMs = 30000;
// The quiet that ends a command from another machine.
constexpr int kRemoteCommandGapMs = 150;
constexpr int kMaxConnections = 16;
constexpr size_t kMaxParts = 64;

// Keeps the lines of concurrent connection threads from mixing on stdout.
std::mutex gLogMutex;
// Connections accepted and not yet closed; run compares it with kMaxConnections.
std::atomic<int> gActive{0};

// The lock is held through the line end and the flush, so a line comes out whole and at once, even
// into a pipe. Client text goes in as an argument, never as the format.
void Log(const char* format, ...)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Sends all of the data or returns false, which also happens when the timeout from SetSendTimeout
// runs out. MSG_NOSIGNAL turns a vanished client into an error; otherwise SIGPIPE would end the
// whole process.
bool SendAll(int socket, const void* data, size_t length)
{
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t sent = ::send(socket, bytes, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        length -= size_t(sent);
    }
    return true;
}

bool SendText(int socket, const std::string& text) { return SendAll(socket, text.data(), text.size()); }

enum class CommandRead { kCommand, kClosed, kTooLong, kTimedOut };

// The client sends its command with no line ending (only TYSTRM2 ends in
// CR LF), in one send, and then waits. With `gapMs` 0 the command is what
// has arrived when no more bytes wait to be read; otherwise it ends only
// after that many milliseconds with no byte, as on a server that cannot see
// where a command ends.
CommandRead ReadCommand(int socket, int gapMs, std::string* command)
{
    char buffer[1024];
    int waitMs = kFirstByteWaitMs;
    for (;;) {
        pollfd watch{socket, POLLIN, 0};
        int ready = ::poll(&watch, 1, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // Silence means two things: before the first byte the client sent nothing in time, after
        // it the command is complete.
        if (ready == 0)
            return command->empty() ? CommandRead::kTimedOut : CommandRead::kCommand;
        if (ready < 0)
            return CommandRead::kClosed;
        ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // A client that sends its command and then ends its side still gets an answer.
        if (got <= 0)
            return command->empty() ? CommandRead::kClosed : CommandRead::kCommand;
        command->append(buffer, size_t(got));
        // A line end finishes the command without waiting for the gap, and what follows it is
        // dropped.
        size_t lineEnd = command->find_first_of("\r\n");
        if (lineEnd != std::string::npos) {
            command->resize(lineEnd);
            return CommandRead::kCommand;
        }
        // Checked after appending, so the string can pass the limit by up to one buffer, 1024
        // bytes.
        if (command->size() > kMaxCommandBytes)
            return CommandRead::kTooLong;
        // The long wait is for the first byte only. From here a gap of 0 makes poll return at once
        // when nothing more is waiting.
        waitMs = gapMs;
    }
}

// Cuts at any of the separator characters and drops empty fields: "5,,7" at "," gives "5" and "7",
// and an empty text gives no fields.
std::vector<std::string> Split(const std::string& text, const char* separators)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// Makes client text fit for one log line: cut to 200 characters, with line ends, control bytes and
// non-ASCII bytes shown as '?'.
std::string Printable(const std::string& text)
{
    std::string shown = text.substr(0, 200);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
            c = '?';
    return shown;
}

std::string PeerAddress(int socket, in_addr* address)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    char text[INET_ADDRSTRLEN] = "?";
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    *address = peer.sin_addr;
    return text;
}

// Connects to address:port, giving up after `timeoutMs`.
int ConnectBack(const in_addr& address, uint16_t port, int timeoutMs)
{
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0)
        return -1;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr = address;
    target.sin_port = htons(port);
    // A blocking connect could wait far longer than timeoutMs, so the socket is non-blocking for
    // the attempt. The old flags are put back on success, because the sending code counts on
    // blocking sends.
    int flags = ::fcntl(socket, F_GETFL, 0);
    ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
    int result = ::connect(socket, reinterpret_cast<sockaddr*>(&target), sizeof target);
    if (result < 0 && errno == EINPROGRESS) {
        pollfd watch{socket, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // Becoming writable only says that the attempt is over; SO_ERROR says whether it worked.
        // Without that check a refused connection would pass for an open one.
        if (::poll(&watch, 1, timeoutMs) == 1 &&
            ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            result = 0;
    }
    if (result != 0) {
        ::close(socket);
        return -1;
    }
    ::fcntl(socket, F_SETFL, flags);
    return socket;
}

enum class FileSend { kDone, kFailed, kUnsupported };

// All of an open file onto the connection by sendfile, adding to *sent.
// kUnsupported when this kind of file or connection cannot be sent so and
// nothing went out.
FileSend SendFile(int socket, int file, uint64_t* sent)
{
    // sendfile moves this offset and leaves the file's own position alone, so after kUnsupported
    // the caller can still read the file from its start with fread.
    off_t offset = 0;
    for (;;) {
        const ssize_t now = ::sendfile(socket, file, &offset, size_t(1) << 20);
        if (now < 0 && errno == EINTR)
            continue;
        // Falling back is possible only before the first byte; later the caller would send the
        // beginning a second time.
        if (now < 0)
            return offset == 0 && (errno == EINVAL || errno == ENOSYS) ? FileSend::kUnsupported : FileSend::kFailed;
        if (now == 0)
            return FileSend::kDone;
        *sent += uint64_t(now);
    }
}

// Limits how long one send may block, so a client that stops reading cannot hold its thread for
// ever.
void SetSendTimeout(int socket, int seconds)
{
    timeval timeout{seconds, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Waits (at most a minute) for the client to close its end.
void WaitForClose(int socket)
{
    char buffer[256];
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        pollfd watch{socket, POLLIN, 0};
        // Polls for a second at a time so that the deadline is looked at again even when nothing
        // arrives. Bytes that do arrive are thrown away.
        int ready = ::poll(&watch, 1, 1000);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready > 0 && ::recv(socket, buffer, sizeof buffer, 0) <= 0)
            return;
    }
}

// Ends our side first and reads away what the client still sends (an
// overlong command, say), so that closing does not reset the connection and
// throw away a reply the client has not read yet.
void CloseGently(int socket)
{
    ::shutdown(socket, SHUT_WR);
    char buffer[4096];
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < giveUp) {
        pollfd watch{socket, POLLIN, 0};
        // Stops at 200 ms of quiet or when the client closes; the 2 seconds bound a client that
        // keeps on sending.
        if (::poll(&watch, 1, 200) <= 0 || ::recv(socket, buffer, sizeof buffer, 0) <= 0)
            break;
    }
    ::close(socket);
}

// Ends a connection with a reset, as a crashed server or a broken link
// would: no orderly end, the client's receive fails. The descriptor is left
// open on /dev/null for whoever closes it.
void ResetConnection(int socket)
{
    // Lingering switched on with a time of 0 makes the close drop unsent data and send a reset in
    // place of the normal ending.
    linger hard{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    // dup2 closes the socket and puts /dev/null under the same number in one step. The number is
    // therefore never free for another thread's new connection, and the later close by the owner
    // hits the placeholder.
    const int placeholder = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (placeholder < 0) {
        ::close(socket);
        return;
    }
    ::dup2(placeholder, socket);
    ::close(placeholder);
}

} // namespace

// Lines that break the list format in different ways: no tag, a value without an end, an unknown
// tag, wrong types, and a title of 4000 characters where CleanValue allows 1000. The last record
// has no line end.
std::string MalformedListReply()
{
    return "<Tcl created pool>\n"
           "a line with no tag at all\n"
           "<Title>:<a value that never ends\n"
           "<Title:<no colon form>\n"
           "<Bogus>:<an unknown tag><FSID>:<99999>\n"
           "<Year>:<not a date><TyStream>:<><TotalSize>:<-12>\n"
           "<<<>>>:<:>\n"
           "<Title>:<" +
           std::string(4000, 'x') +
           ">\n"
           "<FSID>:<1001>";
}

SimServer::SimServer(const ServerOptions& options)
    : options_(options), shelf_(options.directory, options.deleteFiles)
{
}

SimServer::~SimServer()
{
    if (listener_ >= 0)
        ::close(listener_);
}

// Returns the port the server listens on, or 0 with `error` set. The address must be a numeric
// IPv4 address; names are not looked up.
uint16_t SimServer::listen(std::string* error)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(options_.port);
    if (::inet_pton(AF_INET, options_.address.c_str(), &local.sin_addr) != 1) {
        *error = "not an IPv4 address: " + options_.address;
        return 0;
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Lets a restarted server take its port again while connections of the previous run are still
    // winding down in the system.
    int on = 1;
    if (listener_ < 0 || ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(listener_, 25) != 0) {
        *error = std::string("cannot listen on ") + options_.address + " port " + std::to_string(options_.port) +
                 ": " + std::strerror(errno);
        return 0;
    }
    // Asks for the port actually bound, since with port 0 in the options the system picks one.
    socklen_t length = sizeof local;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

// Loops for ever. Only this thread raises gActive, so the check and the increment below cannot
// overshoot the limit together.
void SimServer::run()
{
    for (;;) {
        int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) {
            // When descriptors have run out, the waiting connection stays in the queue and accept
            // would fail again at once; the pause keeps the loop from spinning until a thread
            // closes one.
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE)
                std::this_thread::sleep_for(std::chrono::milliseconds(errno == EINTR ? 0 : 100));
            continue;
        }
        if (gActive.load() >= kMaxConnections) {
            Log("busy: %d connections open, one refused", kMaxConnections);
            ::close(connection);
            continue;
        }
        // Counted before the thread starts; if the thread did it, several more connections could
        // pass the check first.
        ++gActive;
        // The detached thread uses this object, so the server must outlive its connections. The
        // count drops only after the descriptor is closed.
        std::thread([this, connection] {
            serve(connection);
            CloseGently(connection);
            --gActive;
        }).detach();
    }
}

void SimServer::serve(int connection)
{
    in_addr peerAddress{};
    const std::string peer = PeerAddress(connection, &peerAddress);
    SetSendTimeout(connection, 60);
    std::string command;
    // One send arrives whole on loopback; from another machine a long
    // command may come in several segments, so there its end is the quiet.
    const bool loopback = (ntohl(peerAddress.s_addr) >> 24) == 127;
    // A gap set in the options wins, even on loopback.
    const int gapMs = options_.commandGapMs > 0 ? options_.commandGapMs : loopback ? 0 : kRemoteCommandGapMs;
    switch (ReadCommand(connection, gapMs, &command)) {
    case CommandRead::kClosed:
        Log("%s: closed before sending a command", peer.c_str());
        return;
    case CommandRead::kTimedOut:
        Log("%s: no command within %d seconds", peer.c_str(), kFirstByteWaitMs / 1000);
        return;
    case CommandRead::kTooLong:
        Log("%s: command longer than %zu bytes refused", peer.c_str(), kMaxCommandBytes);
        SendText(connection, "ERROR: command too long\n");
        return;
    case CommandRead::kCommand:
        break;
    }
    const std::vector<std::string> words = Split(command, " ");
    const std::string verb = words.empty() ? "" : words[0];
    Log("%s: %s", peer.c_str(), Printable(command).c_str());

    if (verb == "SHOWING" && words.size() == 1) {
        // The list faults are tried in order: an oversized list, then a reply file, then the
        // malformed or the real list.
        if (options_.oversizedListBytes > 0) {
            std::vector<char> block(65536);
            // A fixed seed gives the same noise on every request, so a client failure can be
            // repeated. The top byte of the state is used because the low bits of such a generator
            // repeat quickly.
            uint32_t state = 12345;
            for (uint64_t left = options_.oversizedListBytes; left > 0;) {
                for (char& c : block)
                    c = char((state = state * 1103515245u + 12345u) >> 24);
                size_t length = size_t(std::min<uint64_t>(left, block.size()));
                if (!SendAll(connection, block.data(), length))
                    return;
                left -= length;
            }
            return;
        }
        if (!options_.listReplyFile.empty()) {
            std::string reply;
            // A reply file that cannot be opened gives an empty reply: the client sees the
            // connection end without a byte.
            if (FILE* file = std::fopen(options_.listReplyFile.c_str(), "rb")) {
                char block[65536];
                for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
                    reply.append(block, got);
                std::fclose(file);
            } else {
                Log("cannot read the list reply file %s", options_.listReplyFile.c_str());
            }
            SendText(connection, reply);
            return;
        }
        SendText(connection, options_.malformedList ? MalformedListReply() : shelf_.listReply(options_.hugeSize));
        return;
    }
    if (verb == "DELETE" && words.size() == 2) {
        std::string reply;
        // The items are handled one by one with a reply line each, so a bad or unknown FSID does
        // not stop the others.
        for (const std::string& item : Split(words[1], ",")) {
            uint32_t fsid = 0;
            std::string message;
            if (!ParseFsid(item, &fsid))
                message = "Not an FSID: " + CleanValue(item.substr(0, 40));
            else
                shelf_.remove(fsid, &message);
            Log("%s: %s", peer.c_str(), message.c_str());
            reply += message + "\n";
        }
        // Reached when the list held separators only, as in "DELETE ,".
        if (reply.empty())
            reply = "Nothing to delete\n";
        SendText(connection, reply);
        return;
    }
    // The two forms differ in length, TYSTREAM PARTS against TYSTRM2 ADDRESS PORT PARTS, but the
    // part list is the last word in both.
    const bool single = verb == "TYSTREAM" && words.size() == 2;
    const bool dual = verb == "TYSTRM2" && words.size() == 4;
    if (!single && !dual) {
        SendText(connection, "ERROR: unknown command\n");
        return;
    }

    // The part list: every FSID must name a recording, or nothing is sent.
    std::vector<std::string> paths;
    const std::vector<std::string> parts = Split(words.back(), "/,");
    for (const std::string& part : parts) {
        uint32_t fsid = 0;
        std::string path;
        // With more than 64 parts no path is looked up, so the first part already counts as
        // missing and the request ends with nothing sent.
        if (parts.size() <= kMaxParts && ParseFsid(part, &fsid))
            path = shelf_.partPath(fsid);
        if (path.empty()) {
            Log("%s: no recording part %s; nothing sent", peer.c_str(), Printable(part).c_str());
            return;
        }
        paths.push_back(path);
    }
    if (paths.empty()) {
        Log("%s: empty part list; nothing sent", peer.c_str());
        return;
    }

    // The stream goes out on `data`: the command's own connection, or for TYSTRM2 a second one
    // that this function has to close itself.
    int data = connection;
    if (dual) {
        // The data connection goes back only to the machine that asked for
        // it, never to a third address named in the command.
        in_addr target{};
        uint32_t port = 0;
        // ParseFsid serves here as a plain decimal parser. The port must be 1 to 65535 before it
        // is narrowed to 16 bits below.
        if (::inet_pton(AF_INET, words[1].c_str(), &target) != 1 || !ParseFsid(words[2], &port) || port == 0 ||
            port > 65535) {
            Log("%s: bad address or port in TYSTRM2", peer.c_str());
            return;
        }
        if (target.s_addr != peerAddress.s_addr) {
            Log("%s: will not connect to %s, only back to the client", peer.c_str(), Printable(words[1]).c_str());
            return;
        }
        if (options_.noConnectBack) {
            Log("%s: not connecting back (fault)", peer.c_str());
            WaitForClose(connection);
            return;
        }
        data = ConnectBack(target, uint16_t(port), 10000);
        if (data < 0) {
            Log("%s: could not connect back to port %u", peer.c_str(), port);
            return;
        }
        SetSendTimeout(data, 60);
    }

    const auto start = std::chrono::steady_clock::now();
    uint64_t sent = 0;
    bool stop = false;
    std::vector<char> block(kChunkBytes);
    size_t blockBytes = kChunkBytes;
    // A block holds a twentieth of a second's bytes, so the rate looks even: 1000000 bytes a
    // second gives blocks of 50000. The lower bound of 1 matters below 20 bytes a second, where
    // the division gives 0.
    if (options_.bytesPerSecond > 0)
        blockBytes = size_t(std::clamp<uint64_t>(options_.bytesPerSecond / 20, 1, kChunkBytes));
    // A reset wins when both limits are set. `sent` runs on across the parts, so the limits count
    // the whole stream and not one file.
    const uint64_t endAfter = options_.resetAfterBytes > 0 ? options_.resetAfterBytes : options_.closeAfterBytes;
    bool reset = false;
    // Any limit, rate or delay needs the block loop below, because sendfile offers no point at
    // which to stop or wait.
    const bool paced =
        endAfter > 0 || options_.silentAfterBytes > 0 || options_.bytesPerSecond > 0 || options_.blockDelayMs > 0;
    for (const std::string& path : paths) {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) {
            Log("%s: cannot open %s", peer.c_str(), path.c_str());
            break;
        }
        // Unpaced, the file goes out without a copy through this process,
        // so the simulator keeps up with any client on the same machine.
        if (!paced) {
            switch (SendFile(data, ::fileno(file), &sent)) {
            // This continue belongs to the loop over the paths: the file is done, and the read
            // loop and the fclose below are skipped.
            case FileSend::kDone: std::fclose(file); continue;
            case FileSend::kFailed:
                Log("%s: the client went away after %llu bytes", peer.c_str(), (unsigned long long)sent);
                stop = true;
                break;
            // Goes on to the read loop, which sends the same file from its start.
            case FileSend::kUnsupported: break;
            }
        }
        while (!stop) {
            size_t want = blockBytes;
            // Shortens the last read so that the stream stops exactly at the limit: 200000 goes
            // out as 131072 and then 68928 bytes. The subtraction cannot wrap, because the loop
            // ends once `sent` reaches the limit.
            if (endAfter > 0)
                want = size_t(std::min<uint64_t>(want, endAfter - sent));
            if (options_.silentAfterBytes > 0)
                want = size_t(std::min<uint64_t>(want, options_.silentAfterBytes - sent));
            size_t got = want > 0 ? std::fread(block.data(), 1, want, file) : 0;
            if (got == 0)
                break;
            if (options_.blockDelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(options_.blockDelayMs));
            if (options_.bytesPerSecond > 0) {
                // The due time comes from the start and the total sent, not from the previous
                // block, so small delays do not add up. At 1000000 bytes a second, the block after
                // the first 50000 bytes is due at 50 ms.
                const auto due = start + std::chrono::microseconds((sent * 1000000) / options_.bytesPerSecond);
                std::this_thread::sleep_until(due);
            }
            if (!SendAll(data, block.data(), got)) {
                Log("%s: the client went away after %llu bytes", peer.c_str(), (unsigned long long)sent);
                stop = true;
                break;
            }
            sent += got;
            if (endAfter > 0 && sent >= endAfter) {
                // Only noted here; the reset itself waits until the file is closed after the loop.
                reset = options_.resetAfterBytes > 0;
                Log("%s: %s after %llu bytes (fault)", peer.c_str(), reset ? "resetting" : "closing",
                    (unsigned long long)sent);
                stop = true;
            }
            if (options_.silentAfterBytes > 0 && sent >= options_.silentAfterBytes) {
                Log("%s: silent after %llu bytes (fault)", peer.c_str(), (unsigned long long)sent);
                // Holds the connection open without sending, for at most a minute, so that the
                // client's own timeout is put to the test.
                WaitForClose(data);
                stop = true;
            }
        }
        std::fclose(file);
        if (stop)
            break;
    }
    if (!stop)
        Log("%s: sent %llu bytes", peer.c_str(), (unsigned long long)sent);
    if (reset)
        ResetConnection(data); // the descriptor is closed below, or by the caller
    // Only the connection opened back to the client is closed here; the command connection is left
    // to run. After a reset the descriptor is just the placeholder, so a plain close is enough.
    if (data != connection) {
        if (reset)
            ::close(data);
        else
            CloseGently(data);
    }
}

} // namespace vexlin::recsim
