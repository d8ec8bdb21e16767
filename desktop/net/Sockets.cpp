// POSIX sockets behind the client's socket operations.
#include "desktop/net/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/core/Engine.h"

namespace vexlin::net {

namespace {

// An IPv4 stream socket, or -1 with the message.
int NewStreamSocket()
{
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0)
        Msg("ERROR: Could not allocate the socket!\n");
    return socket;
}

// Dotted form first, then the system resolver; prints the host message.
bool Resolve(const std::string& address, in_addr* result)
{
    if (::inet_pton(AF_INET, address.c_str(), result) == 1)
        return true;
    addrinfo hints{};
    // Asking for IPv4 results only is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // An empty address is refused before the resolver is asked.
    if (address.empty() || ::getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || !found) {
        Msg("ERROR: Host %s not found...\n", address.c_str());
        return false;
    }
    *result = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

} // namespace

int connect_stream(const std::string& address, uint16_t port)
{
    // The address is resolved before the socket exists, so a failed lookup has nothing to close.
    // On success the caller owns the descriptor.
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    if (!Resolve(address, &server.sin_addr))
        return -1;
    int socket = NewStreamSocket();
    if (socket < 0)
        return -1;
    int result;
    do
        result = ::connect(socket, reinterpret_cast<sockaddr*>(&server), sizeof server);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        Msg("ERROR: Could not connect the socket!\n");
        ::close(socket);
        return -1;
    }
    return socket;
}

int open_data_listener(const std::string& localAddress, uint16_t port)
{
    std::string name = localAddress;
    if (name.empty()) {
        // The zeroed buffer and the length one short of it keep the name terminated even if it is
        // cut. If gethostname fails, the name stays empty and Resolve refuses it.
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0)
            name = host;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (!Resolve(name, &local.sin_addr))
        return -1;
    int socket = NewStreamSocket();
    if (socket < 0)
        return -1;
    // listen runs only after bind succeeds; either failure gives the same message and closes the
    // socket.
    if (::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(socket, 25) != 0) {
        Msg("ERROR: Bind called failed!\n");
        ::close(socket);
        return -1;
    }
    return socket;
}

int wait_readable(int socket, int seconds)
{
    pollfd watch{socket, POLLIN, 0};
    // 10 seconds become 10000 ms; zero or a negative number waits without limit.
    const int timeout = seconds > 0 ? seconds * 1000 : -1;
    int result;
    do
        result = ::poll(&watch, 1, timeout);
    while (result < 0 && errno == EINTR);
    // poll counts an invalid descriptor as an event, so it is turned into an error here. Otherwise
    // a positive result means ready and 0 means the time ran out.
    if (result > 0 && (watch.revents & POLLNVAL))
        return -1;
    return result;
}

int bytes_available(int socket)
{
    // A 0 does not tell an idle connection from one the peer has closed; receive_some does, by
    // returning 0 for the close.
    int count = 0;
    if (::ioctl(socket, FIONREAD, &count) != 0)
        return -1;
    return count;
}

ssize_t receive_some(int socket, void* buffer, size_t length, int flags)
{
    // Only an interrupted call is repeated; a close (0) or another error (negative) goes to the
    // caller.
    ssize_t got;
    do
        got = ::recv(socket, buffer, length, flags);
    while (got < 0 && errno == EINTR);
    return got;
}

bool send_all(int socket, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the offset. MSG_NOSIGNAL makes a closed peer
        // an error return instead of a SIGPIPE that would end the process.
        ssize_t now = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (now < 0 && errno == EINTR)
            continue;
        // Some bytes may already have gone out when this returns false.
        if (now <= 0)
            return false;
        sent += size_t(now);
    }
    return true;
}

void close_socket(int socket)
{
    // Lets callers pass on the -1 of a failed open.
    if (socket >= 0)
        ::close(socket);
}

} // namespace vexlin::net
