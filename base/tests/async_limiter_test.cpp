#include "base/async_limiter.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

struct Observations {
    std::mutex mutex;
    std::vector<int> started;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
};

asio::awaitable<int> observedOperation(Observations* seen, int id, std::chrono::milliseconds length) {
    {
        std::lock_guard lock(seen->mutex);
        seen->started.push_back(id);
    }
    int now = ++seen->running;
    int most = seen->mostAtOnce.load();
    while (now > most && !seen->mostAtOnce.compare_exchange_weak(most, now)) {}
    asio::any_io_executor executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, length);
    co_await timer.async_wait(asio::use_awaitable);
    --seen->running;
    if (id < 0) throw std::runtime_error("failed");
    co_return id;
}

asio::awaitable<void> runOne(AsyncLimiter* limiter, Observations* seen, int id, std::chrono::milliseconds length,
                             std::vector<int>* results) {
    int result = -1;
    try {
        result = co_await limiter->run([=] { return observedOperation(seen, id, length); });
    } catch (const std::runtime_error&) {
        result = 1000;
    }
    std::lock_guard lock(seen->mutex);
    results->push_back(result);
}

TEST(AsyncLimiter, StartsWaitersInArrivalOrderAndNeverExceedsTheLimit) {
    asio::io_context context;
    AsyncLimiter limiter(context.get_executor(), 3);
    Observations seen;
    std::vector<int> results;
    // Later arrivals are shorter, so a freed slot going to the newest caller would show.
    for (int id = 0; id < 10; ++id)
        asio::co_spawn(context, runOne(&limiter, &seen, id, std::chrono::milliseconds(40 - 3 * id), &results),
                       asio::detached);
    context.run();

    EXPECT_EQ(seen.started, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(seen.mostAtOnce.load(), 3);
    EXPECT_EQ(results.size(), 10u);
}

TEST(AsyncLimiter, ReleasesTheSlotWhenTheOperationThrows) {
    asio::io_context context;
    AsyncLimiter limiter(context.get_executor(), 1);
    Observations seen;
    std::vector<int> results;
    asio::co_spawn(context, runOne(&limiter, &seen, -1, 1ms, &results), asio::detached);
    asio::co_spawn(context, runOne(&limiter, &seen, 7, 1ms, &results), asio::detached);
    context.run();

    EXPECT_EQ(results, (std::vector<int>{1000, 7}));
}

TEST(AsyncLimiter, HoldsTheLimitUnderManyThreads) {
    asio::thread_pool pool(8);
    AsyncLimiter limiter(pool.get_executor(), 4);
    Observations seen;
    std::vector<int> results;
    for (int id = 0; id < 200; ++id) asio::co_spawn(pool, runOne(&limiter, &seen, id, 1ms, &results), asio::detached);
    pool.join();

    EXPECT_EQ(results.size(), 200u);
    EXPECT_LE(seen.mostAtOnce.load(), 4);
    EXPECT_EQ(seen.running.load(), 0);
}

}  // namespace
}  // namespace velmora
