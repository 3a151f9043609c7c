/*
 * Gives tests blocking helpers for files, shell scripts, coroutines and child processes.
 * writeScript builds on writeText and then sets the mode bits, so the script can be run by its
 * path. The helpers share no state, and the two that wait hold the calling thread until they have
 * an answer.
 */
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "testing/temporary_folder.h"

namespace velmora::test_support {

inline void writeText(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, closed at the end of this statement. writeScript relies on that,
    // since Linux refuses to execute a file still open for writing.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// An executable /bin/sh script.
inline std::filesystem::path writeScript(const std::filesystem::path& file, std::string_view body) {
    writeText(file, "#!/bin/sh\n" + std::string(body) + "\n");
    ::chmod(file.c_str(), 0755);
    return file;
}

inline std::string readText(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Runs one operation on its own event loop to its end.
template <typename T>
T runAwaitable(boost::asio::awaitable<T> operation) {
    boost::asio::io_context context;
    auto result = boost::asio::co_spawn(context, std::move(operation), boost::asio::use_future);
    // Must come before get(): this thread drives the coroutine, so waiting on the future first
    // would never end.
    context.run();
    return result.get();
}

// Waits up to `limit` for process `pid` to end; a zombie has ended.
inline bool processEnds(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    for (;;) {
        std::ifstream stream(status);
        std::string line;
        // Starts false each round, so a status file that can't be opened, as after the process is
        // reaped, counts as ended.
        bool alive = false;
        while (std::getline(stream, line)) {
            if (line.starts_with("State:")) alive = line.find('Z') == std::string::npos;
        }
        if (!alive) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace velmora::test_support
