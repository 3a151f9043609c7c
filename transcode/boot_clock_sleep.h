#pragma once

// Sleeping on CLOCK_BOOTTIME, the clock that keeps counting while the
// computer is suspended. A transcode's waits are measured in wall time that
// the viewer lives through: a request that waited 100 seconds before the lid
// closed must time out when the lid opens, and asio's steady_timer (on
// CLOCK_MONOTONIC, which stops in suspend) would make it wait on. asio's timer
// queue can't take another clock either, since the reactor itself sleeps on
// CLOCK_MONOTONIC, so each sleep is a timerfd of its own watched by the reactor.

#include <boost/asio/awaitable.hpp>

#include <chrono>

namespace velmora {

namespace asio = boost::asio;

// Completes on the caller's executor once `length` has passed on the boot
// clock (at once for a length of 0 or less). Never throws; cancelling the
// awaiting operation only ends the sleep early.
asio::awaitable<void> sleepOnBootClock(std::chrono::duration<double> length);

}  // namespace velmora
