#pragma once

#include <boost/asio/ip/address.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/actor.h"
#include "base/user_error.h"
#include "http/connection_threads.h"
#include "http/request_handler.h"

namespace velmora {

class HttpListener;

// The HTTP server through which Apple TVs reach this machine. Listens on the
// preferred port or one of the nine above it.
class CompanionServer : public Actor {
public:
    class Failure : public UserError {
    public:
        static Failure noFreePort(std::uint16_t preferredPort);
        std::uint16_t preferredPort() const { return preferredPort_; }

    private:
        Failure(std::uint16_t preferredPort, const std::string& sentence)
            : UserError(sentence), preferredPort_(preferredPort) {}
        std::uint16_t preferredPort_;
    };

    struct Options {
        // The wildcard address ([::] taking IPv4 too, else 0.0.0.0) when absent.
        std::optional<asio::ip::address> bindAddress;
        // For each read and each write, not for a whole answer.
        std::chrono::steady_clock::duration ioTimeout = std::chrono::seconds(120);
        // For a whole request header, from the accept or the last answer.
        std::chrono::steady_clock::duration headerTimeout = std::chrono::seconds(20);
    };

    // Accepted connections run on `connections`, which outlive the server.
    CompanionServer(asio::any_io_executor executor, ConnectionThreads& connections)
        : CompanionServer(std::move(executor), connections, Options()) {}
    CompanionServer(asio::any_io_executor executor, ConnectionThreads& connections, Options options);
    ~CompanionServer();

    // Stops what runs, then listens on the first free port of the ten and
    // returns it (the port actually bound when asked for port 0). Throws
    // `Failure`.
    asio::awaitable<std::uint16_t> start(std::uint16_t preferredPort, std::shared_ptr<const RequestHandler> handler);
    // Closes the listener and gives open connections `grace` to finish, then
    // as long again to end once told to.
    asio::awaitable<void> stop(std::chrono::milliseconds grace = std::chrono::seconds(1));

    // The port listened on; readable from any thread.
    std::optional<std::uint16_t> port() const;

private:
    asio::awaitable<std::uint16_t> startOnActor(std::uint16_t preferredPort,
                                                std::shared_ptr<const RequestHandler> handler);
    asio::awaitable<void> stopOnActor(std::chrono::milliseconds grace = std::chrono::seconds(1));

    ConnectionThreads& connections_;
    Options options_;
    std::shared_ptr<HttpListener> listener_;
    std::atomic<int> port_{-1};
};

}  // namespace velmora
