#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "http/connection_threads.h"
#include "http/http_connection.h"
#include "http/request_handler.h"

namespace velmora {

namespace asio = boost::asio;

// A listening socket and the connections it accepted. It never stops
// accepting: when open connections near the process's descriptor limit, or
// accepting fails for want of descriptors, it closes connections that wait
// idle for a request header to make room, first those of the peer holding
// the most connections.
class HttpListener : public std::enable_shared_from_this<HttpListener> {
public:
    // Binds and listens on `port` of `address`, or of the wildcard address
    // ([::] with IPv4 mapped in, else 0.0.0.0) without one; accepted
    // connections run on `threads`. Throws boost::system::system_error when
    // the port cannot be had.
    static std::shared_ptr<HttpListener> listen(asio::any_io_executor executor, ConnectionThreads& threads,
                                                std::optional<asio::ip::address> address, std::uint16_t port,
                                                std::shared_ptr<const RequestHandler> handler,
                                                ConnectionTimeouts timeouts = {});

    std::uint16_t port() const { return port_; }

    // Accepts until stopped.
    void run();
    // Stops accepting, waits up to `grace` for open connections, then ends
    // them and waits up to `grace` (a second at most) for them to go.
    asio::awaitable<void> stop(std::chrono::steady_clock::duration grace);

    // How many connections may be open before idle ones are closed.
    std::size_t connectionCeiling() const { return connectionCeiling_; }

    HttpListener(asio::any_io_executor executor, ConnectionThreads& threads,
                 std::shared_ptr<const RequestHandler> handler, ConnectionTimeouts timeouts);

private:
    static asio::awaitable<void> acceptLoop(std::shared_ptr<HttpListener> self);
    static asio::awaitable<void> closeAcceptor(std::shared_ptr<HttpListener> self);
    // Closes up to `count` connections idle between requests: those of the
    // peer with the most connections first, oldest first.
    void closeIdle(std::size_t count);
    std::size_t openConnections();
    // Polls until no connection is open or `deadline` passes.
    asio::awaitable<void> waitForConnections(std::chrono::steady_clock::time_point deadline);

    asio::any_io_executor executor_;
    ConnectionThreads& threads_;
    asio::ip::tcp::acceptor acceptor_;
    std::shared_ptr<const RequestHandler> handler_;
    ConnectionTimeouts timeouts_;
    std::uint16_t port_ = 0;
    std::size_t connectionCeiling_ = 0;
    std::chrono::steady_clock::time_point lastShedLog_;

    // The open connections, shared with each connection's completion. That one must not
    // hold the listener: the last reference could go there, on the connection's thread,
    // and with it the acceptor, after the server's executor is gone.
    struct Open {
        std::mutex mutex;
        std::set<std::shared_ptr<HttpConnection>> connections;
        // Of `connections`, those claimed for closing that have not ended yet.
        std::atomic<std::size_t> closing{0};
        void forget(const std::shared_ptr<HttpConnection>& connection);
    };
    const std::shared_ptr<Open> open_ = std::make_shared<Open>();
};

}  // namespace velmora
