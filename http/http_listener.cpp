#include "http/http_listener.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

#include "base/log.h"

namespace velmora {

using asio::ip::tcp;

namespace {

constexpr auto tuple = asio::as_tuple(asio::use_awaitable);

void openAndBind(tcp::acceptor& acceptor, const std::optional<asio::ip::address>& address, std::uint16_t port) {
    if (address) {
        tcp::endpoint endpoint(*address, port);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        return;
    }
    boost::system::error_code error;
    acceptor.open(tcp::v6(), error);
    if (!error) acceptor.set_option(asio::ip::v6_only(false), error);
    if (error) {
        // No IPv6 on this machine.
        if (acceptor.is_open()) acceptor.close();
        acceptor.open(tcp::v4());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(tcp::endpoint(tcp::v4(), port));
        return;
    }
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(tcp::endpoint(tcp::v6(), port));
}

// Connections may use the descriptors up to a reserve that files being
// sent, probes and logs keep; each connection sending a file holds two.
std::size_t connectionCeilingForLimit(rlim_t limit) {
    if (limit == RLIM_INFINITY || limit > 1'000'000) limit = 1'000'000;
    if (limit < 256) return std::max<std::size_t>(limit / 2, 1);
    return limit - std::max<rlim_t>(128, limit / 4);
}

std::size_t connectionCeilingOfThisProcess() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return connectionCeilingForLimit(1024);
    return connectionCeilingForLimit(limit.rlim_cur);
}

}  // namespace

HttpListener::HttpListener(asio::any_io_executor executor, ConnectionThreads& threads,
                           std::shared_ptr<const RequestHandler> handler, ConnectionTimeouts timeouts)
    : executor_(executor), threads_(threads), acceptor_(asio::make_strand(executor)), handler_(std::move(handler)), timeouts_(timeouts),
      connectionCeiling_(connectionCeilingOfThisProcess()) {}

std::shared_ptr<HttpListener> HttpListener::listen(asio::any_io_executor executor, ConnectionThreads& threads,
                                                   std::optional<asio::ip::address> address, std::uint16_t port,
                                                   std::shared_ptr<const RequestHandler> handler,
                                                   ConnectionTimeouts timeouts) {
    auto listener = std::make_shared<HttpListener>(std::move(executor), threads, std::move(handler), timeouts);
    openAndBind(listener->acceptor_, address, port);
    listener->acceptor_.listen(asio::socket_base::max_listen_connections);
    listener->port_ = listener->acceptor_.local_endpoint().port();
    return listener;
}

void HttpListener::run() { asio::co_spawn(acceptor_.get_executor(), acceptLoop(shared_from_this()), asio::detached); }

asio::awaitable<void> HttpListener::acceptLoop(std::shared_ptr<HttpListener> self) {
    asio::steady_timer pause(self->acceptor_.get_executor());
    while (self->acceptor_.is_open()) {
        auto [error, accepted] = co_await self->acceptor_.async_accept(tuple);
        if (error == asio::error::operation_aborted || !self->acceptor_.is_open()) break;
        if (error) {
            const bool outOfDescriptors = error == asio::error::no_descriptors || error.value() == ENFILE;
            // Out of descriptors, closing idle connections says so in the log. Those
            // already closing free descriptors soon: claiming more in their place would
            // reach past the crowding peer to others' connections.
            constexpr std::size_t freedPerPause = 16;
            if (outOfDescriptors) {
                const std::size_t closing = self->open_->closing.load();
                if (closing < freedPerPause) self->closeIdle(freedPerPause - closing);
            } else {
                serverLog().error("Accepting a connection failed: %{public}s", error.message());
            }
            // Closing runs on the connections' threads: give it a moment.
            pause.expires_after(std::chrono::milliseconds(outOfDescriptors ? 5 : 100));
            co_await pause.async_wait(tuple);
            continue;
        }
        // Accepted here and handed over: a pending accept then never holds a
        // socket of a connection loop, which may be gone before the listener's executor.
        boost::system::error_code handOver;
        const auto protocol = accepted.local_endpoint(handOver).protocol();
        if (handOver) continue;  // already reset by the peer; dropping it closes it
        const int descriptor = accepted.release(handOver);
        if (handOver) continue;
        tcp::socket socket(self->threads_.next());
        socket.assign(protocol, descriptor, handOver);
        if (handOver) {
            ::close(descriptor);
            continue;
        }
        auto connection = std::make_shared<HttpConnection>(std::move(socket));
        boost::system::error_code peerError;
        connection->peerAddress = connection->socket.remote_endpoint(peerError).address();
        std::size_t open = 0;
        {
            std::lock_guard lock(self->open_->mutex);
            self->open_->connections.insert(connection);
            open = self->open_->connections.size();
        }
        // Connections already claimed for closing are on their way out.
        const std::size_t staying = open - std::min(open, self->open_->closing.load());
        if (staying > self->connectionCeiling_) self->closeIdle(staying - self->connectionCeiling_);
        asio::co_spawn(connection->socket.get_executor(), serveConnection(connection, self->handler_, self->timeouts_),
                       [registry = std::weak_ptr(self->open_), connection](std::exception_ptr) mutable {
                           // Not the listener: see `Open`.
                           if (const auto kept = registry.lock()) kept->forget(connection);
                           // The connection goes on its own thread, once this completion has returned: that
                           // thread outlives the server's executor, which may be gone when a late one ends.
                           auto executor = connection->socket.get_executor();
                           asio::post(executor, [done = std::move(connection)] {});
                       });
    }
}

void HttpListener::Open::forget(const std::shared_ptr<HttpConnection>& connection) {
    std::lock_guard lock(mutex);
    connections.erase(connection);
    if (connection->claimedForClosing) --closing;
}

void HttpListener::closeIdle(std::size_t count) {
    struct Candidate {
        std::size_t peerConnections;
        std::chrono::steady_clock::rep since;
        std::shared_ptr<HttpConnection> connection;
    };
    std::vector<Candidate> idle;
    {
        std::lock_guard lock(open_->mutex);
        std::map<asio::ip::address, std::size_t> perPeer;
        for (const auto& connection : open_->connections) ++perPeer[connection->peerAddress];
        for (const auto& connection : open_->connections) {
            if (const auto since = connection->idleSince.load(); since != 0)
                idle.push_back({perPeer[connection->peerAddress], since, connection});
        }
    }
    // The peer holding the most connections loses its idle ones first, so a
    // peer that fills the server with connections that send nothing cannot
    // have those of others closed in their place.
    count = std::min(count, idle.size());
    std::partial_sort(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(count), idle.end(),
                      [](const Candidate& a, const Candidate& b) {
                          if (a.peerConnections != b.peerConnections) return a.peerConnections > b.peerConnections;
                          return a.since < b.since;
                      });
    std::size_t closed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        auto& [peerConnections, since, connection] = idle[i];
        // Claimed here, so the connection does not start on a request it just read.
        if (!connection->idleSince.compare_exchange_strong(since, 0)) continue;
        {
            std::lock_guard lock(open_->mutex);
            connection->claimedForClosing = true;
            ++open_->closing;
        }
        ++closed;
        asio::dispatch(connection->socket.get_executor(), [connection] {
            connection->closeRequested = true;
            connection->watchdog.cancel();
        });
    }
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(open_->mutex);
    if (closed > 0 && now - lastShedLog_ > std::chrono::seconds(10)) {
        lastShedLog_ = now;
        serverLog().log("Near the limit of open files: closed %{public}s idle connections to accept new ones",
                        std::to_string(closed));
    }
}

asio::awaitable<void> HttpListener::closeAcceptor(std::shared_ptr<HttpListener> self) {
    boost::system::error_code ignored;
    self->acceptor_.close(ignored);
    co_return;
}

std::size_t HttpListener::openConnections() {
    std::lock_guard lock(open_->mutex);
    return open_->connections.size();
}

asio::awaitable<void> HttpListener::waitForConnections(std::chrono::steady_clock::time_point deadline) {
    asio::steady_timer timer(executor_);
    while (openConnections() > 0 && std::chrono::steady_clock::now() < deadline) {
        timer.expires_after(std::chrono::milliseconds(10));
        co_await timer.async_wait(tuple);
    }
}

asio::awaitable<void> HttpListener::stop(std::chrono::steady_clock::duration grace) {
    co_await asio::co_spawn(acceptor_.get_executor(), closeAcceptor(shared_from_this()), asio::use_awaitable);

    co_await waitForConnections(std::chrono::steady_clock::now() + grace);

    std::set<std::shared_ptr<HttpConnection>> remaining;
    {
        std::lock_guard lock(open_->mutex);
        remaining = open_->connections;
    }
    for (const auto& connection : remaining) {
        asio::dispatch(connection->socket.get_executor(), [connection] {
            connection->cancellation.emit(asio::cancellation_type::terminal);
            boost::system::error_code ignored;
            connection->socket.close(ignored);
        });
    }
    // Cancelled connections end at their next step; let them before the
    // services they use may go away.
    co_await waitForConnections(std::chrono::steady_clock::now() +
                                std::min<std::chrono::steady_clock::duration>(grace, std::chrono::seconds(1)));
}

}  // namespace velmora
