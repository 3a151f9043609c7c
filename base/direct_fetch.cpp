#include "base/direct_fetch.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii_case.h"

namespace velmora {
namespace {

namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr auto tuple = asio::as_tuple(asio::use_awaitable);

// As long as a player's gap between segments, well under curl's 118 s. A
// connection the server closed meanwhile is found before it is lent, or its
// request goes again on a new one.
constexpr auto keptFor = std::chrono::seconds(30);
constexpr std::size_t keptLimit = 8;
// What `read` takes from the socket at a time (the path that copies).
constexpr std::size_t pieceBytes = 256 * 1024;
// A larger pipe moves a segment in fewer calls; the system may refuse it.
constexpr int pipeBytes = 1 << 20;

// Where a connection leads: the URL's host and port, and the address connected to.
struct Origin {
    std::string hostAndPort;
    asio::ip::address address;
    std::uint16_t port = 0;
};

bool allowedAddress(const FetchRequest& request, const asio::ip::address& address, std::uint16_t port) {
    const AddressClass kind = addressClass(address);
    if (reachAllows(*request.reach, kind)) return true;
    return kind != AddressClass::never && request.allowAnyway && request.allowAnyway(address, port);
}

// Cancels the socket's waits once `limit` passes. A wait it ended reads
// `expired`; its handler, which may run on another thread of the executor,
// never touches a socket that is gone.
class Watchdog {
public:
    Watchdog(tcp::socket& socket, Clock::time_point limit)
        : timer_(socket.get_executor(), limit), state_(std::make_shared<State>()) {
        state_->socket = &socket;
        timer_.async_wait([state = state_](const boost::system::error_code& error) {
            if (error) return;
            std::lock_guard lock(state->mutex);
            if (!state->socket) return;
            state->expired = true;
            state->socket->cancel();
        });
    }
    ~Watchdog() {
        std::lock_guard lock(state_->mutex);
        state_->socket = nullptr;
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    bool expired() const {
        std::lock_guard lock(state_->mutex);
        return state_->expired;
    }

private:
    struct State {
        std::mutex mutex;
        tcp::socket* socket = nullptr;
        bool expired = false;
    };
    asio::steady_timer timer_;
    std::shared_ptr<State> state_;
};

// Connections whose last answer was read whole, for the next request to the same origin.
class KeptConnections {
public:
    // Never destroyed: a stream may give its connection back while the program exits.
    static KeptConnections& shared() {
        static auto* const kept = new KeptConnections;
        return *kept;
    }

    // A connection to `hostAndPort` still open, whose address `request` allows.
    std::optional<std::pair<Origin, UniqueFd>> take(const std::string& hostAndPort, const FetchRequest& request) {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        std::erase_if(kept_, [&](const Kept& kept) { return now - kept.since > keptFor; });
        while (true) {
            const auto at = std::find_if(kept_.rbegin(), kept_.rend(), [&](const Kept& kept) {
                return kept.origin.hostAndPort == hostAndPort &&
                       allowedAddress(request, kept.origin.address, kept.origin.port);
            });
            if (at == kept_.rend()) return std::nullopt;
            Kept taken = std::move(*at);
            kept_.erase(std::next(at).base());
            // Closed by the server meanwhile, or holding bytes nobody asked for: dropped.
            char probe = 0;
            const ssize_t peeked = ::recv(taken.socket.get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
            if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return std::make_pair(std::move(taken.origin), std::move(taken.socket));
        }
    }

    // Takes the descriptor out of `socket`, whose waits must have ended.
    void keep(Origin origin, tcp::socket& socket) {
        boost::system::error_code failed;
        const int descriptor = socket.release(failed);
        if (!failed) keep(std::move(origin), UniqueFd(descriptor));
    }

    void keep(Origin origin, UniqueFd socket) {
        std::lock_guard lock(mutex_);
        if (kept_.size() >= keptLimit) kept_.erase(kept_.begin());
        kept_.push_back({std::move(origin), std::move(socket), Clock::now()});
    }

private:
    struct Kept {
        Origin origin;
        UniqueFd socket;
        Clock::time_point since;
    };

    std::mutex mutex_;
    std::vector<Kept> kept_;
};

// Not movable: made once per answer, and its head read into it.
using Parser = http::response_parser<http::buffer_body>;

// The body of one answer, read from its connection's socket: through the
// parser (any framing, copied into pieces), or spliced (a length only).
class DirectStream final : public ByteStream, public SocketSplicer {
public:
    DirectStream(tcp::socket socket, Origin origin, boost::beast::flat_buffer buffer, std::unique_ptr<Parser> parser,
                 std::chrono::milliseconds idle, Clock::time_point deadline)
        : socket_(std::move(socket)), origin_(std::move(origin)), buffer_(std::move(buffer)),
          parser_(std::move(parser)), idle_(idle), deadline_(deadline) {
        if (const auto length = parser_->content_length(); length && !parser_->chunked())
            left_ = static_cast<std::int64_t>(*length);
    }

    asio::awaitable<std::vector<std::string>> read() override {
        std::vector<std::string> pieces;
        if (parser_->is_done()) {
            keepConnection();
            co_return pieces;
        }
        std::string piece;
        if (!spare_.empty()) {
            piece = std::move(spare_.back());
            spare_.pop_back();
        }
        // A piece given back keeps its size: its bytes are not cleared again.
        piece.resize(pieceBytes);
        auto& body = parser_->get().body();
        body.data = piece.data();
        body.size = piece.size();
        // The piece takes what the socket has without waiting; the origin is
        // waited for only while it holds nothing.
        while (true) {
            parseBuffered();
            if (body.size == 0 || parser_->is_done()) break;
            const auto room = buffer_.prepare(pieceBytes);
            const ssize_t got = ::recv(socket_.native_handle(), room.data(), room.size(), MSG_DONTWAIT);
            if (got > 0) {
                buffer_.commit(static_cast<std::size_t>(got));
                continue;
            }
            if (got == 0) {
                // The end of a body without a length; for any other, too early.
                boost::system::error_code error;
                parser_->put_eof(error);
                if (error) throw HttpFetchError(false, connectionLost);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) throw HttpFetchError(false, connectionLost);
            if (body.size < piece.size()) break;
            co_await waitForOrigin();
        }
        piece.resize(piece.size() - body.size);
        body.data = nullptr;
        if (parser_->is_done()) keepConnection();
        if (!piece.empty()) pieces.push_back(std::move(piece));
        co_return pieces;
    }

    void recycle(std::vector<std::string> pieces) override {
        for (auto& piece : pieces) {
            if (spare_.size() < 2 && piece.capacity() >= pieceBytes) spare_.push_back(std::move(piece));
        }
    }

    SocketSplicer* splicer() override { return left_ ? this : nullptr; }

    asio::awaitable<Moved> moveTo(int to, std::size_t most) override {
        Moved moved;
        std::int64_t& left = *left_;
        // What came with the answer's head goes first, copied: a few KiB at
        // most. Bytes past the length stay, and the connection is not kept.
        while (buffer_.size() > 0 && left > 0 && moved.bytes < most) {
            const auto early = buffer_.data();
            const std::size_t out = std::min({early.size(), most - moved.bytes, static_cast<std::size_t>(left)});
            const ssize_t sent = ::send(to, early.data(), out, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0) {
                buffer_.consume(static_cast<std::size_t>(sent));
                left -= sent;
                moved.bytes += static_cast<std::size_t>(sent);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                moved.full = true;
            else
                moved.broken = true;
            co_return moved;
        }
        if (pipeRead_.get() < 0 && left > 0) openPipe();
        while (moved.bytes < most) {
            if (inPipe_ > 0) {
                const std::size_t out = std::min(inPipe_, most - moved.bytes);
                const bool more = left > 0 || out < inPipe_;
                const ssize_t sent = ::splice(pipeRead_.get(), nullptr, to, nullptr, out,
                                              SPLICE_F_MOVE | SPLICE_F_NONBLOCK | (more ? SPLICE_F_MORE : 0));
                if (sent > 0) {
                    inPipe_ -= static_cast<std::size_t>(sent);
                    moved.bytes += static_cast<std::size_t>(sent);
                    continue;
                }
                if (sent < 0 && errno == EINTR) continue;
                if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    moved.full = true;
                else
                    moved.broken = true;
                break;
            }
            if (left == 0) break;
            const ssize_t got = ::splice(socket_.native_handle(), nullptr, pipeWrite_.get(), nullptr,
                                         static_cast<std::size_t>(left), SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (got > 0) {
                inPipe_ += static_cast<std::size_t>(got);
                left -= got;
                continue;
            }
            if (got == 0) throw HttpFetchError(false, connectionLost);
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) throw HttpFetchError(false, connectionLost);
            // What went already is handed back before the wait, so that it
            // leaves uncorked; the origin is waited for when nothing did.
            if (moved.bytes > 0) break;
            co_await waitForOrigin();
        }
        if (left == 0 && inPipe_ == 0) keepConnection();
        co_return moved;
    }

private:
    // Parses what the buffer holds into the body's piece, as far as it has room.
    void parseBuffered() {
        const auto& body = parser_->get().body();
        while (buffer_.size() > 0 && body.size > 0 && !parser_->is_done()) {
            boost::system::error_code error;
            const std::size_t used = parser_->put(buffer_.data(), error);
            buffer_.consume(used);
            if (error == http::error::need_more || error == http::error::need_buffer) break;
            if (error) throw HttpFetchError(false, connectionLost);
            if (used == 0) break;
        }
    }

    void openPipe() {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw HttpFetchError(false, connectionLost);
        pipeRead_ = UniqueFd(ends[0]);
        pipeWrite_ = UniqueFd(ends[1]);
        ::fcntl(ends[1], F_SETPIPE_SZ, pipeBytes);
    }

    // Resumes once the origin's socket has bytes; throws when it stays quiet too long.
    asio::awaitable<void> waitForOrigin() {
        const auto now = Clock::now();
        if (now >= deadline_) throw HttpFetchError(true, requestTimedOut);
        const Watchdog watchdog(socket_, std::min(now + idle_, deadline_));
        auto [error] = co_await socket_.async_wait(tcp::socket::wait_read, tuple);
        if (watchdog.expired()) throw HttpFetchError(true, requestTimedOut);
        if (error) throw HttpFetchError(false, connectionLost);
    }

    // The whole body was read: the connection serves the next request to the
    // origin, unless it is to close or holds more than the answer.
    void keepConnection() {
        if (kept_ || !parser_->keep_alive() || buffer_.size() > 0 || !socket_.is_open()) return;
        kept_ = true;
        KeptConnections::shared().keep(std::move(origin_), socket_);
    }

    tcp::socket socket_;
    Origin origin_;
    boost::beast::flat_buffer buffer_;
    std::unique_ptr<Parser> parser_;
    // What is left of a body with a length; it alone is spliced.
    std::optional<std::int64_t> left_;
    std::chrono::milliseconds idle_;
    Clock::time_point deadline_;
    bool kept_ = false;
    UniqueFd pipeRead_;
    UniqueFd pipeWrite_;
    std::size_t inPipe_ = 0;
    std::vector<std::string> spare_;
};

// Writes the request and reads the answer's head into `parser`; false when
// the connection failed or closed before it (a kept one may have been closed meanwhile).
asio::awaitable<bool> ask(tcp::socket& socket, const http::request<http::empty_body>& request,
                          boost::beast::flat_buffer& buffer, Parser& parser, Clock::time_point limit, bool& expired) {
    const Watchdog watchdog(socket, limit);
    auto [writeError, written] = co_await http::async_write(socket, request, tuple);
    bool answered = false;
    if (!writeError) {
        parser.header_limit(64 * 1024);
        // The relay's own cap applies to the body, whatever its framing.
        parser.body_limit(boost::none);
        parser.eager(true);
        auto [readError, read] = co_await http::async_read_header(socket, buffer, parser, tuple);
        answered = !readError;
    }
    expired = watchdog.expired();
    co_return answered;
}

// An answer's head, read on the connection it came on.
struct Answered {
    tcp::socket socket;
    Origin origin;
    boost::beast::flat_buffer buffer;
    std::unique_ptr<Parser> parser;
};

// Asks for `request.url` on a kept connection to its origin or on a new one,
// made and checked by the client. A kept connection the origin closed
// meanwhile is replaced once by a new one.
asio::awaitable<Answered> answerTo(HttpClient& client, const FetchRequest& request, Clock::time_point deadline) {
    if (Clock::now() >= deadline) throw HttpFetchError(true, requestTimedOut);
    const auto parsed = boost::urls::parse_uri(request.url);
    const std::uint16_t port = parsed->has_port() ? parsed->port_number() : 80;
    const std::string host = asciiLowercased(std::string(parsed->encoded_host()));
    const std::string hostAndPort = host + ":" + std::to_string(port);
    if (request.allowURL && !request.allowURL(request.url)) throw AddressRefusedError(host, "");

    const std::string_view target =
        parsed->encoded_target().empty() ? std::string_view("/") : std::string_view(parsed->encoded_target());
    http::request<http::empty_body> asked{http::verb::get, target, 11};
    asked.set(http::field::host, std::string_view(parsed->encoded_host_and_port()));
    asked.set(http::field::user_agent, "Velmora Companion");
    asked.set(http::field::accept, "*/*");
    if (request.range)
        asked.set(http::field::range,
                  "bytes=" + std::to_string(request.range->first) + "-" + std::to_string(request.range->second));
    for (const auto& [name, value] : request.headers) asked.set(name, value);

    const auto executor = co_await asio::this_coro::executor;
    auto kept = KeptConnections::shared().take(hostAndPort, request);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool reused = kept.has_value();
        Origin origin;
        UniqueFd descriptor;
        if (reused) {
            origin = std::move(kept->first);
            descriptor = std::move(kept->second);
            kept.reset();
        } else {
            FetchRequest connect = request;
            connect.connectOnly = true;
            if (request.totalTimeout)
                connect.totalTimeout = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            FetchResponse connected = co_await client.fetch(std::move(connect));
            boost::system::error_code invalid;
            origin = {hostAndPort, asio::ip::make_address(connected.address, invalid), port};
            if (invalid || !connected.connection) throw HttpFetchError(false, connectionLost);
            descriptor = std::move(*connected.connection);
        }
        tcp::socket socket(executor);
        boost::system::error_code unassigned;
        socket.assign(origin.address.is_v6() ? tcp::v6() : tcp::v4(), descriptor.get(), unassigned);
        if (unassigned) throw HttpFetchError(false, connectionLost);
        descriptor.release();
        // splice(2) blocks on a blocking socket, whatever its flags say.
        socket.native_non_blocking(true, unassigned);
        if (unassigned) throw HttpFetchError(false, connectionLost);
        const Clock::time_point limit = std::min(Clock::now() + request.timeout, deadline);
        bool expired = false;
        boost::beast::flat_buffer buffer;
        auto parser = std::make_unique<Parser>();
        const bool answered = co_await ask(socket, asked, buffer, *parser, limit, expired);
        if (expired) throw HttpFetchError(true, requestTimedOut);
        if (answered) co_return Answered{std::move(socket), std::move(origin), std::move(buffer), std::move(parser)};
        if (!reused) break;
    }
    throw HttpFetchError(false, connectionLost);
}

// A redirect's own body is a line or a short page: read and dropped, its
// connection serves the next hop. A longer one, or one without a length, closes it.
asio::awaitable<void> keepAfterRedirect(Answered answered, std::chrono::milliseconds idle, Clock::time_point deadline) {
    constexpr std::uint64_t mostDropped = 64 * 1024;
    Parser& parser = *answered.parser;
    const auto length = parser.content_length();
    if (!parser.keep_alive() || parser.chunked() || !length || *length > mostDropped) co_return;
    const Watchdog watchdog(answered.socket, std::min(Clock::now() + idle, deadline));
    std::array<char, 4096> dropped{};
    while (!parser.is_done()) {
        parser.get().body().data = dropped.data();
        parser.get().body().size = dropped.size();
        auto [error, read] = co_await http::async_read(answered.socket, answered.buffer, parser, tuple);
        if (error && error != http::error::need_buffer) co_return;
    }
    if (answered.buffer.size() > 0 || watchdog.expired()) co_return;
    KeptConnections::shared().keep(std::move(answered.origin), answered.socket);
}

// Where a redirect leads, resolved against the URL it answered; none when
// its Location is not one this path can read.
std::optional<std::string> redirectTarget(const std::string& from, const Parser& parser) {
    const auto location = parser.get().find(http::field::location);
    if (location == parser.get().end()) return std::nullopt;
    const auto reference = boost::urls::parse_uri_reference(location->value());
    if (!reference) return std::nullopt;
    boost::urls::url target(from);
    if (!target.resolve(*reference)) return std::nullopt;
    target.remove_fragment();
    return std::string(target.buffer());
}

bool isFollowedRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

bool takesDirectFetch(const FetchRequest& request) {
    if (!request.reach || request.connectOnly || request.body) return false;
    if (!request.method.empty() && request.method != "GET") return false;
    const auto parsed = boost::urls::parse_uri(request.url);
    return parsed && asciiLowercased(std::string(parsed->scheme())) == "http" && !parsed->has_userinfo() &&
           !parsed->encoded_host().empty();
}

asio::awaitable<DirectStart> startDirectFetch(HttpClient& client, FetchRequest request) {
    if (!takesDirectFetch(request)) co_return std::move(request);
    // `request` stays as the caller gave it, for curl; `sent` is what this path sends.
    FetchRequest sent = client.confined(request);
    const auto started = Clock::now();
    const Clock::time_point deadline = sent.totalTimeout ? started + *sent.totalTimeout : Clock::time_point::max();
    for (int hop = 0;; ++hop) {
        Answered answered = co_await answerTo(client, sent, deadline);
        Parser& parser = *answered.parser;
        const long status = parser.get().result_int();
        if (sent.reach && sent.narrowReachPerHop) {
            const AddressReach from = reachFrom(addressClass(answered.origin.address));
            sent.reach = narrower(*sent.reach, from);
            request.reach = narrower(*request.reach, from);
        }
        if (status >= 400) co_return DirectFetch{status, std::nullopt, nullptr};
        if (isFollowedRedirect(status) && sent.followRedirects) {
            std::optional<std::string> next = redirectTarget(sent.url, parser);
            if (!next) co_return std::move(request);
            if (hop == redirectLimit) throw HttpFetchError(false, tooManyRedirects);
            co_await keepAfterRedirect(std::move(answered), sent.timeout, deadline);
            sent.url = *next;
            request.url = std::move(*next);
            if (request.totalTimeout) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0) throw HttpFetchError(true, requestTimedOut);
                request.totalTimeout = left;
            }
            // https, another scheme or credentials in the URL: curl's, from this hop on.
            if (!takesDirectFetch(request)) co_return std::move(request);
            continue;
        }
        // An interim answer, or a range not kept to: asked again by curl.
        if (status != (sent.range ? 206 : 200)) co_return std::move(request);
        std::optional<std::int64_t> length;
        if (const auto given = parser.content_length(); given && !parser.chunked())
            length = static_cast<std::int64_t>(*given);
        if (length && sent.maxBodyBytes && *length >= static_cast<std::int64_t>(*sent.maxBodyBytes))
            co_return DirectFetch{status, length, nullptr};
        auto body = std::make_shared<DirectStream>(std::move(answered.socket), std::move(answered.origin),
                                                   std::move(answered.buffer), std::move(answered.parser),
                                                   sent.timeout, deadline);
        co_return DirectFetch{status, length, std::move(body)};
    }
}

}  // namespace velmora
