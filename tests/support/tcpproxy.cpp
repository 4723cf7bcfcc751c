/*
 * Forwards TCP connections on a loopback port to a Unix socket and can break them on request, to
 * imitate a network that fails and returns. One background thread accepts clients, pairs each with
 * its own connection to the socket and copies bytes both ways. cut() and resume() do not touch the
 * sockets themselves: they leave a request that the thread carries out between polls, and wait for
 * it. The descriptors therefore belong to that thread from its start until the destructor has
 * joined it.
 */
#include "support/tcpproxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <tuple>

namespace tarnis::testing {

namespace {

// send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into
// an error result where SIGPIPE would end the test program.
bool send_all(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Lingering switched on with a time of zero makes close() drop unsent data and send a reset.
void reset(int fd)
{
    // A reset, not an orderly end: as a network that went away looks once the client writes.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

}  // namespace

TcpProxy::TcpProxy(std::string socket_path) : _socket_path(std::move(socket_path))
{
    // Listening before the thread starts means the port is known when the constructor returns, and
    // a failure to bind reaches the caller.
    listen_again();
    _thread = std::thread([this] { loop(); });
}

TcpProxy::~TcpProxy()
{
    _stop = true;
    // The loop notices _stop after its current round, whose poll waits at most 20 ms. Only after
    // the join may the descriptors be closed here.
    _thread.join();
    for (const auto& [client, server] : _links) {
        ::close(client);
        ::close(server);
    }
    if (_listen >= 0)
        ::close(_listen);
}

void TcpProxy::listen_again()
{
    _listen = ::socket(AF_INET, SOCK_STREAM, 0);
    // Lets the same port be bound again while connections from before a cut are still winding
    // down.
    const int on = 1;
    ::setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With _port at 0 the system picks a free port, and getsockname() below tells which. Later
    // calls ask for that same number, so clients can reconnect to the address they know.
    a.sin_port = htons(static_cast<uint16_t>(_port));
    socklen_t n = sizeof a;
    if (::bind(_listen, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(_listen, 16) != 0 ||
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        throw std::runtime_error(std::string("proxy port: ") + std::strerror(errno));
    _port = ntohs(a.sin_port);
}

// There is a single request slot, so one caller at a time. Must not be called from the proxy
// thread, which would wait for itself.
void TcpProxy::ask(Ask what)
{
    _ask = what;
    while (_ask != Ask::none)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// On return the old clients have been reset and new connections are refused, as nothing listens.
void TcpProxy::cut()
{
    ask(Ask::cut);
}

// Opens the port again, or does nothing if it is open. Links that were cut do not come back.
void TcpProxy::resume()
{
    ask(Ask::resume);
}

void TcpProxy::loop()
{
    std::vector<char> buffer(1 << 16);
    while (!_stop) {
        // Handled before the poll list is built, so the list holds no descriptor that a cut has
        // closed.
        if (const Ask asked = _ask; asked != Ask::none) {
            if (asked == Ask::cut) {
                for (const auto& [client, server] : _links) {
                    reset(client);
                    ::close(server);
                }
                _links.clear();
                if (_listen >= 0)
                    ::close(_listen);
                _listen = -1;
            } else if (_listen < 0) {
                listen_again();
            }
            // Cleared last: this releases the waiting caller, who may count on the work being
            // done.
            _ask = Ask::none;
        }
        // The listening socket, if open, comes first, then client and server of each link in the
        // order of _links. Link k is at positions at + 2k and at + 2k + 1.
        std::vector<pollfd> fds;
        if (_listen >= 0)
            fds.push_back({_listen, POLLIN, 0});
        for (const auto& [client, server] : _links) {
            fds.push_back({client, POLLIN, 0});
            fds.push_back({server, POLLIN, 0});
        }
        // The timeout bounds how long a request or a stop goes unnoticed on idle links.
        if (::poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        std::size_t at = 0;
        if (_listen >= 0) {
            if (fds[0].revents & POLLIN) {
                const int client = ::accept(_listen, nullptr, nullptr);
                const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un u{};
                u.sun_family = AF_UNIX;
                // The structure starts zeroed and one byte is held back, so the path stays
                // terminated.
                std::strncpy(u.sun_path, _socket_path.c_str(), sizeof u.sun_path - 1);
                // If the server behind the socket is down, the client is accepted and then closed
                // at once.
                if (client >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&u), sizeof u) == 0) {
                    _links.emplace_back(client, server);
                } else {
                    if (client >= 0)
                        ::close(client);
                    ::close(server);
                }
            }
            at = 1;
        }
        // Only links that were polled are visited. With 5 entries and at = 1, i takes 0 and 2 for
        // links 0 and 1; a link accepted in this round has index 2 = (5 - 1) / 2 and is carried
        // over below.
        std::vector<std::pair<int, int>> kept;
        for (std::size_t i = 0; i + at < fds.size(); i += 2) {
            const auto [client, server] = _links[i / 2];
            bool open = true;
            for (const auto& [from, to, revents] : {std::tuple{client, server, fds[at + i].revents},
                                                    std::tuple{server, client, fds[at + i + 1].revents}}) {
                // Hang-ups and errors also go on to recv(), which returns any remaining data first
                // and then 0 or -1. Once one direction has failed, the other is skipped.
                if (!open || !(revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
                // An end from either side closes the whole link; half-closed connections are not
                // kept.
                open = n > 0 && send_all(to, buffer.data(), n);
            }
            if (open) {
                kept.emplace_back(client, server);
            } else {
                ::close(client);
                ::close(server);
            }
        }
        // Links accepted in this round were not polled yet.
        for (std::size_t i = (fds.size() - at) / 2; i < _links.size(); ++i)
            kept.push_back(_links[i]);
        _links = std::move(kept);
    }
}

}  // namespace tarnis::testing
