#include "streams/dash_fetcher.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/byte_stream.h"
#include "base/log.h"
#include "testing/dash_relay_fixtures.h"

namespace velmora {
namespace {

using test_support::DASHOrigin;
using test_support::runAwaitable;

std::string bytesFrom(int first, int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += static_cast<char>('a' + (first + i) % 26);
    return bytes;
}

// The bytes of a relayed segment, read to the end; a length that does not
// match them says so.
boost::asio::awaitable<std::string> readAll(DASHSegmentBody body) {
    std::string bytes = std::move(body.bytes);
    if (body.stream) {
        while (true) {
            auto pieces = co_await body.stream->read();
            if (pieces.empty()) break;
            for (const auto& piece : pieces) bytes += piece;
        }
    }
    // A stream without a length has none to check.
    if (body.length && static_cast<std::int64_t>(bytes.size()) != *body.length)
        co_return "length " + std::to_string(*body.length) + " for " + std::to_string(bytes.size()) + " bytes";
    co_return bytes;
}

class DASHFetcherTest : public ::testing::Test {
protected:
    // Answers come back from the client's threads: the loop must outlive each await.
    template <typename T>
    T await(boost::asio::awaitable<T> operation) {
        return runAwaitable(pool, std::move(operation));
    }

    // The sentence of the failure, or the bytes with "ok:" in front; the
    // streamed form gives the same.
    std::string range(const std::string& path, std::optional<DASHByteRange> asked) {
        std::string fetched;
        try {
            fetched = "ok:" + await(fetchRange(origin.url(path), asked, fetcher));
        } catch (const UserError& error) {
            fetched = error.sentence();
        }
        EXPECT_EQ(streamed(path, asked), fetched) << "streamed";
        return fetched;
    }
    std::string streamed(const std::string& path, std::optional<DASHByteRange> asked, std::string url = {}) {
        try {
            if (url.empty()) url = origin.url(path);
            return "ok:" + await(readAll(await(openRange(url, asked, fetcher))));
        } catch (const UserError& error) {
            return error.sentence();
        }
    }

    // The bytes a body's splicer moves into one end of a loopback connection,
    // as the server's connection moves them, read on the other end; a slow
    // reader with small buffers fills the sending socket. Else the sentence
    // of the failure, or what went wrong.
    std::string spliced(DASHSegmentBody body, bool slowReader) {
        namespace asio = boost::asio;
        using tcp = asio::ip::tcp;
        asio::io_context io;
        tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
        tcp::socket sender(io);
        sender.connect(acceptor.local_endpoint());
        tcp::socket receiver = acceptor.accept();
        if (slowReader) {
            sender.set_option(asio::socket_base::send_buffer_size(16 * 1024));
            receiver.set_option(asio::socket_base::receive_buffer_size(16 * 1024));
        }
        sender.non_blocking(true);
        std::string received;
        std::thread reader([&] {
            std::array<char, 65536> chunk{};
            boost::system::error_code error;
            while (true) {
                const std::size_t read = receiver.read_some(asio::buffer(chunk), error);
                if (error) break;
                received.append(chunk.data(), read);
                if (slowReader) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        SocketSplicer* splicer = body.stream ? body.stream->splicer() : nullptr;
        std::string failure = splicer && body.length ? "" : "nothing to splice";
        std::int64_t left = body.length.value_or(0);
        bool filled = false;
        try {
            while (failure.empty() && left > 0) {
                const auto moved = await(splicer->moveTo(sender.native_handle(), 1 << 20));
                left -= static_cast<std::int64_t>(moved.bytes);
                if (moved.broken)
                    failure = "the socket broke";
                else if (moved.full)
                    filled = true;
                else if (moved.bytes == 0)
                    failure = "ended short";
                if (moved.full) {
                    pollfd writable{sender.native_handle(), POLLOUT, 0};
                    ::poll(&writable, 1, 5000);
                }
            }
        } catch (const UserError& error) {
            failure = error.sentence();
        }
        boost::system::error_code ignored;
        sender.shutdown(tcp::socket::shutdown_send, ignored);
        reader.join();
        if (slowReader && failure.empty() && !filled) failure = "the socket never filled";
        return failure.empty() ? "ok:" + received : failure;
    }

    boost::asio::thread_pool pool{2};
    DASHOrigin origin;
    DASHFetcher fetcher = test_support::testFetcher();
};

TEST_F(DASHFetcherTest, RangesComeFromPartialAndWholeAnswers) {
    origin.serve("/v/seg.m4s", bytesFrom(0, 1000));
    origin.serve("/v/short.m4s", bytesFrom(0, 150));
    origin.serve("/v/tiny.m4s", bytesFrom(0, 80));
    struct Case {
        const char* path;
        std::optional<DASHByteRange> asked;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/v/seg.m4s", DASHByteRange{100, 199}, "ok:" + bytesFrom(100, 100)},
        {"/v/seg.m4s", std::nullopt, "ok:" + bytesFrom(0, 1000)},
        {"/v/short.m4s", DASHByteRange{100, 199}, "ok:" + bytesFrom(100, 50)},
        {"/v/seg.m4s", DASHByteRange{990, std::numeric_limits<std::int64_t>::max()}, "ok:" + bytesFrom(990, 10)},
    };
    for (const bool chunked : {false, true}) {
        origin.chunkAnswers(chunked);
        for (const bool ignoring : {false, true}) {
            origin.ignoreRanges(ignoring);
            for (const auto& test : cases) {
                SCOPED_TRACE(std::string(test.path) + (ignoring ? " ignoring Range" : "") +
                             (chunked ? " chunked" : ""));
                EXPECT_EQ(range(test.path, test.asked), test.expected);
            }
        }
    }
    origin.chunkAnswers(false);
    EXPECT_EQ(origin.ranges("/v/seg.m4s").front(), "bytes=100-199");
    // Only a server that ignores the range can send too little.
    EXPECT_EQ(range("/v/tiny.m4s", DASHByteRange{100, 199}), "tiny.m4s is shorter than its index says.");
}

TEST_F(DASHFetcherTest, OnlyHTTPAndHTTPSAreFetchedEvenAfterARedirect) {
    const std::string sentence = "The companion fetches DASH streams over HTTP and HTTPS only.";
    for (const std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/x.mpd", "data:,hello", "no address"}) {
        SCOPED_TRACE(url);
        try {
            await(fetchRange(url, std::nullopt, fetcher));
            ADD_FAILURE() << "fetched";
        } catch (const DASHManifest::Failure& failure) {
            EXPECT_EQ(std::string(failure.sentence()), sentence);
        }
        EXPECT_THROW(await(fetchManifest(url, fetcher)), DASHManifest::Failure);
    }
    origin.redirect("/away.mpd", "file:///etc/passwd");
    try {
        await(fetchManifest(origin.url("/away.mpd"), fetcher));
        ADD_FAILURE() << "followed";
    } catch (const DASHManifest::Failure& failure) {
        EXPECT_EQ(std::string(failure.sentence()), sentence);
    }
}

TEST_F(DASHFetcherTest, ManifestsEndWhereRedirectsEnd) {
    origin.serve("/final/manifest.mpd", "<MPD/>");
    origin.redirect("/start/manifest.mpd", "/middle/manifest.mpd", 301);
    origin.redirect("/middle/manifest.mpd", origin.url("/final/manifest.mpd"), 307);
    const auto fetched = await(fetchManifest(origin.url("/start/manifest.mpd"), fetcher));
    EXPECT_EQ(fetched.body, "<MPD/>");
    EXPECT_EQ(fetched.baseURL, origin.url("/final/manifest.mpd"));
}

TEST_F(DASHFetcherTest, StatusesSizesAndSilenceFail) {
    origin.serve("/big.mpd", std::string((17 << 20), ' '));
    origin.serve("/fine.mpd", std::string((16 << 20), ' '));
    try {
        await(fetchManifest(origin.url("/big.mpd"), fetcher));
        ADD_FAILURE() << "a 17 MiB manifest was read";
    } catch (const DASHManifest::Failure& failure) {
        EXPECT_EQ(std::string(failure.sentence()), "The DASH manifest is larger than 16 MiB.");
    }
    EXPECT_EQ(await(fetchManifest(origin.url("/fine.mpd"), fetcher)).body.size(), std::size_t(16 << 20));

    fetcher.maxSegmentBytes = 1 << 20;
    origin.serve("/v/huge.m4s", bytesFrom(0, 4 << 20));
    EXPECT_EQ(range("/v/huge.m4s", std::nullopt), "huge.m4s is larger than 1 MiB.");
    EXPECT_EQ(range("/v/huge.m4s", DASHByteRange{0, 2 << 20}), "huge.m4s is larger than 1 MiB.");
    // A whole answer to a small range far into the file is cut, not refused.
    origin.ignoreRanges(true);
    EXPECT_EQ(range("/v/huge.m4s", DASHByteRange{3 << 20, (3 << 20) + 9}), "ok:" + bytesFrom(3 << 20, 10));
    EXPECT_EQ(range("/v/huge.m4s", DASHByteRange{0, 2 << 20}), "huge.m4s is larger than 1 MiB.");
    origin.chunkAnswers(true);
    EXPECT_EQ(range("/v/huge.m4s", DASHByteRange{0, 2 << 20}), "huge.m4s is larger than 1 MiB.");
    origin.chunkAnswers(false);
    origin.ignoreRanges(false);

    origin.failEverything(404);
    EXPECT_EQ(range("/v/manifest.mpd", std::nullopt), "The server answered HTTP 404 for manifest.mpd.");
    origin.failEverything(503);
    EXPECT_EQ(range("/v/seg%201.m4s", DASHByteRange{0, 1}), "The server answered HTTP 503 for seg 1.m4s.");
    origin.failEverything(std::nullopt);

    test_support::SilentOrigin silent;
    fetcher.rangeTimeout = std::chrono::milliseconds(300);
    try {
        await(fetchRange(silent.url("/seg.m4s"), std::nullopt, fetcher));
        ADD_FAILURE() << "answered";
    } catch (const DASHFetchFailure& failure) {
        EXPECT_TRUE(failure.timedOut());
    }
    try {
        await(openRange(silent.url("/seg.m4s"), std::nullopt, fetcher));
        ADD_FAILURE() << "answered";
    } catch (const DASHFetchFailure& failure) {
        EXPECT_TRUE(failure.timedOut());
    }
}

TEST_F(DASHFetcherTest, AStreamedRangeCutShortByTheOriginFailsWhileItIsRead) {
    test_support::DASHOrigin::Reply reply;
    reply.body = bytesFrom(0, 1 << 20);
    reply.cutAfter = 1000;
    origin.set("/v/cut.m4s", [reply] { return reply; });
    EXPECT_THROW(await(fetchRange(origin.url("/v/cut.m4s"), std::nullopt, fetcher)), DASHFetchFailure);
    // Its length was known, so it began as a whole answer would.
    auto body = await(openRange(origin.url("/v/cut.m4s"), std::nullopt, fetcher));
    EXPECT_EQ(body.length, 1 << 20);
    ASSERT_TRUE(body.stream);
    EXPECT_THROW(await(readAll(std::move(body))), std::exception);
}

TEST_F(DASHFetcherTest, DroppingAStreamedRangeEndsItsTransfer) {
    // One transfer thread: a transfer left waiting for its reader would hold it for good.
    fetcher.client = std::make_shared<HttpClient>(1);
    origin.serve("/v/long.m4s", bytesFrom(0, 64 << 20));
    origin.serve("/v/next.m4s", bytesFrom(0, 10));
    {
        auto body = await(openRange(origin.url("/v/long.m4s"), std::nullopt, fetcher));
        ASSERT_TRUE(body.stream);
        EXPECT_FALSE(await(body.stream->read()).empty());
    }
    EXPECT_EQ(range("/v/next.m4s", std::nullopt), "ok:" + bytesFrom(0, 10));
}

TEST_F(DASHFetcherTest, AnAnswerWithoutALengthIsPassedOnAsItArrivesAndCutAtTheCap) {
    origin.serve("/v/seg.m4s", bytesFrom(0, 3 << 20));
    origin.chunkAnswers(true);
    auto body = await(openRange(origin.url("/v/seg.m4s"), std::nullopt, fetcher));
    EXPECT_FALSE(body.length) << "no length was given";
    ASSERT_TRUE(body.stream) << "read whole before it was passed on";
    EXPECT_EQ(await(readAll(std::move(body))), bytesFrom(0, 3 << 20));

    fetcher.maxSegmentBytes = 1 << 20;
    std::vector<std::string> lines;
    LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
    auto capped = await(openRange(origin.url("/v/seg.m4s"), std::nullopt, fetcher));
    ASSERT_TRUE(capped.stream);
    std::size_t passed = 0;
    try {
        while (true) {
            auto pieces = await(capped.stream->read());
            if (pieces.empty()) break;
            for (const auto& piece : pieces) passed += piece.size();
        }
        ADD_FAILURE() << "read to its end";
    } catch (const DASHManifest::Failure& failure) {
        EXPECT_EQ(std::string(failure.sentence()), "seg.m4s is larger than 1 MiB.");
    }
    EXPECT_LE(passed, std::size_t(1) << 20);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("127.0.0.1"), std::string::npos) << lines.back();
}

// A streamed body arrives in many small reads that are gathered into pieces,
// and the pieces a reader gives back are filled by the next segment's
// transfer: each segment must come out whole and alone, with or without a
// length, however fast its reader takes the pieces, over the one kept connection.
TEST_F(DASHFetcherTest, StreamedSegmentsInARowArriveWholeOverOneKeptConnection) {
    fetcher.client = std::make_shared<HttpClient>(1);
    constexpr int segments = 4;
    for (int i = 0; i < segments; ++i) origin.serve("/v/seg" + std::to_string(i), bytesFrom(i, (2 << 20) + 1000 * i + 7));
    for (const bool chunked : {false, true}) {
        origin.chunkAnswers(chunked);
        for (int i = 0; i < segments; ++i) {
            SCOPED_TRACE("segment " + std::to_string(i) + (chunked ? " chunked" : ""));
            auto body = await(openRange(origin.url("/v/seg" + std::to_string(i)), std::nullopt, fetcher));
            ASSERT_TRUE(body.stream);
            std::string bytes;
            while (true) {
                // Every other reader is slow, so that its pieces fill up before it takes them.
                if (i % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                auto pieces = await(body.stream->read());
                if (pieces.empty()) break;
                for (const auto& piece : pieces) bytes += piece;
                body.stream->recycle(std::move(pieces));
            }
            EXPECT_EQ(bytes.size(), bytesFrom(i, (2 << 20) + 1000 * i + 7).size());
            EXPECT_TRUE(bytes == bytesFrom(i, (2 << 20) + 1000 * i + 7)) << "other bytes";
        }
    }
    EXPECT_EQ(origin.connections(), 1);
}

// While the origin's bytes pour in, a waiting reader is woken seldom; a
// burst that came before the origin paused must still reach it during the
// pause, whatever its size and its framing (one-byte chunks are mostly
// framing), over a new and over a kept connection.
TEST_F(DASHFetcherTest, ABurstBeforeTheOriginPausesReachesTheReaderDuringThePause) {
    fetcher.client = std::make_shared<HttpClient>(1);
    struct Case {
        std::size_t burst;
        bool chunked;
        std::size_t size;
    };
    for (const auto& [burst, chunked, size] : {Case{40000, false, (3 << 20) + 777},
                                               Case{(2 << 20) + 12345, false, (3 << 20) + 777},
                                               Case{40000, true, 100000}}) {
        SCOPED_TRACE("a burst of " + std::to_string(burst) + (chunked ? " in one-byte chunks" : ""));
        const std::string body = bytesFrom(0, static_cast<int>(size));
        auto resumed = std::make_shared<std::atomic<bool>>(false);
        test_support::DASHOrigin::Reply reply;
        reply.body = body;
        reply.chunked = chunked;
        // The first byte alone, so that the reader waits when the burst comes.
        reply.pauses = {{1, std::chrono::milliseconds(300)}, {1 + burst, std::chrono::seconds(2)}};
        reply.resumed = resumed;
        origin.set("/v/pause.m4s", [reply] { return reply; });
        auto opened = await(openRange(origin.url("/v/pause.m4s"), std::nullopt, fetcher));
        ASSERT_TRUE(opened.stream);
        std::string bytes;
        bool burstBeforeResuming = false;
        while (true) {
            auto pieces = await(opened.stream->read());
            if (pieces.empty()) break;
            for (const auto& piece : pieces) bytes += piece;
            if (bytes.size() >= 1 + burst && !burstBeforeResuming) burstBeforeResuming = !resumed->load();
        }
        EXPECT_TRUE(burstBeforeResuming) << "the burst came only after the pause";
        EXPECT_TRUE(bytes == body) << bytes.size() << " bytes, other bytes";
    }
    EXPECT_EQ(origin.connections(), 1);
}

TEST_F(DASHFetcherTest, AnOriginThatDripsIsCutAtTheDeadline) {
    test_support::DASHOrigin::Reply reply;
    reply.body = bytesFrom(0, 200);
    reply.drip = std::chrono::milliseconds(20);
    origin.set("/v/drip.m4s", [reply] { return reply; });
    origin.set("/drip.mpd", [reply] { return reply; });
    // Never quiet for long, so only the deadline can end it.
    fetcher.rangeTimeout = fetcher.manifestTimeout = std::chrono::seconds(5);
    fetcher.rangeDeadline = fetcher.manifestDeadline = std::chrono::milliseconds(500);
    const auto timedOut = [&](auto operation) {
        try {
            operation();
        } catch (const DASHFetchFailure& failure) {
            return failure.timedOut();
        }
        return false;
    };
    EXPECT_TRUE(timedOut([&] { await(fetchRange(origin.url("/v/drip.m4s"), std::nullopt, fetcher)); }));
    EXPECT_TRUE(timedOut([&] { await(fetchManifest(origin.url("/drip.mpd"), fetcher)); }));
    EXPECT_TRUE(timedOut([&] { await(readAll(await(openRange(origin.url("/v/drip.m4s"), std::nullopt, fetcher)))); }));
}

TEST_F(DASHFetcherTest, OwnPortsServeOnlyTheirShareRoutes) {
    const std::vector<std::uint16_t> own = {8080};
    struct Row {
        const char* url;
        bool fetchable;
    };
    const std::vector<Row> rows = {
        {"http://192.168.1.4:8080/Movies/show/seg1.m4s", true},
        {"http://192.168.1.4:8080/", true},
        {"http://192.168.1.4:8080/dash/d12/seg_v0_0.m4s", false},
        {"http://192.168.1.4:8080/%64ash/d12/seg_v0_0.m4s", false},
        {"http://127.0.0.1:8080/hls/t1/index.m3u8", false},
        {"http://127.0.0.1:8080/s/token/film.mp4", false},
        {"http://127.0.0.1:8080/api/info", false},
        {"http://127.0.0.1:8081/api/info", true},
        {"http://cdn.example/dash/x.m4s", true},
    };
    for (const auto& row : rows) EXPECT_EQ(isFetchableRoute(row.url, own), row.fetchable) << row.url;
    EXPECT_FALSE(isFetchableRoute("http://h/api/info", {80}));
    EXPECT_FALSE(isFetchableRoute("https://h/api/info", {443}));
}

TEST_F(DASHFetcherTest, AManifestGrantsTheReachOfWhereItCameFromAndAShareNoLoopback) {
    origin.serve("/m.mpd", "<MPD/>");
    origin.serve("/v/seg.m4s", bytesFrom(0, 100));
    EXPECT_EQ(await(fetchManifest(origin.url("/m.mpd"), fetcher)).reach, AddressReach::loopback);
    // Served by this program, as a manifest in a share is.
    const auto port = static_cast<std::uint16_t>(std::stoi(origin.url("").substr(std::string("http://127.0.0.1:").size())));
    DASHFetcher shareFetcher = fetcher;
    shareFetcher.ownPorts = [port] { return std::vector<std::uint16_t>{port}; };
    EXPECT_EQ(await(fetchManifest(origin.url("/m.mpd"), shareFetcher)).reach, AddressReach::local);
    // Its own stream routes stay out of reach, whatever the manifest says.
    origin.serve("/dash/d1/seg_v0_0.m4s", "secret");
    EXPECT_EQ(range("/v/seg.m4s", std::nullopt), "ok:" + bytesFrom(0, 100));
    fetcher = shareFetcher;
    EXPECT_EQ(range("/dash/d1/seg_v0_0.m4s", std::nullopt), std::string(dashAddressMessage));
    EXPECT_EQ(origin.requests("/dash/d1/seg_v0_0.m4s"), 0);
}

TEST_F(DASHFetcherTest, ALoopbackOriginIsRefusedToANarrowerReachEvenOnAKeptConnection) {
    // One transfer thread, so that the second request would find the first one's open connection.
    fetcher.client = std::make_shared<HttpClient>(1);
    origin.serve("/v/seg.m4s", bytesFrom(0, 100));
    std::vector<std::string> lines;
    LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
    EXPECT_EQ(range("/v/seg.m4s", std::nullopt), "ok:" + bytesFrom(0, 100));
    const int asked = origin.requests("/v/seg.m4s");
    for (const auto reach : {AddressReach::local, AddressReach::publicOnly}) {
        fetcher.reach = reach;
        EXPECT_EQ(range("/v/seg.m4s", std::nullopt), std::string(dashAddressMessage));
    }
    EXPECT_EQ(origin.requests("/v/seg.m4s"), asked) << "a refused request reached the origin";
    const auto named = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("refused 127.0.0.1") != std::string::npos;
    });
    EXPECT_NE(named, lines.end()) << "no log line names the host";
}

// A body with a length goes from the origin's socket to the client's: what
// came with the answer's head first, then the rest through a pipe, whether
// the client keeps up or not, and the connection serves the next segment.
TEST_F(DASHFetcherTest, RangesWithALengthGoFromSocketToSocketWholeOverOneKeptConnection) {
    const std::string big = bytesFrom(0, (3 << 20) + 17);
    origin.serve("/v/big.m4s", big);
    origin.serve("/v/small.m4s", bytesFrom(0, 100));
    struct Case {
        const char* path;
        std::optional<DASHByteRange> asked;
        bool slowReader;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/v/big.m4s", std::nullopt, false, big},
        {"/v/big.m4s", std::nullopt, true, big},
        {"/v/big.m4s", DASHByteRange{1000, (2 << 20) + 999}, true, big.substr(1000, 2 << 20)},
        // Wholly in the read that brought the answer's head.
        {"/v/small.m4s", std::nullopt, false, bytesFrom(0, 100)},
        {"/v/small.m4s", DASHByteRange{10, 19}, false, bytesFrom(10, 10)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.path) + (test.asked ? " ranged" : "") + (test.slowReader ? " slow" : ""));
        auto body = await(openRange(origin.url(test.path), test.asked, fetcher));
        EXPECT_EQ(body.length, static_cast<std::int64_t>(test.expected.size()));
        const std::string moved = spliced(std::move(body), test.slowReader);
        EXPECT_EQ(moved.size(), test.expected.size() + 3);
        EXPECT_TRUE(moved == "ok:" + test.expected) << moved.substr(0, 80);
    }
    EXPECT_EQ(origin.connections(), 1);
    EXPECT_EQ(origin.requests("/v/big.m4s"), 3) << "each asked once";
}

// A kept connection the origin closed is never lent (or, closed while it
// was lent, the request goes again on a new one); one closed mid-body fails
// the body, spliced or read.
TEST_F(DASHFetcherTest, AnOriginThatClosesItsConnectionsIsAskedOnNewOnesAndACutBodyFails) {
    const std::string body = bytesFrom(3, 1 << 20);
    test_support::DASHOrigin::Reply closing;
    closing.body = body;
    closing.cutAfter = body.size();
    origin.set("/v/closing.m4s", [closing] { return closing; });
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("segment " + std::to_string(i));
        EXPECT_TRUE(spliced(await(openRange(origin.url("/v/closing.m4s"), std::nullopt, fetcher)), false) ==
                    "ok:" + body);
        EXPECT_TRUE(await(readAll(await(openRange(origin.url("/v/closing.m4s"), std::nullopt, fetcher)))) == body);
    }
    EXPECT_EQ(origin.requests("/v/closing.m4s"), 6);
    EXPECT_EQ(origin.connections(), 6);

    test_support::DASHOrigin::Reply cut;
    cut.body = body;
    cut.cutAfter = 300000;
    origin.set("/v/cut.m4s", [cut] { return cut; });
    std::vector<std::string> lines;
    LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
    EXPECT_EQ(spliced(await(openRange(origin.url("/v/cut.m4s"), std::nullopt, fetcher)), true),
              "The connection was lost.");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("127.0.0.1"), std::string::npos) << lines.back();
}

// Answers the socket-to-socket path does not pass on are curl's, as before.
// A redirect is followed where the body splices, each hop asked once and
// checked; one that leads off plain http is curl's from that hop on. Both
// paths end alike.
TEST_F(DASHFetcherTest, ARedirectedSegmentIsFollowedAndItsAddressChecked) {
    origin.serve("/v/seg.m4s", bytesFrom(0, 500));
    origin.redirect("/v/moved.m4s", "/v/seg.m4s");
    origin.redirect("/v/moved-twice.m4s", origin.url("/v/moved.m4s"), 307);
    // Never reached, whatever the reach: refused before anything is sent.
    origin.redirect("/v/elsewhere.m4s", "http://0.0.0.0:9/v/seg.m4s");
    origin.redirect("/v/ftp.m4s", "ftp://127.0.0.1/v/seg.m4s");
    // curl asks in TLS of a server that speaks none.
    origin.redirect("/v/tls.m4s", "https" + origin.url("/v/seg.m4s").substr(4));
    origin.redirect("/v/loop.m4s", "/v/loop.m4s");
    EXPECT_EQ(range("/v/moved.m4s", DASHByteRange{0, 99}), "ok:" + bytesFrom(0, 100));
    EXPECT_EQ(range("/v/moved-twice.m4s", std::nullopt), "ok:" + bytesFrom(0, 500));
    EXPECT_EQ(range("/v/elsewhere.m4s", std::nullopt), std::string(dashAddressMessage));
    EXPECT_EQ(range("/v/ftp.m4s", std::nullopt), std::string(dashSchemeMessage));
    EXPECT_EQ(range("/v/loop.m4s", std::nullopt), tooManyRedirects);
    EXPECT_NE(range("/v/tls.m4s", std::nullopt).substr(0, 3), "ok:");
    // Once by curl (`fetchRange`) and once on the direct path, which hands curl the next hop.
    EXPECT_EQ(origin.requests("/v/tls.m4s"), 2);
    EXPECT_EQ(origin.requests("/v/ftp.m4s"), 2);

    const int twice = origin.requests("/v/moved-twice.m4s");
    const int moved = origin.requests("/v/moved.m4s");
    const int connections = origin.connections();
    auto body = await(openRange(origin.url("/v/moved-twice.m4s"), DASHByteRange{100, 199}, fetcher));
    ASSERT_TRUE(body.stream && body.stream->splicer());
    EXPECT_EQ(spliced(std::move(body), false), "ok:" + bytesFrom(100, 100));
    EXPECT_EQ(origin.requests("/v/moved-twice.m4s"), twice + 1);
    EXPECT_EQ(origin.requests("/v/moved.m4s"), moved + 1);
    EXPECT_LE(origin.connections(), connections + 1) << "the hops share a connection";

    // A redirect's short page is read and dropped and its connection asked
    // again; one without a length is closed. The last fetch left one kept.
    for (const bool chunked : {false, true}) {
        test_support::DASHOrigin::Reply page;
        page.status = 301;
        page.location = "/v/seg.m4s";
        page.body = "<p>Moved to seg.m4s</p>";
        page.chunked = chunked;
        origin.set("/v/page.m4s", [page] { return page; });
        const int before = origin.connections();
        auto paged = await(openRange(origin.url("/v/page.m4s"), DASHByteRange{0, 9}, fetcher));
        EXPECT_EQ(spliced(std::move(paged), false), "ok:" + bytesFrom(0, 10)) << "chunked: " << chunked;
        EXPECT_EQ(origin.connections(), before + (chunked ? 1 : 0)) << "chunked: " << chunked;
    }
}

// Answers each connection's first request with `answer`, bytes as given,
// then closes it.
class RawOrigin {
public:
    explicit RawOrigin(std::string answer)
        : answer_(std::move(answer)), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] {
            while (true) {
                boost::system::error_code error;
                boost::asio::ip::tcp::socket socket = acceptor_.accept(error);
                if (error || stopping_) break;
                std::array<char, 4096> request{};
                socket.read_some(boost::asio::buffer(request), error);
                boost::asio::write(socket, boost::asio::buffer(answer_), error);
                socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, error);
                // Closed only at the end, so that nothing the client reads is cut by a reset.
                answered_.push_back(std::move(socket));
            }
        });
    }
    ~RawOrigin() {
        stopping_ = true;
        boost::system::error_code ignored;
        boost::asio::ip::tcp::socket wake(io_);
        wake.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
    }

private:
    std::string answer_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::vector<boost::asio::ip::tcp::socket> answered_;
    std::thread thread_;
};

// Whatever an origin answers, a relayed range ends: with its bytes, or with
// a failure the user can read, read or spliced.
TEST_F(DASHFetcherTest, MalformedAnswersFailAsTheUserReadsThemAndNeverHang) {
    struct Case {
        const char* name;
        std::string answer;
        std::string expected;
    };
    const std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10\r\n";
    const std::vector<Case> cases = {
        {"whole", head + "Content-Length: 10\r\n\r\n0123456789", "ok:0123456789"},
        {"bytes past the length are not passed on", head + "Content-Length: 4\r\n\r\n0123456789", "ok:0123"},
        {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n4\r\n0123\r\n0\r\n\r\n", "ok:0123"},
        {"ended by the close", head + "Connection: close\r\n\r\n01234", "ok:01234"},
        {"empty", head + "Content-Length: 0\r\n\r\n", "ok:"},
        // Left to curl, which asks again.
        {"an interim answer first", "HTTP/1.1 100 Continue\r\n\r\n" + head + "Content-Length: 10\r\n\r\n0123456789",
         "ok:0123456789"},
        {"shorter than its length", head + "Content-Length: 10\r\n\r\n01234", "The connection was lost."},
        {"a chunk size that is no number", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n0123\r\n",
         "The connection was lost."},
        {"a last chunk never sent", head + "Transfer-Encoding: chunked\r\n\r\n4\r\n0123\r\n",
         "The connection was lost."},
        {"a length beyond any number", head + "Content-Length: 99999999999999999999999\r\n\r\n0",
         "The connection was lost."},
        {"two lengths", head + "Content-Length: 4\r\nContent-Length: 5\r\n\r\n01234", "The connection was lost."},
        {"a head without end", head + std::string(100 * 1024, 'x'), "The connection was lost."},
        {"no HTTP at all", "SSH-2.0-OpenSSH_9.2\r\n", "The connection was lost."},
        {"nothing", "", "The connection was lost."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        RawOrigin raw(test.answer);
        const auto asked = DASHByteRange{0, 9};
        EXPECT_EQ(streamed("", asked, raw.url("/seg.m4s")), test.expected);
        std::string moved;
        try {
            auto body = await(openRange(raw.url("/seg.m4s"), asked, fetcher));
            const bool splices = body.stream && body.stream->splicer();
            moved = splices ? spliced(std::move(body), false) : "ok:" + await(readAll(std::move(body)));
        } catch (const UserError& error) {
            moved = error.sentence();
        }
        EXPECT_EQ(moved, test.expected) << "spliced";
    }
}

TEST(RelaySlots, MoreThanTheLimitWaitTheirTurnInOrder) {
    boost::asio::io_context io;
    auto slots = std::make_shared<RelaySlots>(2);
    std::vector<std::shared_ptr<void>> held;
    std::vector<int> started;
    for (int i = 0; i < 4; ++i) {
        boost::asio::co_spawn(
            io,
            [](std::shared_ptr<RelaySlots> slots, std::vector<std::shared_ptr<void>>& held, std::vector<int>& started,
               int i) -> boost::asio::awaitable<void> {
                auto slot = co_await slots->acquire();
                started.push_back(i);
                held.push_back(std::move(slot));
            }(slots, held, started, i),
            boost::asio::detached);
    }
    // Waiters keep the loop busy: run only what is ready.
    io.poll();
    EXPECT_EQ(started, (std::vector<int>{0, 1}));
    held.erase(held.begin());
    io.restart();
    io.poll();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
    held.clear();
    io.restart();
    io.poll();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3}));
    held.clear();
}

}  // namespace
}  // namespace velmora
