#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "http/request_handler.h"

namespace velmora {

namespace asio = boost::asio;

struct HttpConnection;

// A listening socket and the connections it accepted.
class HttpListener : public std::enable_shared_from_this<HttpListener> {
public:
    // Binds and listens on `port` of `address`, or of the wildcard address
    // ([::] with IPv4 mapped in, else 0.0.0.0) without one. Throws
    // boost::system::system_error when the port cannot be had.
    static std::shared_ptr<HttpListener> listen(asio::any_io_executor executor,
                                                std::optional<asio::ip::address> address, std::uint16_t port,
                                                std::shared_ptr<const RequestHandler> handler,
                                                std::chrono::steady_clock::duration ioTimeout);

    std::uint16_t port() const { return port_; }

    // Accepts until stopped.
    void run();
    // Stops accepting, waits up to `grace` for open connections, then ends them.
    asio::awaitable<void> stop(std::chrono::steady_clock::duration grace);

    HttpListener(asio::any_io_executor executor, std::shared_ptr<const RequestHandler> handler,
                 std::chrono::steady_clock::duration ioTimeout);

private:
    static asio::awaitable<void> acceptLoop(std::shared_ptr<HttpListener> self);
    static asio::awaitable<void> closeAcceptor(std::shared_ptr<HttpListener> self);
    void forget(const std::shared_ptr<HttpConnection>& connection);
    std::size_t openConnections();
    // Polls until no connection is open or `deadline` passes.
    asio::awaitable<void> waitForConnections(std::chrono::steady_clock::time_point deadline);

    asio::any_io_executor executor_;
    asio::ip::tcp::acceptor acceptor_;
    std::shared_ptr<const RequestHandler> handler_;
    std::chrono::steady_clock::duration ioTimeout_;
    std::uint16_t port_ = 0;

    std::mutex mutex_;
    std::set<std::shared_ptr<HttpConnection>> connections_;
};

}  // namespace velmora
