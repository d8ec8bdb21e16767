// Blocking IPv4 stream sockets for the recording server client. Failures
// print their message through the engine's message function and return -1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace vexlin::net {

constexpr uint16_t kServerPort = 3565;

// Resolves `address` (dotted IPv4, else a host name: first IPv4 result),
// creates a socket and connects it. The socket, or -1.
int connect_stream(const std::string& address, uint16_t port);

// A listening socket bound to `localAddress` (empty: the machine's own host
// name, resolved) and `port` (0: a free one), backlog 25. The socket, or -1.
int open_data_listener(const std::string& localAddress, uint16_t port);

// Positive when `socket` is readable (a listener: a connection waits), 0 on
// time-out, negative on error. 0 seconds waits without limit.
int wait_readable(int socket, int seconds);

// Bytes that can be read at once, or -1.
int bytes_available(int socket);

// One blocking receive of up to `length` bytes: the count, 0 when the peer
// closed, negative on failure. `flags` go to recv (MSG_WAITALL: wait for all
// `length` bytes unless the connection ends first).
ssize_t receive_some(int socket, void* buffer, size_t length, int flags = 0);

// Sends all of `bytes`; false when the connection failed first.
bool send_all(int socket, const std::string& bytes);

void close_socket(int socket);

// Closes the socket it holds when it goes.
class SocketGuard {
public:
    explicit SocketGuard(int socket) : socket_(socket) {}
    ~SocketGuard() { close_socket(socket_); }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    int get() const { return socket_; }

private:
    int socket_;
};

} // namespace vexlin::net
