#pragma once

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "testing/files.h"
#include "testing/run_awaitable.h"
#include "testing/temporary_folder.h"

namespace velmora::test_support {

// Waits up to `limit` for process `pid` to end; a zombie has ended.
inline bool processEnds(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    for (;;) {
        std::ifstream stream(status);
        std::string line;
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
