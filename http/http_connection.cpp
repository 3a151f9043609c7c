#include "http/http_connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/url/parse.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/ascii_case.h"
#include "base/log.h"
#include "http/http_answers.h"
#include "http/response_head.h"

namespace velmora {

namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr auto noDeadline = SteadyClock::time_point::max();
constexpr auto tuple = asio::as_tuple(asio::use_awaitable);

// Times one read or write of the connection: its watch closes the socket
// once `timeout` has passed. The waits of the request handler are not timed.
void arm(HttpConnection& connection, SteadyClock::duration timeout) {
    connection.expiry = SteadyClock::now() + timeout;
    // The watch sleeps until the expiry it last saw; woken, it sleeps until this one.
    if (connection.watchedExpiry > connection.expiry) connection.watchdog.cancel();
}
void disarm(HttpConnection& connection) { connection.expiry = noDeadline; }

// The connection's watch: closes its socket once a timed step outlasts its
// expiry (see `arm`), or when the listener asks it to.
class Deadline {
public:
    explicit Deadline(HttpConnection& connection) : connection_(connection) {}

    void finish() {
        finished_ = true;
        connection_.watchdog.cancel();
    }

    // Runs beside the connection; owns what it touches.
    static asio::awaitable<void> watch(std::shared_ptr<Deadline> self, std::shared_ptr<HttpConnection> keep) {
        co_await self->watchLoop();
    }

private:
    asio::awaitable<void> watchLoop() {
        while (!finished_) {
            connection_.watchedExpiry = connection_.expiry;
            connection_.watchdog.expires_at(connection_.watchedExpiry);
            co_await connection_.watchdog.async_wait(tuple);
            if (finished_) break;
            if (SteadyClock::now() >= connection_.expiry || connection_.closeRequested) {
                boost::system::error_code ignored;
                connection_.socket.close(ignored);
                break;
            }
        }
    }

    HttpConnection& connection_;
    bool finished_ = false;
};

PeerAddress peerOf(const tcp::socket& socket) {
    boost::system::error_code error;
    auto endpoint = socket.remote_endpoint(error);
    if (error) return {};
    auto address = endpoint.address();
    // A dual-stack listener gives every IPv4 peer as a mapped IPv6 address:
    // told as the IPv4 one, its text is short enough to copy for each
    // request without an allocation, and no request has to map it again.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return {address.is_v4() ? PeerAddress::Kind::ipv4 : PeerAddress::Kind::ipv6, address.to_string(), endpoint.port()};
}

// "GET http://host/path?q" names the same resource as "GET /path?q" with
// "Host: host": the target's host replaces the header, as HTTP/1.1 says.
void takeAbsoluteForm(HttpRequest& request) {
    const std::string_view target = request.target;
    if (!asciiStartsWithIgnoringCase(target, "http://") && !asciiStartsWithIgnoringCase(target, "https://")) {
        return;
    }
    auto parsed = boost::urls::parse_absolute_uri(target);
    if (!parsed) return;
    std::string origin = parsed->encoded_path().empty() ? "/" : std::string(parsed->encoded_path());
    if (parsed->has_query()) origin += "?" + std::string(parsed->encoded_query());
    std::string host(parsed->encoded_host_and_port());
    std::erase_if(request.headers, [](const auto& field) { return asciiEqualsIgnoringCase(field.first, "Host"); });
    request.headers.emplace_back("Host", std::move(host));
    request.target = std::move(origin);
}

// Reads a request's header straight into the HttpRequest the handler gets:
// beast's own parser would first keep each field in a list of its own,
// one allocation per field, only for it to be copied out again.
class RequestHeadParser final : public http::basic_parser<true> {
public:
    // The method, target and fields as received; the peer is the caller's.
    HttpRequest request;
    unsigned version = 11;

    // HTTP/1.1 names the one host a request is for: two Host fields leave it
    // open which one a check judged, and an HTTP/1.1 request must name one.
    bool hasOneHostField() const { return hostFields_ == 1 || (hostFields_ == 0 && version < 11); }

private:
    void on_request_impl(http::verb, beast::string_view method, beast::string_view target, int version,
                         boost::system::error_code&) override {
        request.method.assign(method.data(), method.size());
        request.target.assign(target.data(), target.size());
        this->version = static_cast<unsigned>(version);
    }
    void on_response_impl(int, beast::string_view, int, boost::system::error_code& error) override {
        error = http::error::bad_method;
    }
    void on_field_impl(http::field name, beast::string_view text, beast::string_view value,
                       boost::system::error_code&) override {
        if (name == http::field::host) ++hostFields_;
        request.headers.emplace_back(std::string(text.data(), text.size()), std::string(value.data(), value.size()));
    }
    void on_header_impl(boost::system::error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, boost::system::error_code&) override {}
    // The header is all this server reads of a request.
    std::size_t on_body_impl(beast::string_view, boost::system::error_code& error) override {
        error = http::error::unexpected_body;
        return 0;
    }
    void on_chunk_header_impl(std::uint64_t, beast::string_view, boost::system::error_code& error) override {
        error = http::error::unexpected_body;
    }
    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view, boost::system::error_code& error) override {
        error = http::error::unexpected_body;
        return 0;
    }
    void on_finish_impl(boost::system::error_code&) override {}

    std::size_t hostFields_ = 0;
};

class ConnectionServer {
public:
    ConnectionServer(std::shared_ptr<HttpConnection> connection, std::shared_ptr<const RequestHandler> handler,
                     ConnectionTimeouts timeouts)
        : connection_(std::move(connection)), handler_(std::move(handler)), headerTimeout_(timeouts.header),
          ioTimeout_(timeouts.io), deadline_(std::make_shared<Deadline>(*connection_)) {}

    asio::awaitable<void> run() {
        asio::co_spawn(connection_->socket.get_executor(), Deadline::watch(deadline_, connection_), asio::detached);
        try {
            co_await serve();
        } catch (const std::exception& error) {
            serverLog().debug("Connection ended: %{public}s", error.what());
        }
        deadline_->finish();
        boost::system::error_code ignored;
        connection_->socket.close(ignored);
    }

private:
    asio::awaitable<void> serve() {
        auto& socket = connection_->socket;
        PeerAddress peer = peerOf(socket);
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        if (auto refusal = handler_->refusePeer(peer)) {
            connection_->idleSince = 0;
            if (co_await write(*refusal, false, false)) socket.shutdown(tcp::socket::shutdown_send, ignored);
            co_return;
        }
        beast::flat_buffer buffer;
        while (true) {
            RequestHeadParser parser;
            arm(*connection_, headerTimeout_);
            // Reads until `parser` has a whole request header, as
            // http::async_read_header would, errors included, with one plain
            // read of the socket per wait. Here rather than in a coroutine of
            // its own: a waiting connection's frames are cold when its request
            // comes, and each costs misses to resume and to leave. No read is
            // tried before the wait: right after an answer the client has
            // seldom sent its next request yet.
            boost::system::error_code readError;
            while (true) {
                if (buffer.size() > 0) {
                    buffer.consume(parser.put(buffer.data(), readError));
                    if (readError == http::error::need_more) readError = {};
                    if (readError || parser.is_header_done()) break;
                }
                const std::size_t room = readRoom(buffer);
                if (room == 0) {
                    readError = http::error::buffer_overflow;
                    break;
                }
                // Closing the socket ends the read.
                auto [error, read] = co_await socket.async_read_some(buffer.prepare(room), tuple);
                if (error == asio::error::eof) {
                    readError = parser.got_some() ? http::error::partial_message : http::error::end_of_stream;
                    break;
                }
                readError = error;
                if (error) break;
                buffer.commit(read);
            }
            disarm(*connection_);
            // The listener may have claimed the idle connection to free its descriptor.
            if (connection_->idleSince.exchange(0) == 0) co_return;
            if (readError) {
                if (readError == http::error::end_of_stream) {
                    boost::system::error_code ignored;
                    socket.shutdown(tcp::socket::shutdown_send, ignored);
                }
                co_return;
            }
            const bool validHost = parser.hasOneHostField();
            // A body this server never reads would be taken for the next request.
            bool bodyLeft = !parser.is_done();
            bool keepAlive = validHost && parser.keep_alive() && !bodyLeft;

            const bool head = asciiEqualsIgnoringCase(parser.request.method, "HEAD");
            requestVersion_ = parser.version;
            HttpRequest request = std::move(parser.request);
            takeAbsoluteForm(request);
            request.peer = peer;
            // The one place where a request's failure ends: routes let every
            // error that is not meant for the user come here, and its text
            // stays in the log. Here rather than in a coroutine of its own,
            // which would cost each request one more frame.
            HttpResponse response;
            std::optional<std::string> failure;
            if (!validHost) {
                response = makeResponse(400, "Bad Host header.");
            } else {
                try {
                    auto step = handler_->answerRequest(std::move(request));
                    if (auto* work = std::get_if<asio::awaitable<HttpResponse>>(&step))
                        response = co_await untilStopped(std::move(*work));
                    else
                        response = std::move(std::get<HttpResponse>(step));
                } catch (const std::exception& error) {
                    failure = error.what();
                } catch (...) {
                    failure = "an exception of unknown type";
                }
            }
            if (failure) {
                serverLog().error("Request failed: %{public}s", *failure);
                response = makeResponse(500, "Internal error.");
            }
            if (!co_await write(response, head, keepAlive)) co_return;
            if (!keepAlive) {
                co_await closeGracefully(buffer, bodyLeft);
                co_return;
            }
            connection_->idleSince = SteadyClock::now().time_since_epoch().count();
        }
    }

    // Runs `wait`, a wait on a service (the handler's work, a stream's next
    // piece), so that the listener's stop ends it before the services go.
    // Only these waits are bound to the connection's cancellation: Asio
    // touches a coroutine's bound slot at every wait, and the connection's
    // own waits on its socket end when the listener closes the socket.
    template <typename Result>
    asio::awaitable<Result> untilStopped(asio::awaitable<Result> wait) {
        co_return co_await asio::co_spawn(
            connection_->socket.get_executor(), std::move(wait),
            asio::bind_cancellation_slot(connection_->cancellation.slot(), asio::use_awaitable));
    }

    // As beast sizes its reads: at least 512 bytes, what the buffer holds, at most 64 KiB.
    static std::size_t readRoom(const beast::flat_buffer& buffer) {
        return std::min<std::size_t>(std::max<std::size_t>(512, buffer.capacity() - buffer.size()),
                                     std::min<std::size_t>(65536, buffer.max_size() - buffer.size()));
    }

    // HEAD is decided here only: the answer's headers, Content-Length
    // included, are those GET gets, and its content is left out.
    // False when the connection cannot go on.
    asio::awaitable<bool> write(HttpResponse& response, bool head, bool keepAlive) {
        if (response.stream) co_return co_await writeStream(response, head, keepAlive);
        std::string& answerHead = clearedThreadHead();
        std::string_view content;
        if (response.file) {
            const FileBody& file = *response.file;
            appendResponseHead(answerHead, response.status, response.headers, file.length(), keepAlive);
            // Ready when nothing of the file goes, or once a small one is read.
            bool ready = head || file.length() == 0;
            // A small file goes with its header in one call: for a few pages,
            // sendfile costs more than reading them.
            if (!ready && file.length() <= smallFileLimit) {
                char* scratch = smallFileScratch();
                const auto length = static_cast<std::size_t>(file.length());
                ready = ::pread(file.descriptor(), scratch, length, file.start()) == static_cast<ssize_t>(length);
                if (ready) content = std::string_view(scratch, length);
            }
            if (!ready) {
                // The header waits for the file's first bytes, so both leave in one segment.
                const bool headerSent = co_await send(answerHead, {}, MSG_MORE);
                if (!headerSent) co_return false;
                co_return co_await sendFile(file);
            }
        } else {
            // A 204 or 304 answer carries neither content nor its length.
            const bool framed = response.status != 204 && response.status != 304 && response.status >= 200;
            if (framed && !head) content = response.body;
            appendResponseHead(answerHead, response.status, response.headers,
                               framed ? std::optional<std::int64_t>(response.body.size()) : std::nullopt, keepAlive);
        }
        // Most answers leave whole in this first call, and need no frame of `send`.
        std::string_view first = answerHead;
        const Sent now = sendNow(first, content, 0);
        if (now != Sent::part) co_return now == Sent::all;
        co_return co_await send(first, content);
    }

    // Where an answer's head is written, and where a small file is read
    // before it goes out with it: one buffer each per connection thread,
    // since both leave at once in the common case, and a buffer of each
    // connection's own would be cold by its next answer. `send` copies
    // what it must wait to send.
    static std::string& threadHead() {
        thread_local std::string head;
        return head;
    }
    // Empty, and without the room an unusually long head left behind.
    static std::string& clearedThreadHead() {
        std::string& head = threadHead();
        head.clear();
        if (head.capacity() > 64 * 1024) head.shrink_to_fit();
        return head;
    }
    static char* smallFileScratch() {
        thread_local const std::unique_ptr<char[]> scratch(new char[smallFileLimit]);
        return scratch.get();
    }

    // Copies `piece` into `store` when it lies in [begin, begin + size).
    static void keepAside(std::string_view& piece, const char* begin, std::size_t size, std::string& store) {
        const std::less<const char*> before;
        if (!piece.empty() && !before(piece.data(), begin) && before(piece.data(), begin + size)) {
            store.assign(piece);
            piece = store;
        }
    }

    enum class Sent { all, part, failed };

    // Sends `first` and then `second` straight from this thread, in one call
    // where the socket takes them, until the socket is full; each keeps what
    // is left of it. `flags` go with every call.
    Sent sendNow(std::string_view& first, std::string_view& second, int flags) {
        auto& socket = connection_->socket;
        if (!socket.native_non_blocking()) socket.native_non_blocking(true);
        while (!first.empty() || !second.empty()) {
            std::array<iovec, 2> pieces{};
            std::size_t count = 0;
            if (!first.empty()) pieces[count++] = {const_cast<char*>(first.data()), first.size()};
            if (!second.empty()) pieces[count++] = {const_cast<char*>(second.data()), second.size()};
            msghdr message{};
            message.msg_iov = pieces.data();
            message.msg_iovlen = count;
            const ssize_t sent = ::sendmsg(socket.native_handle(), &message, MSG_NOSIGNAL | flags);
            if (sent >= 0) {
                auto bytes = static_cast<std::size_t>(sent);
                const std::size_t fromFirst = std::min(bytes, first.size());
                first.remove_prefix(fromFirst);
                second.remove_prefix(bytes - fromFirst);
                continue;
            }
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? Sent::part : Sent::failed;
        }
        return Sent::all;
    }

    // As sendNow, and waits for room whenever the socket is full: an
    // asynchronous write that completes at once still costs a turn of the
    // event loop (and a poll) per answer.
    asio::awaitable<bool> send(std::string_view first, std::string_view second, int flags = 0) {
        while (true) {
            const Sent now = sendNow(first, second, flags);
            if (now != Sent::part) co_return now == Sent::all;
            // Another connection of this thread may reuse its buffers
            // meanwhile, and what is left may start anywhere in them.
            const std::string& answerHead = threadHead();
            keepAside(first, answerHead.data(), answerHead.capacity(), unsentHead_);
            keepAside(second, smallFileScratch(), smallFileLimit, unsent_);
            const bool writable = co_await waitWritable();
            if (!writable) co_return false;
        }
    }

    // The header goes at once; the pieces follow as the source yields them.
    // Without a length: chunked to an HTTP/1.1 client, and to an older one
    // up to the connection's end, which then closes.
    asio::awaitable<bool> writeStream(HttpResponse& response, bool head, bool keepAlive) {
        const std::optional<std::int64_t> length = response.stream->length;
        const bool chunked = !length && requestVersion_ >= 11;
        if (chunked) response.headers.emplace_back("Transfer-Encoding", "chunked");
        if (!length && !chunked) keepAlive = false;
        const std::shared_ptr<ByteStream> source = std::move(response.stream->source);
        response.stream.reset();
        std::string& answerHead = clearedThreadHead();
        appendResponseHead(answerHead, response.status, response.headers, length, keepAlive);
        // A chunked empty body would bring its last chunk: the header alone goes.
        if (head) {
            const bool headerSent = co_await send(answerHead, {});
            co_return headerSent && (length.has_value() || chunked);
        }
        // Corked, the header leaves with the first piece.
        setCork(true);
        const bool headerSent = co_await send(answerHead, {});
        bool sent = false;
        SocketSplicer* const splicer = length ? source->splicer() : nullptr;
        if (headerSent && splicer)
            sent = co_await sendSpliced(*splicer, *length);
        else if (headerSent)
            sent = co_await sendPieces(*source, length, chunked);
        setCork(false);
        co_return sent && (length.has_value() || chunked);
    }

    // The bytes go from the source's socket to the client's without passing
    // through this process, a chunk's worth per turn of the loop, as files do.
    asio::awaitable<bool> sendSpliced(SocketSplicer& source, std::int64_t length) {
        auto& socket = connection_->socket;
        if (!socket.native_non_blocking()) socket.native_non_blocking(true);
        std::int64_t left = length;
        bool corked = true;
        while (left > 0) {
            SocketSplicer::Moved moved;
            try {
                const auto most = static_cast<std::size_t>(std::min(left, FileBody::chunkSize));
                moved = co_await untilStopped(source.moveTo(socket.native_handle(), most));
            } catch (const std::exception& error) {
                serverLog().error("A streamed answer failed: %{public}s", error.what());
                co_return false;
            }
            if (moved.broken) co_return false;
            if (moved.bytes == 0 && !moved.full) {
                serverLog().error("A streamed answer ended short of its length; closing the connection");
                co_return false;
            }
            left -= static_cast<std::int64_t>(moved.bytes);
            if (corked && moved.bytes > 0) {
                setCork(false);
                corked = false;
            }
            if (left == 0) break;
            if (moved.full) {
                const bool writable = co_await waitWritable();
                if (!writable) co_return false;
            } else if (moved.bytes > 0) {
                co_await asio::post(socket.get_executor(), asio::use_awaitable);
            }
        }
        co_return true;
    }

    asio::awaitable<bool> sendPieces(ByteStream& source, std::optional<std::int64_t> length, bool chunked) {
        std::int64_t left = length.value_or(std::numeric_limits<std::int64_t>::max());
        bool corked = true;
        std::vector<asio::const_buffer> buffers;
        // A chunk per read: its size line before the pieces, its end after them.
        std::array<char, 24> chunkHead{};
        static constexpr std::string_view chunkEnd = "\r\n";
        while (true) {
            std::vector<std::string> pieces;
            try {
                pieces = co_await untilStopped(source.read());
            } catch (const std::exception& error) {
                serverLog().error("A streamed answer failed: %{public}s", error.what());
                co_return false;
            }
            if (pieces.empty()) break;
            buffers.clear();
            std::size_t chunkBytes = 0;
            if (chunked) buffers.emplace_back(chunkHead.data(), 0);
            for (const auto& piece : pieces) {
                chunkBytes += piece.size();
                if (static_cast<std::int64_t>(piece.size()) > left) {
                    serverLog().error("A streamed answer ran past its length; closing the connection");
                    co_return false;
                }
                left -= static_cast<std::int64_t>(piece.size());
                buffers.emplace_back(piece.data(), piece.size());
            }
            if (chunked) {
                if (chunkBytes == 0) continue;
                const int written = std::snprintf(chunkHead.data(), chunkHead.size(), "%zx\r\n", chunkBytes);
                buffers.front() = asio::const_buffer(chunkHead.data(), static_cast<std::size_t>(written));
                buffers.emplace_back(chunkEnd.data(), chunkEnd.size());
            }
            const bool written = co_await sendBuffers(buffers);
            if (!written) co_return false;
            source.recycle(std::move(pieces));
            if (corked) {
                setCork(false);
                corked = false;
            }
        }
        if (chunked) {
            static constexpr std::string_view lastChunk = "0\r\n\r\n";
            const bool lastSent = co_await send(lastChunk, {});
            co_return lastSent;
        }
        if (!length || left == 0) co_return true;
        serverLog().error("A streamed answer ended short of its length; closing the connection");
        co_return false;
    }

    // Every buffer straight from this thread, as many per call as the system
    // takes, waiting for room only when the socket is full: an asynchronous
    // write sends at most 64 KiB per call and turns the event loop between calls.
    asio::awaitable<bool> sendBuffers(std::vector<asio::const_buffer>& buffers) {
        auto& socket = connection_->socket;
        if (!socket.native_non_blocking()) socket.native_non_blocking(true);
        std::vector<iovec> left;
        left.reserve(buffers.size());
        for (const auto& buffer : buffers) {
            if (buffer.size() > 0) left.push_back({const_cast<void*>(buffer.data()), buffer.size()});
        }
        std::size_t first = 0;
        while (first < left.size()) {
            msghdr message{};
            message.msg_iov = left.data() + first;
            message.msg_iovlen = std::min<std::size_t>(left.size() - first, IOV_MAX);
            const ssize_t sent = ::sendmsg(socket.native_handle(), &message, MSG_NOSIGNAL);
            if (sent >= 0) {
                auto bytes = static_cast<std::size_t>(sent);
                while (first < left.size() && bytes >= left[first].iov_len) bytes -= left[first++].iov_len;
                if (bytes > 0) {
                    left[first].iov_base = static_cast<char*>(left[first].iov_base) + bytes;
                    left[first].iov_len -= bytes;
                }
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) co_return false;
            const bool writable = co_await waitWritable();
            if (!writable) co_return false;
        }
        co_return true;
    }

    void setCork(bool on) {
        int value = on ? 1 : 0;
        ::setsockopt(connection_->socket.native_handle(), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
    }

    asio::awaitable<bool> waitWritable() {
        arm(*connection_, ioTimeout_);
        auto [error] = co_await connection_->socket.async_wait(tcp::socket::wait_write, tuple);
        disarm(*connection_);
        co_return !error;
    }

    // The file goes from the page cache to the socket without a copy, in as
    // few calls as the socket takes, each at most one chunk.
    asio::awaitable<bool> sendFile(const FileBody& body) {
        auto& socket = connection_->socket;
        if (!socket.native_non_blocking()) socket.native_non_blocking(true);
        off_t offset = body.start();
        std::int64_t left = body.length();
        std::int64_t sentThisTurn = 0;
        while (left > 0) {
            ssize_t sent = ::sendfile(socket.native_handle(), body.descriptor(), &offset,
                                      static_cast<size_t>(std::min(left, FileBody::chunkSize)));
            if (sent > 0) {
                left -= sent;
                sentThisTurn += sent;
                // A reader that keeps up never fills the socket: the other
                // connections of this thread get a turn after each chunk's worth.
                if (left > 0 && sentThisTurn >= FileBody::chunkSize) {
                    co_await asio::post(socket.get_executor(), asio::use_awaitable);
                    sentThisTurn = 0;
                }
                continue;
            }
            if (sent == 0) {
                // The file shrank: the declared length can no longer be met.
                serverLog().error("A file shrank while it was sent; closing the connection");
                co_return false;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) co_return false;
            const bool writable = co_await waitWritable();
            if (!writable) co_return false;
            sentThisTurn = 0;
        }
        co_return true;
    }

    // Half-closes, then reads what the peer still sends for a while, so that
    // an unread request body does not reset the connection under the answer.
    asio::awaitable<void> closeGracefully(beast::flat_buffer& buffer, bool bodyLeft) {
        auto& socket = connection_->socket;
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_send, ignored);
        if (!bodyLeft) co_return;
        std::size_t drained = 0;
        arm(*connection_, ioTimeout_);
        while (drained < 16 * 1024 * 1024) {
            buffer.clear();
            auto [error, bytes] = co_await socket.async_read_some(buffer.prepare(65536), tuple);
            if (error) break;
            drained += bytes;
        }
        disarm(*connection_);
    }

    static constexpr std::int64_t smallFileLimit = 16 * 1024;
    // What each request touches comes first, within as few cache lines as it fits.
    // Of the request being answered: an HTTP/1.0 client cannot take a chunked answer.
    unsigned requestVersion_ = 11;
    std::shared_ptr<HttpConnection> connection_;
    std::shared_ptr<const RequestHandler> handler_;
    SteadyClock::duration headerTimeout_;
    SteadyClock::duration ioTimeout_;
    std::shared_ptr<Deadline> deadline_;
    // What of an answer's head and of a small file waits for room in the socket.
    std::string unsentHead_;
    std::string unsent_;
};

}  // namespace

asio::awaitable<void> serveConnection(std::shared_ptr<HttpConnection> connection,
                                      std::shared_ptr<const RequestHandler> handler, ConnectionTimeouts timeouts) {
    ConnectionServer server(std::move(connection), std::move(handler), timeouts);
    co_await server.run();
}

}  // namespace velmora
