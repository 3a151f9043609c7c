#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <thread>
#include <utility>

namespace velmora::test_support {

// An event loop on a thread of its own, so a test can start several operations and
// wait for each from the test's thread.
class BackgroundLoop {
public:
    BackgroundLoop() : runner_([this] { io_.run(); }) {}
    ~BackgroundLoop() {
        guard_.reset();
        io_.stop();
        runner_.join();
    }
    BackgroundLoop(const BackgroundLoop&) = delete;
    BackgroundLoop& operator=(const BackgroundLoop&) = delete;

    boost::asio::io_context& io() { return io_; }
    boost::asio::any_io_executor executor() { return io_.get_executor(); }

    template <typename T>
    std::future<T> start(boost::asio::awaitable<T> operation) {
        return boost::asio::co_spawn(io_, std::move(operation), boost::asio::use_future);
    }
    // Started with a cancellation slot: `signal.emit(...)` cancels it.
    template <typename T>
    std::future<T> start(boost::asio::awaitable<T> operation, boost::asio::cancellation_signal& signal) {
        return boost::asio::co_spawn(io_, std::move(operation),
                                     boost::asio::bind_cancellation_slot(signal.slot(), boost::asio::use_future));
    }

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{io_.get_executor()};
    std::thread runner_;
};

}  // namespace velmora::test_support
