#pragma once
// A loopback TCP port in front of a Unix socket (a test PostgreSQL server's), in a thread of its
// own, that a test can cut off (the connections through it reset, the port refusing new ones) and
// open again on the same port: one client's network gone and back, the server and its other
// clients untouched.

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarnis::testing {

class TcpProxy {
public:
    /// Forwards 127.0.0.1:port() to the Unix socket `socket_path`.
    explicit TcpProxy(std::string socket_path);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    int port() const { return _port; }
    /// Resets every connection and refuses new ones; returns once done.
    void cut();
    /// Accepts connections on the same port again; returns once done.
    void resume();

private:
    enum class Ask { none, cut, resume };
    void loop();
    void listen_again();
    void ask(Ask what);

    std::string _socket_path;
    int _port = 0;
    int _listen = -1;
    std::vector<std::pair<int, int>> _links;  // (client, server)
    std::atomic<Ask> _ask{Ask::none};
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

}  // namespace tarnis::testing
