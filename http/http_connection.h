#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>

#include "http/request_handler.h"

namespace velmora {

namespace asio = boost::asio;

// One accepted connection. Its socket's executor is a strand of its own; the
// cancellation signal and the socket are touched only there.
struct HttpConnection {
    explicit HttpConnection(asio::ip::tcp::socket accepted)
        : socket(std::move(accepted)), watchdog(socket.get_executor()) {}

    asio::ip::tcp::socket socket;
    asio::steady_timer watchdog;
    asio::cancellation_signal cancellation;
};

// Serves requests on the connection until the peer closes it, an answer
// ends it, or a read or write waits longer than `ioTimeout`.
asio::awaitable<void> serveConnection(std::shared_ptr<HttpConnection> connection,
                                      std::shared_ptr<const RequestHandler> handler,
                                      std::chrono::steady_clock::duration ioTimeout);

}  // namespace velmora
