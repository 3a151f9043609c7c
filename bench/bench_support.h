#pragma once

// What the benchmarks share: medians, running a coroutine to its end from the
// bench's own thread, and Debian's ffmpeg as the tools.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <vector>

#include "media/ffmpeg_tools.h"

namespace velmora::bench {

// The middle value; of an even count the upper of the two; 0 of none.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A one-thread loop that the calling thread runs, as the model's executor is.
template <typename T>
T runOn(boost::asio::io_context& io, boost::asio::awaitable<T> operation) {
    auto future = boost::asio::co_spawn(io, std::move(operation), boost::asio::use_future);
    io.restart();
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io.run_one();
    return future.get();
}

template <typename T>
T runOn(boost::asio::thread_pool& pool, boost::asio::awaitable<T> operation) {
    return boost::asio::co_spawn(pool, std::move(operation), boost::asio::use_future).get();
}

inline FFmpegTools installedTools() {
    FFmpegTools tools;
    tools.ffmpeg = "/usr/bin/ffmpeg";
    tools.ffprobe = "/usr/bin/ffprobe";
    tools.encoders = {"libx264", "libx265"};
    return tools;
}

}  // namespace velmora::bench
