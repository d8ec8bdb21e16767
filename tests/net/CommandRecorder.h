// A loopback stand-in for the recording server that records the exact bytes
// of each command it is sent.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/net/Sockets.h"

namespace vexlin::net::test {

inline uint16_t PortOf(int socket)
{
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &size);
    return ntohs(bound.sin_port);
}

// A loopback port that refuses every connection for as long as this object
// lives: the socket is bound but never listens, so the kernel answers each
// connection attempt with a reset, and no other program can take the port
// (a port bound and let go can be taken by a test running beside this one).
class RefusingPort {
public:
    RefusingPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket_ >= 0 && ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            port = PortOf(socket_);
    }
    ~RefusingPort() { close_socket(socket_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    uint16_t port = 0;

private:
    int socket_;
};

// Accepts `connections` connections one after another; from each it reads
// the command (everything sent until the client has been quiet for 300 ms),
// hands the connection and the command to `serve` and closes the
// connection.
class CommandRecorder {
public:
    using Serve = std::function<void(int connection, const std::string& command)>;

    CommandRecorder(int connections, Serve serve)
    {
        listener_ = open_data_listener("127.0.0.1", 0);
        port = PortOf(listener_);
        thread_ = std::thread([this, connections, serve] {
            for (int i = 0; i < connections; ++i) {
                if (wait_readable(listener_, 20) <= 0)
                    return;
                const int connection = ::accept(listener_, nullptr, nullptr);
                std::string command;
                char buffer[4096];
                while (wait_readable(connection, 0) > 0) {
                    const ssize_t got = receive_some(connection, buffer, sizeof buffer);
                    if (got <= 0)
                        break;
                    command.append(buffer, size_t(got));
                    pollfd watch{connection, POLLIN, 0};
                    if (::poll(&watch, 1, 300) == 0)
                        break;
                }
                commands.push_back(command);
                serve(connection, command);
                close_socket(connection);
            }
        });
    }
    // Answers each command with reply(command).
    CommandRecorder(int connections, std::function<std::string(const std::string&)> reply)
        : CommandRecorder(connections, Serve([reply](int connection, const std::string& command) {
                              send_all(connection, reply(command));
                          }))
    {
    }
    ~CommandRecorder()
    {
        finish();
        close_socket(listener_);
    }
    CommandRecorder(const CommandRecorder&) = delete;
    CommandRecorder& operator=(const CommandRecorder&) = delete;
    // The commands received, once every connection has been served.
    const std::vector<std::string>& finish()
    {
        if (thread_.joinable())
            thread_.join();
        return commands;
    }
    uint16_t port = 0;

private:
    std::vector<std::string> commands;

    int listener_ = -1;
    std::thread thread_;
};

} // namespace vexlin::net::test
