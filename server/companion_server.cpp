#include "server/companion_server.h"

#include <algorithm>

#include "base/log.h"
#include "http/http_listener.h"

namespace velmora {

CompanionServer::Failure CompanionServer::Failure::noFreePort(std::uint16_t preferredPort) {
    int last = std::min(static_cast<int>(preferredPort) + 9, 65535);
    return Failure(preferredPort,
                   "Ports " + std::to_string(preferredPort) + "\u2013" + std::to_string(last) + " are all in use.");
}

CompanionServer::CompanionServer(asio::any_io_executor executor, ConnectionThreads& connections, Options options)
    : Actor(std::move(executor)), connections_(connections), options_(std::move(options)) {}

CompanionServer::~CompanionServer() = default;

asio::awaitable<std::uint16_t> CompanionServer::start(std::uint16_t preferredPort,
                                                      std::shared_ptr<const RequestHandler> handler) {
    return onActor(startOnActor(preferredPort, std::move(handler)));
}

asio::awaitable<void> CompanionServer::stop(std::chrono::milliseconds grace) { return onActor(stopOnActor(grace)); }

std::optional<std::uint16_t> CompanionServer::port() const {
    int port = port_.load();
    if (port < 0) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

asio::awaitable<std::uint16_t> CompanionServer::startOnActor(std::uint16_t preferredPort,
                                                             std::shared_ptr<const RequestHandler> handler) {
    co_await stopOnActor();
    // Near the top of the range fewer than ten ports are left; only real ports are tried.
    int lastPort = std::min(static_cast<int>(preferredPort) + 9, 65535);
    for (int port = preferredPort; port <= lastPort; ++port) {
        try {
            auto listener = HttpListener::listen(strand().get_inner_executor(), connections_, options_.bindAddress,
                                                 static_cast<std::uint16_t>(port), handler,
                                                 ConnectionTimeouts{options_.ioTimeout, options_.headerTimeout});
            listener->run();
            listener_ = listener;
            port_ = listener->port();
            if (port != preferredPort)
                serverLog().log("Port %d is in use; listening on %d.", static_cast<int>(preferredPort), port);
            serverLog().log("Listening on port %hu", listener->port());
            co_return listener->port();
        } catch (const boost::system::system_error&) {
            // Taken or not allowed: try the next one.
        }
        if (preferredPort == 0) break;
    }
    throw Failure::noFreePort(preferredPort);
}

asio::awaitable<void> CompanionServer::stopOnActor(std::chrono::milliseconds grace) {
    auto listener = std::move(listener_);
    listener_.reset();
    port_ = -1;
    if (listener) co_await listener->stop(grace);
}

}  // namespace velmora
