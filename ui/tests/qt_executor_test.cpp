/*
 * Checks that work given to QtExecutionContext's executor runs on the GUI thread, from the Qt
 * event loop. The tests cover plain posts from two threads, a coroutine that waits on another
 * io_context's timer, and work still queued when the context is destroyed. Nothing posted runs
 * until the test turns the event loop, with spinUntil or processEvents.
 */
#include "ui/qt_executor.h"

#include <QCoreApplication>
#include <QThread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ui/tests/spin_until.h"

namespace velmora::ui {
namespace {

// The thread is joined before the loop is turned, so the third post is surely queued after the
// first two and the expected order is fixed. The vectors need no lock, as the functions run on one
// thread.
TEST(QtExecutor, PostsRunInOrderOnTheGuiThreadFromAnyThread) {
    QtExecutionContext context;
    std::vector<int> order;
    std::vector<QThread*> threads;
    asio::post(context.executor(), [&] { order.push_back(1), threads.push_back(QThread::currentThread()); });
    asio::post(context.executor(), [&] { order.push_back(2), threads.push_back(QThread::currentThread()); });
    std::thread other([&] {
        asio::post(context.executor(), [&] { order.push_back(3), threads.push_back(QThread::currentThread()); });
    });
    other.join();
    EXPECT_TRUE(order.empty()) << "never run inside post";
    ASSERT_TRUE(spinUntil([&] { return order.size() == 3; }, 2000));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    for (auto* thread : threads) EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

TEST(QtExecutor, ACoroutineAwaitingAnIoPoolTimerResumesOnTheGuiThread) {
    QtExecutionContext context;
    asio::io_context io;
    // Without the guard, run() could return before the timer is set, since the context would have
    // no work.
    auto work = asio::make_work_guard(io);
    std::thread pool([&] { io.run(); });

    QThread* before = nullptr;
    QThread* after = nullptr;
    bool finished = false;
    auto* ioExecutor = &io;
    // The coroutine reaches its captures through this closure, so the closure is a named local
    // that lives until the coroutine has finished.
    const auto wait = [&, ioExecutor]() -> asio::awaitable<void> {
        before = QThread::currentThread();
        asio::steady_timer timer(ioExecutor->get_executor(), std::chrono::milliseconds(20));
        co_await timer.async_wait(asio::use_awaitable);
        after = QThread::currentThread();
    };
    asio::co_spawn(context.executor(), wait(), [&](std::exception_ptr) { finished = true; });
    EXPECT_TRUE(spinUntil([&] { return finished; }, 2000));
    EXPECT_EQ(before, QCoreApplication::instance()->thread());
    EXPECT_EQ(after, QCoreApplication::instance()->thread()) << "the timer fired on the pool, the coroutine went on here";
    // Lets run() return; otherwise the join would wait forever.
    work.reset();
    pool.join();
}

TEST(QtExecutor, WorkStillQueuedWhenTheContextEndsIsDroppedUnrun) {
    bool ran = false;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    {
        QtExecutionContext context;
        // The function takes over the only shared_ptr, so `watch` expires just when the queued
        // function itself is destroyed.
        asio::post(context.executor(), [&ran, token = std::move(token)] { ran = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watch.expired()) << "the function and what it holds were destroyed";
}

}  // namespace
}  // namespace velmora::ui
