#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <type_traits>

namespace velmora {

namespace asio = boost::asio;

// A service reached by concurrent requests. Its operations run one at a time
// on its own strand; callers await them through `onActor`, which hops onto the
// strand and back to the caller's executor. Like any actor it is reentrant at
// each co_await inside an operation.
class Actor {
public:
    explicit Actor(asio::any_io_executor executor) : strand_(asio::make_strand(std::move(executor))) {}

    const asio::strand<asio::any_io_executor>& strand() const { return strand_; }

protected:
    // Write operations as member functions taking their parameters by value
    // and pass the awaitable they return here.
    template <typename T>
    asio::awaitable<T> onActor(asio::awaitable<T> operation) const {
        auto caller = co_await asio::this_coro::executor;
        std::exception_ptr failure;
        if constexpr (std::is_void_v<T>) {
            try {
                co_await asio::co_spawn(strand_, std::move(operation), asio::use_awaitable);
            } catch (...) {
                failure = std::current_exception();
            }
            if (strand_.running_in_this_thread()) co_await leaveTurn(caller);
            if (failure) std::rethrow_exception(failure);
        } else {
            std::optional<T> result;
            try {
                T value = co_await asio::co_spawn(strand_, std::move(operation), asio::use_awaitable);
                result.emplace(std::move(value));
            } catch (...) {
                failure = std::current_exception();
            }
            if (strand_.running_in_this_thread()) co_await leaveTurn(caller);
            if (failure) std::rethrow_exception(failure);
            co_return std::move(*result);
        }
    }

private:
    // The caller is resumed from within the actor's turn when its own
    // executor is free; whatever it did next would then hold the actor's
    // strand (a folder listing once kept every other request of the server
    // waiting). Posted, it goes on after the turn has ended. A caller resumed
    // outside the turn (on another thread) is not posted again: each post may
    // wake a thread, which is most of what a small request costs.
    static asio::awaitable<void> leaveTurn(asio::any_io_executor caller) {
        co_await asio::post(caller, asio::use_awaitable);
    }

    asio::strand<asio::any_io_executor> strand_;
};

}  // namespace velmora
