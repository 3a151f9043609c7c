#include "base/growing_pool.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Work posted from several threads at once, each piece blocking until all of
// them run: the pool must give every piece a thread of its own, up to its
// limit, however the posts interleave. Bounded: a piece gives up after 5 s.
TEST(GrowingPool, WorkPostedAtOnceFromManyThreadsNeverWaitsBehindBlockingWork) {
    constexpr int pieces = 4;
    for (int round = 0; round < 200; ++round) {
        GrowingPool pool("test", pieces);
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0;
        int gaveUp = 0;
        std::vector<std::thread> posters;
        for (int i = 0; i < pieces; ++i)
            posters.emplace_back([&] {
                asio::post(pool.executor(), [&] {
                    std::unique_lock lock(mutex);
                    ++running;
                    changed.notify_all();
                    if (!changed.wait_for(lock, 5s, [&] { return running == pieces; })) ++gaveUp;
                });
            });
        for (auto& poster : posters) poster.join();
        pool.join();
        ASSERT_EQ(gaveUp, 0) << "round " << round << ": a piece waited for a thread";
        EXPECT_EQ(pool.threadCount(), std::size_t(pieces));
    }
}

TEST(GrowingPool, StartsNoThreadBeforeWorkAndNoMoreThanItsLimit) {
    GrowingPool pool("test", 2);
    EXPECT_EQ(pool.threadCount(), 0u);
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    bool open = false;
    for (int i = 0; i < 5; ++i)
        asio::post(pool.executor(), [&] {
            std::unique_lock lock(mutex);
            ++running;
            changed.notify_all();
            changed.wait_for(lock, 5s, [&] { return open; });
        });
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return running == 2; }));
        open = true;
        changed.notify_all();
    }
    pool.join();
    EXPECT_EQ(running, 5);
    EXPECT_EQ(pool.threadCount(), 2u);
}

}  // namespace
}  // namespace velmora
