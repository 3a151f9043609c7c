#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <utility>

namespace velmora::test_support {

// Runs `operation` on `io` from this thread until it ends and returns its
// value (or rethrows). Other work queued on `io` runs meanwhile.
template <typename T>
T runAwaitable(boost::asio::io_context& io, boost::asio::awaitable<T> operation) {
    auto future = boost::asio::co_spawn(io, std::move(operation), boost::asio::use_future);
    io.restart();
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (io.run_one_for(std::chrono::seconds(10)) == 0 && io.stopped()) io.restart();
    }
    return future.get();
}

// Runs `operation` on an event loop of its own.
template <typename T>
T runAwaitable(boost::asio::awaitable<T> operation) {
    boost::asio::io_context io;
    return runAwaitable(io, std::move(operation));
}

// Runs `operation` on the threads of `pool` and waits for its value.
template <typename T>
T runAwaitable(boost::asio::thread_pool& pool, boost::asio::awaitable<T> operation) {
    return boost::asio::co_spawn(pool, std::move(operation), boost::asio::use_future).get();
}

}  // namespace velmora::test_support
