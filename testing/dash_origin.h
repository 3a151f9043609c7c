/*
 * Each accepted connection gets a coroutine that reads requests in a loop, records path and
 * "Range" under a lock, picks a Reply and writes it in the manner the Reply asks for. Tests change
 * routes and switches from their own thread while the origin's single thread serves, so a change
 * takes hold for requests handled after it. A second, much smaller origin only listens, for tests
 * of clients that wait in vain.
 */
#pragma once

// An HTTP origin on 127.0.0.1 for the relay's tests: files with byte ranges,
// a switch that makes it ignore "Range" and answer 200, redirects, injected
// statuses, delays, answers made per request (a live MPD, say) and a count
// of requests per path. Serves on a thread of its own, many connections at once.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test_support {

// One thread runs all the coroutines and the Makers they call, so a Maker that blocks holds up
// every connection; use Reply::delay to be slow. Other threads reach the maps through mutex_ and
// the switches through atomics.
class DASHOrigin {
public:
    // The ways of sending exclude one another and are tried in this order: cutAfter, pauses, drip,
    // then the whole answer at once. Only the first one set takes effect.
    struct Reply {
        unsigned status = 200;
        std::string body;
        std::string contentType = "application/octet-stream";
        std::optional<std::string> location;  // for a redirect
        bool ranges = true;                   // answers "Range" with 206
        std::chrono::milliseconds delay{0};
        bool chunked = false;                 // no Content-Length: the length is known at the end only
        std::optional<std::size_t> cutAfter;  // the connection closes after these bytes of the body
        std::chrono::milliseconds drip{0};    // when set: the body goes a byte at a time, this far apart
        // After each of these many bytes of the body (rising) the origin waits
        // that long; before the rest after the last it sets `resumed`. With
        // `chunked`, the body goes in chunks of one byte each.
        std::vector<std::pair<std::size_t, std::chrono::milliseconds>> pauses;
        std::shared_ptr<std::atomic<bool>> resumed;
    };
    using Maker = std::function<Reply()>;

    // The acceptor is bound to a port the system picks and already listens when this returns, so
    // url() is valid at once. accept() is spawned before the thread starts because run() returns
    // when it finds no work.
    DASHOrigin() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        boost::asio::co_spawn(io_, accept(), boost::asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    // stop() makes run() return even with connections open, and the join must follow before the
    // members the thread uses are destroyed. Coroutines still suspended are destroyed with io_.
    ~DASHOrigin() {
        io_.stop();
        thread_.join();
    }
    DASHOrigin(const DASHOrigin&) = delete;
    DASHOrigin& operator=(const DASHOrigin&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
    }

    // The lambda keeps its own Reply and returns a copy per request, so serveConnection may move
    // the body out of what it gets.
    void serve(const std::string& path, std::string body, std::string contentType = "application/octet-stream") {
        Reply reply;
        reply.body = std::move(body);
        reply.contentType = std::move(contentType);
        set(path, [reply] { return reply; });
    }
    void set(const std::string& path, Maker maker) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(maker);
    }
    void redirect(const std::string& from, const std::string& to, unsigned status = 302) {
        Reply reply;
        reply.status = status;
        reply.location = to;
        set(from, [reply] { return reply; });
    }
    // Every path answers `status` with an empty body until cleared with nothing.
    void failEverything(std::optional<unsigned> status) { failure_ = status.value_or(0); }
    // Paths answer 200 with the whole file whatever "Range" asks.
    void ignoreRanges(bool ignore) { ignoreRanges_ = ignore; }
    // Answers are sent chunked, without Content-Length.
    void chunkAnswers(bool chunk) { chunkAnswers_ = chunk; }
    // Added to the Reply's own delay, and applied to injected failures and 404s as well.
    void delay(const std::string& path, std::chrono::milliseconds wait) {
        std::lock_guard lock(mutex_);
        delays_[path] = wait;
    }

    // A request counts once its header and body are read, before any delay, so the number may
    // include requests still waiting for their answer.
    int requests(const std::string& path) const {
        std::lock_guard lock(mutex_);
        const auto found = counts_.find(path);
        return found == counts_.end() ? 0 : found->second;
    }
    // Connections accepted so far.
    int connections() const { return connections_; }
    int totalRequests() const {
        std::lock_guard lock(mutex_);
        int total = 0;
        for (const auto& [path, count] : counts_) total += count;
        return total;
    }
    // The "Range" headers asked for `path`, in order ("" for none).
    std::vector<std::string> ranges(const std::string& path) const {
        std::lock_guard lock(mutex_);
        const auto found = ranges_.find(path);
        return found == ranges_.end() ? std::vector<std::string>{} : found->second;
    }

private:
    boost::asio::awaitable<void> accept() {
        for (;;) {
            auto socket = co_await acceptor_.async_accept(boost::asio::use_awaitable);
            ++connections_;
            boost::asio::co_spawn(io_, serveConnection(std::move(socket)), boost::asio::detached);
        }
    }

    boost::asio::awaitable<void> serveConnection(boost::asio::ip::tcp::socket socket) {
        namespace http = boost::beast::http;
        boost::beast::tcp_stream stream(std::move(socket));
        // Lives as long as the connection, since a read may take in bytes of the next request.
        boost::beast::flat_buffer buffer;
        try {
            for (;;) {
                http::request<http::string_body> request;
                co_await http::async_read(stream, buffer, request, boost::asio::use_awaitable);
                const std::string target(request.target());
                // Routes, delays and counts go by the path without its query: "/a.mpd?x=1" is
                // "/a.mpd".
                const std::string path = target.substr(0, target.find('?'));
                const std::string range(request[http::field::range]);
                Maker maker;
                std::chrono::milliseconds wait{0};
                {
                    // The Maker is copied out and called after the lock is released, so it may
                    // itself call requests() or set(), which take the same mutex. No co_await
                    // happens under the lock.
                    std::lock_guard lock(mutex_);
                    ++counts_[path];
                    ranges_[path].push_back(range);
                    if (const auto found = routes_.find(path); found != routes_.end()) maker = found->second;
                    if (const auto found = delays_.find(path); found != delays_.end()) wait = found->second;
                }
                Reply reply;
                // An injected status goes before the route, whose Maker is then not called, though
                // the request has been counted.
                if (failure_ != 0) {
                    reply.status = failure_;
                } else if (maker) {
                    reply = maker();
                } else {
                    reply.status = 404;
                }
                wait += reply.delay;
                if (wait.count() > 0) {
                    boost::asio::steady_timer timer(io_, wait);
                    co_await timer.async_wait(boost::asio::use_awaitable);
                }
                http::response<http::string_body> response;
                response.version(request.version());
                response.keep_alive(request.keep_alive());
                response.result(reply.status);
                response.set(http::field::content_type, reply.contentType);
                if (reply.location) response.set(http::field::location, *reply.location);
                response.set(http::field::accept_ranges, "bytes");
                std::smatch match;
                static const std::regex single("bytes=(\\d+)-(\\d*)");
                // The whole header must match, so a suffix range ("bytes=-5") or a list of ranges
                // gets the full body with 200.
                if (reply.status == 200 && reply.ranges && !ignoreRanges_ && std::regex_match(range, match, single)) {
                    const std::size_t size = reply.body.size();
                    const std::size_t first = std::stoull(match[1]);
                    // For a body of 10 bytes, "bytes=4-" gives last = 9 and six bytes, and
                    // "bytes=2-100" is cut to 2-9. With an empty body size - 1 wraps, but first >=
                    // size then answers 416 before last is used.
                    std::size_t last = match[2].length() ? std::stoull(match[2]) : size - 1;
                    if (first >= size) {
                        response.result(416);
                        response.set(http::field::content_range, "bytes */" + std::to_string(size));
                    } else {
                        last = std::min(last, size - 1);
                        response.result(206);
                        response.set(http::field::content_range, "bytes " + std::to_string(first) + "-" +
                                                                     std::to_string(last) + "/" + std::to_string(size));
                        response.body() = reply.body.substr(first, last - first + 1);
                    }
                } else {
                    response.body() = std::move(reply.body);
                }
                if (reply.cutAfter) {
                    // Content-Length announces the full body although fewer bytes follow, so the
                    // client sees the connection end early.
                    response.prepare_payload();
                    http::response_serializer<http::string_body> serializer(response);
                    co_await http::async_write_header(stream, serializer, boost::asio::use_awaitable);
                    const auto& body = response.body();
                    co_await boost::asio::async_write(
                        stream, boost::asio::buffer(body.data(), std::min(*reply.cutAfter, body.size())),
                        boost::asio::use_awaitable);
                    break;
                }
                if (!reply.pauses.empty()) {
                    // The body is taken out so that the serializer writes the header alone; the
                    // pieces are then written by hand. The length must be set from the saved copy,
                    // as the response's own body is now empty.
                    const std::string body = std::move(response.body());
                    response.body().clear();
                    if (reply.chunked) response.chunked(true);
                    else response.content_length(body.size());
                    http::response_serializer<http::string_body> serializer(response);
                    co_await http::async_write_header(stream, serializer, boost::asio::use_awaitable);
                    // The bytes [from, to) of the body as they go on the wire.
                    const auto wire = [&](std::size_t from, std::size_t to) {
                        if (!reply.chunked) return body.substr(from, to - from);
                        std::string framed;
                        for (std::size_t i = from; i < to; ++i) framed.append("1\r\n").append(1, body[i]).append("\r\n");
                        return framed;
                    };
                    std::size_t sent = 0;
                    // With 10 bytes and pauses after 4 and 8, this sends [0, 4), waits, sends [4,
                    // 8) and waits; [8, 10) goes out below. The offsets must rise because to -
                    // from is unsigned.
                    for (const auto& [after, wait] : reply.pauses) {
                        const std::size_t until = std::min(after, body.size());
                        const std::string part = wire(sent, until);
                        co_await boost::asio::async_write(stream, boost::asio::buffer(part), boost::asio::use_awaitable);
                        sent = until;
                        boost::asio::steady_timer timer(io_, wait);
                        co_await timer.async_wait(boost::asio::use_awaitable);
                    }
                    if (reply.resumed) reply.resumed->store(true);
                    // The chunk of size zero ends a chunked body; without it the client would go
                    // on waiting on a kept connection.
                    const std::string rest = wire(sent, body.size()) + (reply.chunked ? "0\r\n\r\n" : "");
                    co_await boost::asio::async_write(stream, boost::asio::buffer(rest), boost::asio::use_awaitable);
                    if (!response.keep_alive()) break;
                    continue;
                }
                if (reply.drip.count() > 0) {
                    // Sent with a Content-Length whatever the chunked switches say, and the
                    // connection closes after the last byte.
                    response.prepare_payload();
                    http::response_serializer<http::string_body> serializer(response);
                    co_await http::async_write_header(stream, serializer, boost::asio::use_awaitable);
                    for (const char byte : response.body()) {
                        boost::asio::steady_timer timer(io_, reply.drip);
                        co_await timer.async_wait(boost::asio::use_awaitable);
                        co_await boost::asio::async_write(stream, boost::asio::buffer(&byte, 1),
                                                          boost::asio::use_awaitable);
                    }
                    break;
                }
                if (reply.chunked || chunkAnswers_) {
                    response.chunked(true);
                } else {
                    response.prepare_payload();
                }
                co_await http::async_write(stream, response, boost::asio::use_awaitable);
                if (!response.keep_alive()) break;
            }
        } catch (const std::exception&) {
            // The client went away.
        }
        boost::system::error_code ignored;
        stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    }

    // Declared first and so destroyed last, after the acceptor that is built on it.
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, Maker> routes_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    std::map<std::string, int> counts_;
    std::map<std::string, std::vector<std::string>> ranges_;
    std::atomic<unsigned> failure_{0};
    std::atomic<bool> ignoreRanges_{false};
    std::atomic<bool> chunkAnswers_{false};
    std::atomic<int> connections_{0};
};

}  // namespace velmora::test_support

namespace velmora::test_support {

// Takes connections into its backlog and never answers.
class SilentOrigin {
public:
    // Listening is enough for the system to complete a client's connect. No accept is started and
    // io_ is never run, so a request sent here gets no answer and the client has to give up by
    // itself.
    SilentOrigin() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {}
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
    }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
};

}  // namespace velmora::test_support
