#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "media/actor.h"

#include "testing/temporary_folder.h"

namespace velmora::test_support {

// Runs `operation` on `io` until it ends and returns its value (or rethrows).
template <typename T>
T runAwaitable(asio::io_context& io, asio::awaitable<T> operation) {
    auto future = asio::co_spawn(io, std::move(operation), asio::use_future);
    io.restart();
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (io.run_one_for(std::chrono::seconds(10)) == 0 && io.stopped()) io.restart();
    }
    return future.get();
}

}  // namespace velmora::test_support
