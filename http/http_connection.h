#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <memory>

#include "http/request_handler.h"

namespace velmora {

namespace asio = boost::asio;

// How long a connection may take. A wait of the request handler (on a
// transcode segment, say) is not timed.
struct ConnectionTimeouts {
    // For each read and each write within a request or an answer.
    std::chrono::steady_clock::duration io = std::chrono::seconds(120);
    // For a whole request header, counted from the accept or the last answer,
    // so a peer cannot hold a connection open by sending nothing or dribbling.
    std::chrono::steady_clock::duration header = std::chrono::seconds(20);
};

// One accepted connection. Its socket's executor is one of the connection
// threads (a loop run by one thread); the cancellation signal and the socket
// are touched only there.
// The fields that each request touches come first, in one cache line with
// the socket's own: with thousands of connections waiting, each line that
// a request touches is a miss.
struct alignas(64) HttpConnection {
    explicit HttpConnection(asio::ip::tcp::socket accepted)
        : socket(std::move(accepted)), watchdog(socket.get_executor()) {}

    // While the connection waits for a request header: the steady-clock time
    // since when, in ticks; 0 while a request is read, handled or answered,
    // or once the listener has claimed it for closing. Shared with the listener.
    std::atomic<std::chrono::steady_clock::rep> idleSince{std::chrono::steady_clock::now().time_since_epoch().count()};
    // When the step under way must have ended, and when `watchdog` last
    // fired for; max while no step is timed. The connection's thread only.
    std::chrono::steady_clock::time_point expiry = std::chrono::steady_clock::time_point::max();
    std::chrono::steady_clock::time_point watchedExpiry = std::chrono::steady_clock::time_point::max();
    asio::ip::tcp::socket socket;
    // Set once by the listener before the connection runs.
    asio::ip::address peerAddress;
    asio::steady_timer watchdog;
    // Ends a wait on a service (a listing, a stream's next piece) when the listener stops.
    asio::cancellation_signal cancellation;
    // Set on the connection's thread, then `watchdog` cancelled: the
    // connection's own watch closes the socket.
    bool closeRequested = false;
    // Set by the listener, under its lock, when it claims the connection for closing.
    bool claimedForClosing = false;
};

// Serves requests on the connection until the peer closes it, an answer
// ends it, the listener closes it, or a time-out passes. A peer that the
// handler refuses gets the refusal at once, before anything is read.
asio::awaitable<void> serveConnection(std::shared_ptr<HttpConnection> connection,
                                      std::shared_ptr<const RequestHandler> handler, ConnectionTimeouts timeouts);

}  // namespace velmora
