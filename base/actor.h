#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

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
        return asio::co_spawn(strand_, std::move(operation), asio::use_awaitable);
    }

private:
    asio::strand<asio::any_io_executor> strand_;
};

}  // namespace velmora
