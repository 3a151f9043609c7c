#include "streams/dash_fetcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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
    if (static_cast<std::int64_t>(bytes.size()) != body.length)
        co_return "length " + std::to_string(body.length) + " for " + std::to_string(bytes.size()) + " bytes";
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
    std::string streamed(const std::string& path, std::optional<DASHByteRange> asked) {
        try {
            return "ok:" + await(readAll(await(openRange(origin.url(path), asked, fetcher))));
        } catch (const UserError& error) {
            return error.sentence();
        }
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

}  // namespace
}  // namespace velmora
