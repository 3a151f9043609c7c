/*
 * Suspends a coroutine on a one-shot timerfd that asio's reactor watches for readability, with a
 * steady_timer to fall back on when no descriptor can be made.
 */
#include "transcode/boot_clock_sleep.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/timerfd.h>

#include <algorithm>

namespace velmora {

asio::awaitable<void> sleepOnBootClock(std::chrono::duration<double> length) {
    // Written as a negation so that NaN, which compares false with everything, returns here too.
    if (!(length.count() > 0)) co_return;
    auto executor = co_await asio::this_coro::executor;
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(length).count();
    boost::system::error_code ignored;
    const int descriptor = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (descriptor < 0) {
        // No timerfd (a very old kernel): a monotonic sleep is still a sleep.
        asio::steady_timer timer(executor, std::chrono::nanoseconds(nanoseconds));
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        co_return;
    }
    // Takes ownership of the descriptor and closes it when the coroutine frame lets go of it, also
    // after a cancelled wait.
    asio::posix::stream_descriptor timer(executor, descriptor);
    itimerspec due{};
    // A zero value would disarm the timer.
    due.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    // 2.5 seconds become 2 and 500000000. A length below one nanosecond is cut to 0 and 0, so the
    // nanoseconds are raised to 1; whole seconds keep their 0.
    due.it_value.tv_nsec =
        static_cast<long>(std::max<long long>(nanoseconds % 1'000'000'000, due.it_value.tv_sec ? 0 : 1));
    ::timerfd_settime(descriptor, 0, &due, nullptr);
    co_await timer.async_wait(asio::posix::descriptor_base::wait_read,
                              asio::redirect_error(asio::use_awaitable, ignored));
}

}  // namespace velmora
