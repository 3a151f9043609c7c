#include "http/http_connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/log.h"
#include "http/connection_threads.h"
#include "http/http_answers.h"
#include "http/http_listener.h"
#include "http/serve_file.h"
#include "testing/files.h"
#include "testing/temporary_folder.h"
#include "testing/test_client.h"

namespace velmora {
namespace {

using servertest::TestClient;

class ScriptedHandler final : public RequestHandler {
public:
    explicit ScriptedHandler(std::function<HttpResponse(const HttpRequest&)> script) : script_(std::move(script)) {}
    asio::awaitable<HttpResponse> handleRequest(HttpRequest request) const override { co_return script_(request); }

private:
    std::function<HttpResponse(const HttpRequest&)> script_;
};

// A listener on `address` (127.0.0.1 unless told) run by one thread for as
// long as it lives; its connections are served by `connectionThreads` threads.
class ScriptedServer {
public:
    explicit ScriptedServer(std::function<HttpResponse(const HttpRequest&)> script, std::size_t connectionThreads = 2,
                            const char* address = "127.0.0.1", ConnectionTimeouts timeouts = {})
        : ScriptedServer(std::make_shared<ScriptedHandler>(std::move(script)), connectionThreads, address, timeouts) {}
    ScriptedServer(std::shared_ptr<const RequestHandler> handler, std::size_t connectionThreads,
                   const char* address = "127.0.0.1", ConnectionTimeouts timeouts = {})
        : connections_(connectionThreads), work_(asio::make_work_guard(io_)),
          listener_(HttpListener::listen(io_.get_executor(), connections_, asio::ip::make_address(address), 0,
                                         std::move(handler), timeouts)) {
        listener_->run();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~ScriptedServer() { stop(std::chrono::seconds(0)); }
    // Ends the listener's connections as the program does when it quits; a
    // second call finds none.
    void stop(std::chrono::steady_clock::duration grace) {
        if (!thread_.joinable()) return;
        asio::co_spawn(io_, listener_->stop(grace), asio::use_future).get();
        work_.reset();
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return listener_->port(); }

private:
    ConnectionThreads connections_;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::shared_ptr<HttpListener> listener_;
    std::thread thread_;
};

TEST(HttpConnection, HeadGetsTheHeadersOfGetWithoutTheContent) {
    test_support::TemporaryFolder folder;
    const auto file = folder.write("clip.mp4", std::string(1000, 'x'));
    ScriptedServer server([&](const HttpRequest& request) {
        if (request.path() == "/text") return contentResponse("hello", "text/plain", "no-cache");
        if (request.path() == "/empty") return HttpResponse{204, {}, {}, {}};
        return serveFile(request, file, std::nullopt, "no-cache");
    });
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> cases = {
        {"/text", {}},
        {"/empty", {}},
        {"/file", {}},
        {"/file", {{"Range", "bytes=10-19"}}},
        {"/file", {{"Range", "bytes=5000-"}}},
    };
    TestClient client("127.0.0.1", server.port());
    for (const auto& [target, headers] : cases) {
        SCOPED_TRACE(target + (headers.empty() ? "" : " " + headers[0].second));
        const auto get = client.request("GET", target, headers);
        const auto head = client.request("HEAD", target, headers);
        EXPECT_EQ(head.status, get.status);
        EXPECT_EQ(head.headers, get.headers);
        EXPECT_TRUE(head.body.empty());
        EXPECT_EQ(get.header("Content-Length"),
                  get.status == 204 ? std::nullopt : std::optional(std::to_string(get.body.size())));
    }
    // Nothing of a HEAD answer's content is left to be taken for the next answer.
    EXPECT_EQ(client.request("GET", "/text").body, "hello");
}

// Gives its pieces one read at a time, then ends, fails, or (endless) goes on
// giving the last one; tells when it is dropped.
class ScriptedStream final : public ByteStream {
public:
    enum class End { complete, failure, endless };
    ScriptedStream(std::vector<std::string> pieces, End end, std::shared_ptr<std::atomic<int>> drops)
        : pieces_(std::move(pieces)), end_(end), drops_(std::move(drops)) {}
    ~ScriptedStream() override { ++*drops_; }

    asio::awaitable<std::vector<std::string>> read() override {
        // Another turn of the loop, as a producer elsewhere would take.
        auto executor = co_await asio::this_coro::executor;
        co_await asio::post(executor, asio::use_awaitable);
        if (next_ < pieces_.size()) co_return std::vector<std::string>{pieces_[next_++]};
        if (end_ == End::failure) throw std::runtime_error("the origin went away");
        if (end_ == End::endless) co_return std::vector<std::string>{pieces_.back()};
        co_return std::vector<std::string>{};
    }

private:
    std::vector<std::string> pieces_;
    std::size_t next_ = 0;
    End end_;
    std::shared_ptr<std::atomic<int>> drops_;
};

TEST(HttpConnection, StreamedContentIsFramedByItsLengthOrTheConnectionCloses) {
    std::vector<std::string> lines;
    LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
    auto drops = std::make_shared<std::atomic<int>>(0);
    struct Case {
        std::string target;
        std::vector<std::string> pieces;
        ScriptedStream::End end;
        enum { kept, cutShort, closedAfter } outcome;
    };
    using End = ScriptedStream::End;
    const std::vector<Case> cases = {
        {"/whole", {"hello ", "wor", "ld"}, End::complete, Case::kept},
        {"/empty", {}, End::complete, Case::kept},
        {"/failing", {"hello ", "wor"}, End::failure, Case::cutShort},
        {"/short", {"hello ", "wor"}, End::complete, Case::cutShort},
        // The bytes past the length are never sent.
        {"/long", {"hello ", "world", "!"}, End::complete, Case::closedAfter},
    };
    ScriptedServer server([&](const HttpRequest& request) {
        for (const auto& test : cases) {
            if (request.path() != test.target) continue;
            HttpResponse response = contentResponse({}, "video/mp4", "no-cache");
            const std::int64_t length = test.pieces.empty() ? 0 : 11;
            response.stream = StreamBody{length, std::make_shared<ScriptedStream>(test.pieces, test.end, drops)};
            return response;
        }
        return notFoundResponse();
    });
    for (const auto& test : cases) {
        SCOPED_TRACE(test.target);
        const int dropsBefore = drops->load();
        TestClient client("127.0.0.1", server.port());
        const auto head = client.request("HEAD", test.target);
        EXPECT_EQ(head.status, 200u);
        EXPECT_EQ(head.header("Content-Length"), test.pieces.empty() ? "0" : "11");
        EXPECT_EQ(head.header("Content-Type"), "video/mp4");
        EXPECT_TRUE(head.body.empty());
        if (test.outcome == Case::cutShort) {
            // A client never takes a body shorter than the length for a whole answer.
            EXPECT_THROW(client.request("GET", test.target), std::exception);
            EXPECT_TRUE(client.closedByServer());
        } else {
            const auto get = client.request("GET", test.target);
            EXPECT_EQ(get.body, test.pieces.empty() ? "" : "hello world");
            EXPECT_EQ(get.header("Content-Length"), head.header("Content-Length"));
            if (test.outcome == Case::kept) {
                EXPECT_EQ(client.request("GET", "/nothing").status, 404u);
            } else {
                EXPECT_TRUE(client.closedByServer());
            }
        }
        // HEAD and GET each dropped their source.
        for (int i = 0; i < 500 && drops->load() < dropsBefore + 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(drops->load(), dropsBefore + 2);
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "A streamed answer failed: the origin went away"), lines.end());
}

TEST(HttpConnection, StreamedContentWithoutALengthIsChunkedOrEndsWithTheConnection) {
    auto drops = std::make_shared<std::atomic<int>>(0);
    using End = ScriptedStream::End;
    ScriptedServer server([&](const HttpRequest& request) {
        HttpResponse response = contentResponse({}, "video/mp4", "no-cache");
        const End end = request.path() == "/failing" ? End::failure : End::complete;
        response.stream =
            StreamBody{std::nullopt, std::make_shared<ScriptedStream>(
                                         std::vector<std::string>{"hello ", "", "wor", "ld"}, end, drops)};
        return response;
    });
    {
        TestClient client("127.0.0.1", server.port());
        const auto get = client.request("GET", "/whole");
        EXPECT_EQ(get.body, "hello world");
        EXPECT_EQ(get.header("Transfer-Encoding"), "chunked");
        EXPECT_EQ(get.header("Content-Length"), std::nullopt);
        EXPECT_EQ(client.request("GET", "/whole").body, "hello world") << "the connection goes on";
    }
    {
        // The last chunk never comes: the client cannot take the answer for whole.
        TestClient client("127.0.0.1", server.port());
        EXPECT_THROW(client.request("GET", "/failing"), std::exception);
        EXPECT_TRUE(client.closedByServer());
    }
    {
        // HTTP/1.0 knows no chunks: the end of the connection ends the body.
        TestClient client("127.0.0.1", server.port());
        client.sendRaw("GET /whole HTTP/1.0\r\nHost: localhost\r\n\r\n");
        const auto get = client.read();
        EXPECT_EQ(get.body, "hello world");
        EXPECT_EQ(get.header("Transfer-Encoding"), std::nullopt);
        EXPECT_TRUE(client.closedByServer());
    }
}

// Each read hands over a whole batch of pieces, as a relayed transfer does.
class BatchedStream final : public ByteStream {
public:
    explicit BatchedStream(std::vector<std::vector<std::string>> batches) : batches_(std::move(batches)) {}
    asio::awaitable<std::vector<std::string>> read() override {
        if (next_ == batches_.size()) co_return std::vector<std::string>{};
        co_return batches_[next_++];
    }

private:
    std::vector<std::vector<std::string>> batches_;
    std::size_t next_ = 0;
};

// A batch goes out in as few calls as the socket takes: calls that stop
// inside a piece, batches of more pieces than one call may carry and a
// socket that fills before the client reads must still bring every byte in order.
TEST(HttpConnection, BatchesOfPiecesArriveWholeWhateverTheSocketTakesPerCall) {
    std::vector<std::vector<std::string>> batches;
    std::string expected;
    auto piece = [&, n = 0](std::size_t size) mutable {
        std::string bytes(size, '\0');
        for (auto& byte : bytes) byte = static_cast<char>('a' + n++ % 23);
        expected += bytes;
        return bytes;
    };
    batches.push_back({piece(3 << 20), piece(1), piece(2 << 20)});
    std::vector<std::string> many;
    for (int i = 0; i < 3000; ++i) many.push_back(piece(97));
    batches.push_back(std::move(many));
    batches.push_back({piece(5 << 20)});
    const auto length = static_cast<std::int64_t>(expected.size());
    ScriptedServer server([&](const HttpRequest& request) {
        HttpResponse response = contentResponse({}, "video/mp4", "no-cache");
        const bool chunked = request.path() == "/chunked";
        response.stream = StreamBody{chunked ? std::nullopt : std::optional<std::int64_t>(length),
                                     std::make_shared<BatchedStream>(batches)};
        return response;
    });
    for (const std::string target : {"/length", "/chunked"}) {
        SCOPED_TRACE(target);
        TestClient client("127.0.0.1", server.port());
        const auto get = client.request("GET", target);
        EXPECT_EQ(get.body.size(), expected.size());
        EXPECT_TRUE(get.body == expected) << "other bytes";
        EXPECT_EQ(client.request("GET", target).body.size(), expected.size()) << "the connection goes on";
    }
}

// Moves its bytes into the client's socket through a pipe of its own, a
// piece at a time, as a relayed origin's socket would; fails or ends after
// `stopAfter` bytes when asked. `read` is never to be used.
class PipedStream final : public ByteStream, public SocketSplicer {
public:
    enum class End { complete, failure, early };
    PipedStream(std::string bytes, End end, std::size_t stopAfter)
        : bytes_(std::move(bytes)), end_(end), stopAfter_(stopAfter) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe");
        pipeRead_ = ends[0];
        pipeWrite_ = ends[1];
    }
    ~PipedStream() override {
        ::close(pipeRead_);
        ::close(pipeWrite_);
    }

    asio::awaitable<std::vector<std::string>> read() override { throw std::logic_error("read a spliced stream"); }
    SocketSplicer* splicer() override { return this; }

    asio::awaitable<Moved> moveTo(int to, std::size_t most) override {
        Moved moved;
        while (moved.bytes < most) {
            if (inPipe_ == 0) {
                if (end_ != End::complete && sent_ >= stopAfter_) {
                    if (end_ == End::failure) throw std::runtime_error("the origin went away");
                    break;
                }
                if (sent_ == bytes_.size()) break;
                const std::size_t piece = std::min<std::size_t>(bytes_.size() - sent_, 65536);
                const ssize_t put = ::write(pipeWrite_, bytes_.data() + sent_, piece);
                if (put <= 0) throw std::runtime_error("the pipe failed");
                sent_ += static_cast<std::size_t>(put);
                inPipe_ = static_cast<std::size_t>(put);
            }
            const ssize_t out = ::splice(pipeRead_, nullptr, to, nullptr, std::min(inPipe_, most - moved.bytes),
                                         SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (out > 0) {
                inPipe_ -= static_cast<std::size_t>(out);
                moved.bytes += static_cast<std::size_t>(out);
                continue;
            }
            if (out < 0 && errno == EAGAIN)
                moved.full = true;
            else
                moved.broken = true;
            break;
        }
        co_return moved;
    }

private:
    std::string bytes_;
    End end_;
    std::size_t stopAfter_;
    int pipeRead_ = -1;
    int pipeWrite_ = -1;
    std::size_t sent_ = 0;
    std::size_t inPipe_ = 0;
};

// A body that goes from socket to socket arrives whole however often the
// client's socket fills, and one whose source fails or ends early closes
// the connection short of its length.
TEST(HttpConnection, SplicedContentArrivesWholeOrTheConnectionClosesShort) {
    std::vector<std::string> lines;
    LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
    std::string expected(6 << 20, '\0');
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>('a' + (i * 7 + i / 65536) % 26);
    using End = PipedStream::End;
    ScriptedServer server([&](const HttpRequest& request) {
        HttpResponse response = contentResponse({}, "video/mp4", "no-cache");
        const End end = request.path() == "/failing" ? End::failure
                        : request.path() == "/early" ? End::early
                                                     : End::complete;
        response.stream = StreamBody{static_cast<std::int64_t>(expected.size()),
                                     std::make_shared<PipedStream>(expected, end, 1 << 20)};
        return response;
    });
    {
        TestClient client("127.0.0.1", server.port());
        const auto get = client.request("GET", "/whole");
        EXPECT_EQ(get.body.size(), expected.size());
        EXPECT_TRUE(get.body == expected) << "other bytes";
        EXPECT_EQ(client.request("HEAD", "/whole").header("Content-Length"), std::to_string(expected.size()))
            << "the connection goes on";
    }
    for (const std::string target : {"/failing", "/early"}) {
        SCOPED_TRACE(target);
        TestClient client("127.0.0.1", server.port());
        EXPECT_THROW(client.request("GET", target), std::exception);
        EXPECT_TRUE(client.closedByServer());
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "A streamed answer failed: the origin went away"), lines.end());
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "A streamed answer ended short of its length; closing the connection"),
        lines.end());
}

TEST(HttpConnection, AClientThatLeavesMidStreamEndsTheSource) {
    auto drops = std::make_shared<std::atomic<int>>(0);
    ScriptedServer server([&](const HttpRequest&) {
        HttpResponse response = contentResponse({}, "video/mp4", "no-cache");
        response.stream = StreamBody{std::int64_t(1) << 40,
                                     std::make_shared<ScriptedStream>(std::vector<std::string>{std::string(65536, 'x')},
                                                                      ScriptedStream::End::endless, drops)};
        return response;
    });
    {
        TestClient client("127.0.0.1", server.port());
        client.sendRaw("GET /endless HTTP/1.1\r\nHost: localhost\r\n\r\n");
    }
    for (int i = 0; i < 500 && drops->load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(drops->load(), 1);
}

// An hour's wait, as work waiting on a service would make; tells when it
// waits and how the wait ended.
struct HourWait {
    std::promise<void> waiting;
    std::promise<boost::system::error_code> ended;

    asio::awaitable<void> run() {
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
        waiting.set_value();
        auto [error] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        ended.set_value(error);
    }
};

// Gives one piece, then waits for the next.
class SecondPieceWaits final : public ByteStream {
public:
    explicit SecondPieceWaits(std::shared_ptr<HourWait> wait) : wait_(std::move(wait)) {}
    asio::awaitable<std::vector<std::string>> read() override {
        if (!pieceGiven_) {
            pieceGiven_ = true;
            co_return std::vector<std::string>{"first"};
        }
        co_await wait_->run();
        co_return std::vector<std::string>{};
    }

private:
    std::shared_ptr<HourWait> wait_;
    bool pieceGiven_ = false;
};

// Waits in its answer to "/work", or streams an answer whose second piece waits.
class WaitingHandler final : public RequestHandler {
public:
    explicit WaitingHandler(std::shared_ptr<HourWait> wait) : wait_(std::move(wait)) {}
    asio::awaitable<HttpResponse> handleRequest(HttpRequest request) const override {
        if (request.path() == "/stream") {
            HttpResponse response = contentResponse({}, "video/mp4", "no-cache");
            response.stream = StreamBody{std::nullopt, std::make_shared<SecondPieceWaits>(wait_)};
            co_return response;
        }
        co_await wait_->run();
        co_return contentResponse("late", "text/plain", "no-cache");
    }

private:
    std::shared_ptr<HourWait> wait_;
};

TEST(HttpConnection, StoppingTheListenerEndsAConnectionsWaitOnAService) {
    for (const std::string target : {"/work", "/stream"}) {
        SCOPED_TRACE(target);
        auto wait = std::make_shared<HourWait>();
        auto waiting = wait->waiting.get_future();
        auto ended = wait->ended.get_future();
        ScriptedServer server(std::make_shared<WaitingHandler>(wait), 1);
        TestClient client("127.0.0.1", server.port());
        client.sendRaw("GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // The grace passes with the wait still on; then the listener ends
        // it, and lets it end before returning.
        server.stop(std::chrono::seconds(1));
        ASSERT_EQ(ended.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_EQ(ended.get(), asio::error::operation_aborted);
    }
}

TEST(HttpConnection, IdleConnectionsStayOpenFarFromTheDescriptorLimit) {
    ScriptedServer server([](const HttpRequest& request) { return contentResponse("x", "text/plain", "no-cache"); });
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 20; ++i) {
        clients.push_back(std::make_unique<TestClient>("127.0.0.1", server.port()));
        EXPECT_EQ(clients.back()->request("GET", "/").status, 200u);
    }
    // The first connections, idle the longest, were not closed for the later ones.
    for (auto& client : clients) EXPECT_EQ(client->request("GET", "/").status, 200u);
}

TEST(HttpConnection, AThrownErrorIsLoggedAndAnsweredWithoutItsText) {
    std::vector<std::string> lines;
    LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
    ScriptedServer server([](const HttpRequest& request) -> HttpResponse {
        if (request.path() == "/odd") throw 42;
        throw std::runtime_error("cannot open /home/user/secret.mkv");
    });
    TestClient client("127.0.0.1", server.port());
    for (const std::string target : {"/error", "/odd"}) {
        const auto response = client.request("GET", target);
        EXPECT_EQ(response.status, 500u) << target;
        EXPECT_EQ(response.body, "Internal error.") << target;
        EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
    }
    EXPECT_EQ(client.request("HEAD", "/error").header("Content-Length"), "15");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Request failed: cannot open /home/user/secret.mkv");
    EXPECT_EQ(lines[1], "Request failed: an exception of unknown type");
}

// A file of 1 GiB that costs no disk: a hole but for a few marks, each 16
// bytes that name their own offset, placed at and around the edges of the
// connection's sends.
class MarkedSparseFile {
public:
    static constexpr std::int64_t size = std::int64_t(1) << 30;

    explicit MarkedSparseFile(const std::filesystem::path& file) {
        const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (descriptor < 0 || ::ftruncate(descriptor, size) != 0) throw std::runtime_error("cannot make the file");
        const std::int64_t chunk = FileBody::chunkSize;
        for (const std::int64_t offset : {std::int64_t(0), chunk - 8, chunk, 2 * chunk + 3, size / 2 - 5, size - 16}) {
            char mark[17];
            std::snprintf(mark, sizeof mark, "@%015lld", static_cast<long long>(offset));
            marks_.emplace_back(offset, std::string(mark, 16));
            if (::pwrite(descriptor, mark, 16, offset) != 16) throw std::runtime_error("cannot mark the file");
        }
        ::close(descriptor);
    }

    // The bytes from `offset` on, as many as `bytes` holds, match the file.
    bool matches(std::int64_t offset, std::string_view bytes) const {
        expected_.assign(bytes.size(), '\0');
        for (const auto& [at, mark] : marks_) {
            for (std::size_t i = 0; i < mark.size(); ++i) {
                const std::int64_t position = at + static_cast<std::int64_t>(i) - offset;
                if (position >= 0 && position < static_cast<std::int64_t>(bytes.size())) expected_[position] = mark[i];
            }
        }
        return std::memcmp(expected_.data(), bytes.data(), bytes.size()) == 0;
    }

private:
    std::vector<std::pair<std::int64_t, std::string>> marks_;
    mutable std::string expected_;
};

struct StreamedAnswer {
    unsigned status = 0;
    std::int64_t length = 0;  // bytes received
    std::int64_t firstMismatch = -1;
};

// Reads one answer on `socket` piece by piece, checking each against `file`
// from `first` on, so the body is never held whole.
StreamedAnswer readChecked(asio::ip::tcp::socket& socket, boost::beast::flat_buffer& buffer,
                           const MarkedSparseFile& file, std::int64_t first) {
    namespace http = boost::beast::http;
    http::response_parser<http::buffer_body> parser;
    parser.body_limit(boost::none);
    http::read_header(socket, buffer, parser);
    StreamedAnswer answer{parser.get().result_int()};
    std::vector<char> piece(1 << 20);
    while (!parser.is_done()) {
        parser.get().body().data = piece.data();
        parser.get().body().size = piece.size();
        boost::system::error_code error;
        http::read(socket, buffer, parser, error);
        if (error && error != http::error::need_buffer) throw boost::system::system_error(error);
        const auto received = static_cast<std::int64_t>(piece.size() - parser.get().body().size);
        if (answer.firstMismatch < 0 &&
            !file.matches(first + answer.length, std::string_view(piece.data(), static_cast<std::size_t>(received))))
            answer.firstMismatch = first + answer.length;
        answer.length += received;
    }
    return answer;
}

TEST(HttpConnection, AGibibyteFileArrivesWholeAndInRangesAcrossItsSends) {
    test_support::TemporaryFolder folder;
    const auto path = folder.path() / "big.mkv";
    const MarkedSparseFile file(path);
    ScriptedServer server(
        [&](const HttpRequest& request) { return serveFile(request, path, std::nullopt, "no-cache"); });

    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), server.port()});
    boost::beast::flat_buffer buffer;
    const std::int64_t chunk = FileBody::chunkSize;
    struct Case {
        std::string range;  // empty: the whole file
        std::int64_t first;
        std::int64_t length;
    };
    // All on one connection: each answer ends exactly where its length says.
    const std::vector<Case> cases = {
        {"", 0, MarkedSparseFile::size},
        {"bytes=" + std::to_string(chunk - 100) + "-" + std::to_string(chunk + 99), chunk - 100, 200},
        {"bytes=3-" + std::to_string(3 * chunk + 2), 3, 3 * chunk},
        {"bytes=" + std::to_string(MarkedSparseFile::size / 2 - chunk) + "-" +
             std::to_string(MarkedSparseFile::size / 2 + chunk),
         MarkedSparseFile::size / 2 - chunk, 2 * chunk + 1},
        {"bytes=-20", MarkedSparseFile::size - 20, 20},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.range.empty() ? "whole" : test.range);
        std::string request = "GET /big.mkv HTTP/1.1\r\nHost: localhost\r\n";
        if (!test.range.empty()) request += "Range: " + test.range + "\r\n";
        asio::write(socket, asio::buffer(request + "\r\n"));
        const StreamedAnswer answer = readChecked(socket, buffer, file, test.first);
        EXPECT_EQ(answer.status, test.range.empty() ? 200u : 206u);
        EXPECT_EQ(answer.length, test.length);
        EXPECT_EQ(answer.firstMismatch, -1);
    }
}

// A client that asks for many small files and does not read fills its
// socket in the middle of one; what is left of that file must wait apart
// from the buffer that the next small file of the same thread is read into.
TEST(HttpConnection, ASmallFileLeftWaitingForRoomArrivesAsReadWhileOthersAreServed) {
    test_support::TemporaryFolder folder;
    auto makeFile = [&](const char* name, char first) {
        std::string bytes(16 * 1024, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(first + i % 11);
        test_support::writeText(folder.path() / name, bytes);
        return bytes;
    };
    const std::string slow = makeFile("slow.bin", 'a');
    const std::string quick = makeFile("quick.bin", 'N');
    // One thread serves both connections, so both use its one buffer.
    ScriptedServer server(
        [&](const HttpRequest& request) {
            return serveFile(request, folder.path() / request.path().substr(1), std::nullopt, "no-cache");
        },
        1);

    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.open(asio::ip::tcp::v4());
    socket.set_option(asio::socket_base::receive_buffer_size(4096));
    socket.connect({asio::ip::make_address("127.0.0.1"), server.port()});
    // More than the largest send buffer the kernel gives a socket here (4 MiB).
    constexpr int asked = 600;
    std::string requests;
    for (int i = 0; i < asked; ++i) requests += "GET /slow.bin HTTP/1.1\r\nHost: localhost\r\n\r\n";
    asio::write(socket, asio::buffer(requests));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    TestClient other("127.0.0.1", server.port());
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(other.request("GET", "/quick.bin").body == quick);

    boost::beast::flat_buffer buffer;
    int same = 0;
    for (int i = 0; i < asked; ++i) {
        boost::beast::http::response<boost::beast::http::string_body> answer;
        boost::beast::http::read(socket, buffer, answer);
        if (answer.body() == slow) ++same;
    }
    EXPECT_EQ(same, asked);
}

// The same for an answer's head: it is written where every connection of the
// thread writes its own, so the part the socket could not take must be kept apart.
TEST(HttpConnection, AnAnswersHeadLeftWaitingForRoomArrivesAsWrittenWhileOthersAreServed) {
    namespace http = boost::beast::http;
    // More than the largest send buffer the kernel gives a socket here (4 MiB),
    // in fields no longer than a client takes.
    constexpr int fields = 128;
    constexpr std::size_t fieldLength = 64000;
    ScriptedServer server(
        [&](const HttpRequest& request) {
            HttpResponse response = contentResponse("small", "text/plain", "no-cache");
            const std::string padding(fieldLength, request.path() == "/slow" ? 's' : 'q');
            for (int i = 0; i < fields; ++i) response.headers.emplace_back("X-Padding-" + std::to_string(i), padding);
            return response;
        },
        1);
    asio::io_context io;
    auto connect = [&](int receiveBuffer) {
        asio::ip::tcp::socket socket(io);
        socket.open(asio::ip::tcp::v4());
        socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
        socket.connect({asio::ip::make_address("127.0.0.1"), server.port()});
        return socket;
    };
    auto ask = [](asio::ip::tcp::socket& socket, std::string_view path) {
        const std::string request = "GET " + std::string(path) + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
        asio::write(socket, asio::buffer(request));
    };
    auto answer = [](asio::ip::tcp::socket& socket) {
        boost::beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        parser.header_limit(2 * fields * fieldLength);
        http::read(socket, buffer, parser);
        return parser.release();
    };
    // How many of the padding fields hold only `fill`.
    auto padded = [&](const http::response<http::string_body>& answer, char fill) {
        const std::string expected(fieldLength, fill);
        int same = 0;
        for (int i = 0; i < fields; ++i) same += answer["X-Padding-" + std::to_string(i)] == expected ? 1 : 0;
        return same;
    };

    auto slow = connect(4096);
    ask(slow, "/slow");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Heads as long, so that each lands where the first one's rest lies.
    auto quick = connect(1 << 20);
    for (int i = 0; i < 3; ++i) {
        ask(quick, "/quick");
        EXPECT_EQ(padded(answer(quick), 'q'), fields);
    }
    const auto slowAnswer = answer(slow);
    EXPECT_EQ(padded(slowAnswer, 's'), fields);
    EXPECT_EQ(slowAnswer.body(), "small");
}

// A header that stops halfway ends its connection after the header's
// time-out, and an answer the client stops reading after the time-out of one
// write, though a longer one for the header was set when the request began.
TEST(HttpConnection, AStalledHeaderOrAnswerEndsTheConnectionAfterItsTimeOut) {
    using std::chrono::milliseconds;
    const std::string body(24 << 20, 'v');
    struct Case {
        const char* name;
        ConnectionTimeouts timeouts;
        std::string sent;
        bool answered;  // the connection ends in an answer cut short
    };
    const std::vector<Case> cases = {
        {"header", {.io = std::chrono::seconds(30), .header = milliseconds(300)}, "GET / HTTP/1.1\r\nHo", false},
        {"answer",
         {.io = milliseconds(300), .header = std::chrono::seconds(30)},
         "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n",
         true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ScriptedServer server([&](const HttpRequest&) { return contentResponse(body, "text/plain", "no-cache"); }, 1,
                              "127.0.0.1", test.timeouts);
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.open(asio::ip::tcp::v4());
        socket.set_option(asio::socket_base::receive_buffer_size(4096));
        socket.connect({asio::ip::make_address("127.0.0.1"), server.port()});
        // A connection left open fails the read below instead of hanging the test.
        const timeval wait{5, 0};
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        asio::write(socket, asio::buffer(test.sent));
        // Past the short time-out, well before the long one.
        std::this_thread::sleep_for(milliseconds(1500));
        // Plain reads: Asio would wait out the receive time-out with a poll of its own.
        std::size_t received = 0;
        std::array<char, 65536> piece;
        ssize_t got = 0;
        while ((got = ::recv(socket.native_handle(), piece.data(), piece.size(), 0)) > 0)
            received += static_cast<std::size_t>(got);
        EXPECT_TRUE(got == 0 || errno == ECONNRESET) << "the connection is still open: " << std::strerror(errno);
        if (test.answered) {
            EXPECT_GT(received, 0u);
            EXPECT_LT(received, body.size());
        } else {
            EXPECT_EQ(received, 0u);
        }
    }
}

// A listener on every address gives an IPv4 client as a mapped IPv6
// address; the handler is told the IPv4 one.
TEST(HttpConnection, AnIPv4ClientOfADualStackListenerIsToldAsIPv4) {
    std::optional<PeerAddress> peer;
    std::unique_ptr<ScriptedServer> server;
    try {
        server = std::make_unique<ScriptedServer>(
            [&](const HttpRequest& request) {
                peer = request.peer;
                return contentResponse("", "text/plain", "no-cache");
            },
            1, "::");
    } catch (const std::exception& error) {
        GTEST_SKIP() << "No IPv6 listener here: " << error.what();
    }
    TestClient client("127.0.0.1", server->port());
    EXPECT_EQ(client.request("GET", "/").status, 200u);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->kind, PeerAddress::Kind::ipv4);
    EXPECT_EQ(peer->text, "127.0.0.1");
}

// A request head read straight from the socket or, once the socket is found
// empty, through the event loop: each way gives the same requests.
TEST(HttpConnection, RequestHeadsAreReadWhateverPiecesTheyArriveIn) {
    std::atomic<int> handled{0};
    ScriptedServer server([&](const HttpRequest& request) {
        ++handled;
        return contentResponse(std::string(request.path()), "text/plain", "no-cache");
    });
    const std::string first = "GET /first HTTP/1.1\r\nHost: a\r\n\r\n";
    const std::string second = "GET /second HTTP/1.1\r\nHost: a\r\n\r\n";
    const struct {
        const char* why;
        std::vector<std::string> pieces;  // sent with a pause between them
        std::vector<std::string> answered;
    } cases[] = {
        {"whole", {first}, {"/first"}},
        {"split inside the request line and the last line end",
         {"GE", "T /first HTTP/1.1\r\nHost: a\r\n\r", "\n"},
         {"/first"}},
        {"two in one write", {first + second}, {"/first", "/second"}},
        {"the second begun with the first", {first + "GET /sec", "ond HTTP/1.1\r\nHost: a\r\n\r\n"},
         {"/first", "/second"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.why);
        TestClient client("127.0.0.1", server.port());
        for (const auto& piece : row.pieces) {
            client.sendRaw(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (const auto& path : row.answered) EXPECT_EQ(client.read().body, path);
    }

    // A head cut off by the client's close is never answered.
    handled = 0;
    {
        TestClient client("127.0.0.1", server.port());
        client.sendRaw("GET /cut HTTP/1.1\r\nHo");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    TestClient after("127.0.0.1", server.port());
    EXPECT_EQ(after.request("GET", "/after").body, "/after") << "the server goes on";
    EXPECT_EQ(handled, 1);
}

TEST(HttpConnection, ARequestNeedsExactlyOneHostFieldOrNoneInHTTP10) {
    std::atomic<int> handled{0};
    ScriptedServer server([&](const HttpRequest& request) {
        ++handled;
        return contentResponse(std::string(request.header("Host").value_or("-")), "text/plain", "no-cache");
    });
    const struct {
        const char* why;
        std::string head;  // request line and fields
        unsigned status;
        std::string body;
    } cases[] = {
        {"one Host", "GET / HTTP/1.1\r\nHost: a\r\n", 200, "a"},
        {"the field name in any case", "GET / HTTP/1.1\r\nhOST: a\r\n", 200, "a"},
        {"HTTP/1.0 may leave it out", "GET / HTTP/1.0\r\n", 200, "-"},
        {"absolute form with its Host", "GET http://b/ HTTP/1.1\r\nHost: a\r\n", 200, "b"},
        {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n", 400, "Bad Host header."},
        {"absolute form does not make up for it", "GET http://b/ HTTP/1.1\r\n", 400, "Bad Host header."},
        {"two Host fields", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n", 400, "Bad Host header."},
        {"two of one value", "GET / HTTP/1.1\r\nHost: a\r\nhost: a\r\n", 400, "Bad Host header."},
        {"two in HTTP/1.0", "GET / HTTP/1.0\r\nHost: a\r\nHost: b\r\n", 400, "Bad Host header."},
        {"two in a HEAD", "HEAD / HTTP/1.1\r\nHost: a\r\nHost: b\r\n", 400, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.why);
        handled = 0;
        TestClient client("127.0.0.1", server.port());
        client.sendRaw(row.head + "\r\n");
        const auto response = client.read(row.head.starts_with("HEAD"));
        EXPECT_EQ(response.status, row.status);
        EXPECT_EQ(response.body, row.body);
        if (row.status == 400) {
            EXPECT_EQ(handled, 0) << "the handler never sees it";
            EXPECT_TRUE(client.closedByServer());
        }
    }
}

// What the handler gets of a request, and whether the connection stays for
// the next one, as the request line and fields say.
TEST(HttpConnection, FieldsReachTheHandlerAsSentAndTheRequestSaysWhetherTheConnectionStays) {
    ScriptedServer server([](const HttpRequest& request) {
        std::string seen = request.method + " " + request.target;
        for (const auto& [name, value] : request.headers) seen += "|" + name + "=" + value;
        return contentResponse(seen, "text/plain", "no-cache");
    });
    const struct {
        const char* why;
        std::string request;
        std::string seen;
        bool stays;
    } cases[] = {
        {"HTTP/1.1", "GET /a?b HTTP/1.1\r\nHost: h\r\nX-One:  1 \r\nx-two:2\r\n\r\n", "GET /a?b|Host=h|X-One=1|x-two=2",
         true},
        {"HTTP/1.1 asking to close", "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
         "GET /|Host=h|Connection=close", false},
        {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", "GET /", false},
        {"HTTP/1.0 asking to stay", "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "GET /|Connection=keep-alive",
         true},
        {"a method in any case", "get / HTTP/1.1\r\nHost: h\r\n\r\n", "get /|Host=h", true},
        {"a body it does not read", "GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc",
         "GET /|Host=h|Content-Length=3", false},
        {"a chunked body", "GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         "GET /|Host=h|Transfer-Encoding=chunked", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.why);
        TestClient client("127.0.0.1", server.port());
        client.sendRaw(row.request);
        const auto response = client.read();
        EXPECT_EQ(response.status, 200u);
        EXPECT_EQ(response.body, row.seen);
        EXPECT_EQ(response.keepAlive, row.stays);
        if (row.stays) {
            client.sendRaw("GET /next HTTP/1.1\r\nHost: h\r\n\r\n");
            EXPECT_EQ(client.read().body, "GET /next|Host=h");
        } else {
            EXPECT_TRUE(client.closedByServer());
        }
    }
}

}  // namespace
}  // namespace velmora
