/*
 * Tests how one origin transfer is shared among several readers. Requests call join() before the
 * transfer begins and keep what it returns; begin() takes the opened body and hands back the first
 * reader's, and joined() then yields the body of each request that joined. The fixture's
 * DASHOrigin supplies the bytes and counts requests, while the reads run as coroutines on a thread
 * pool and the test thread waits on their futures.
 */
#include "streams/shared_segment.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "streams/dash_fetcher.h"
#include "testing/dash_relay_fixtures.h"

namespace velmora {
namespace {

namespace asio = boost::asio;
using test_support::DASHOrigin;
using test_support::runAwaitable;

// A body of many transfer pieces, each byte telling where it stands.
std::string patterned(std::size_t size) {
    // The i / 4096 term shifts the pattern by one per 4 KiB block: byte 0 is 0 and byte 4096 is 1,
    // so a lost or swapped block shows. The pattern repeats after 1 MiB.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4096) & 0xff);
    return bytes;
}

class SharedSegmentTest : public ::testing::Test {
protected:
    // Members are initialized before this body runs, so `body` is ready here although it is
    // declared last.
    SharedSegmentTest() { origin.serve("/big.m4s", body); }

    template <typename T>
    T await(asio::awaitable<T> operation) {
        return runAwaitable(pool, std::move(operation));
    }
    // Reads `segment` to its end on the pool, side by side with whatever else reads.
    std::future<std::string> readAll(DASHSegmentBody segment) {
        // The read starts without waiting for get(), which later returns the bytes or rethrows
        // what the coroutine threw.
        return asio::co_spawn(pool, segmentBytes(std::move(segment)), asio::use_future);
    }

    asio::thread_pool pool{4};
    DASHOrigin origin;
    DASHFetcher fetcher = test_support::testFetcher();
    const std::string body = patterned(3 * 1024 * 1024 + 123);
};

TEST_F(SharedSegmentTest, RequestsThatJoinBeforeTheFirstBytesShareOneTransferAndALeavingOneCutsNoOther) {
    for (const bool chunked : {false, true}) {
        const std::string message = chunked ? "without a length" : "with a length";
        origin.chunkAnswers(chunked);
        // The origin lives through both rounds of the loop and its count keeps growing, so each
        // round measures a difference.
        const int before = origin.requests("/big.m4s");
        // Kept bytes bounded well below the body: the faster reader waits for the slower.
        auto shared = std::make_shared<SharedSegment>(256 * 1024);
        // Both joins must come before begin(): once bytes have gone out, join() gives nothing.
        const auto second = shared->join();
        const auto leaving = shared->join();
        ASSERT_TRUE(second && leaving) << message;
        DASHSegmentBody first = shared->begin(await(openRange(origin.url("/big.m4s"), std::nullopt, fetcher)));
        DASHSegmentBody other = await(shared->joined(*second));
        DASHSegmentBody gone = await(shared->joined(*leaving));
        EXPECT_EQ(first.length, chunked ? std::nullopt : std::optional<std::int64_t>(body.size())) << message;
        EXPECT_EQ(other.length, first.length) << message;

        // Both reads have to be under way before either get(). The body is about twelve times the
        // 256 KiB bound, so a reader waiting for one not yet started would never finish.
        auto firstBytes = readAll(std::move(first));
        auto otherBytes = readAll(std::move(other));
        // One read, then this viewer goes away.
        EXPECT_FALSE(await(gone.stream->read()).empty()) << message;
        // Dropping the stream takes this reader out. It has to happen before the get() calls, or
        // the others would wait for a reader that reads no further.
        gone.stream.reset();
        EXPECT_EQ(firstBytes.get(), body) << message;
        EXPECT_EQ(otherBytes.get(), body) << message;
        EXPECT_EQ(origin.requests("/big.m4s") - before, 1) << message << ": one origin transfer";
        EXPECT_FALSE(shared->join()) << message << ": a request after bytes went out starts its own";
    }
}

// A body that can go from socket to socket does so only when it has one
// reader: joined readers each read their copy of it.
TEST_F(SharedSegmentTest, ABodyNobodyJoinedGoesStraightThroughAndAJoinedOneIsReadByEach) {
    auto alone = std::make_shared<SharedSegment>();
    DASHSegmentBody straight = alone->begin(await(openRange(origin.url("/big.m4s"), std::nullopt, fetcher)));
    ASSERT_TRUE(straight.stream);
    // With nobody joined, begin() leaves the body its splicer, and from then on the segment takes
    // no more readers.
    EXPECT_NE(straight.stream->splicer(), nullptr);
    EXPECT_FALSE(alone->join()) << "a later request starts its own";
    EXPECT_EQ(readAll(std::move(straight)).get(), body);

    auto shared = std::make_shared<SharedSegment>();
    const auto reader = shared->join();
    ASSERT_TRUE(reader);
    DASHSegmentBody first = shared->begin(await(openRange(origin.url("/big.m4s"), std::nullopt, fetcher)));
    DASHSegmentBody other = await(shared->joined(*reader));
    EXPECT_EQ(first.stream->splicer(), nullptr);
    EXPECT_EQ(other.stream->splicer(), nullptr);
    auto firstBytes = readAll(std::move(first));
    auto otherBytes = readAll(std::move(other));
    EXPECT_EQ(firstBytes.get(), body);
    EXPECT_EQ(otherBytes.get(), body);
}

TEST_F(SharedSegmentTest, TheLastReaderGoingAwayEndsTheTransferAndNobodyJoinsItAfter) {
    auto shared = std::make_shared<SharedSegment>();
    DASHSegmentBody only = shared->begin(await(openRange(origin.url("/big.m4s"), std::nullopt, fetcher)));
    only.stream.reset();
    EXPECT_FALSE(shared->join());
}

TEST_F(SharedSegmentTest, TheFirstRequestsFailureIsEveryJoinedRequestsFailure) {
    auto shared = std::make_shared<SharedSegment>();
    const auto joined = shared->join();
    ASSERT_TRUE(joined);
    // The wait is started before fail() but runs on the pool, so joined() may meet the failure
    // either while suspended or on entry. Both must end in the same exception.
    auto waiting = asio::co_spawn(pool, shared->joined(*joined), asio::use_future);
    shared->fail(std::make_exception_ptr(std::runtime_error("The origin answered 404.")));
    try {
        waiting.get();
        // Reached only if get() returns a body instead of throwing.
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The origin answered 404.");
    }
    EXPECT_FALSE(shared->join()) << "a failed transfer is not joined";
}

}  // namespace
}  // namespace velmora
