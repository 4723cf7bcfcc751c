#pragma once
// A loopback port no database server is behind: bound but not listening, connections are refused
// at once (a server not started); listening but never answering, each connection hangs until the
// client's timeout (a server behind a network that stopped passing packets).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnis::testing {

class SilentPort {
public:
    SilentPort()
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(_fd, reinterpret_cast<sockaddr*>(&a), n) != 0 ||
            ::getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            ADD_FAILURE() << "no loopback port";
        port = ntohs(a.sin_port);
    }
    ~SilentPort() { close(); }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    void listen() { EXPECT_EQ(::listen(_fd, 16), 0); }
    /// Connections waiting on the port are reset.
    void close()
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
    }
    int port = 0;

private:
    int _fd = -1;
};

}  // namespace tarnis::testing
