#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/user_error.h"

namespace velmora {

namespace asio = boost::asio;

// Runs a command-line tool (ffprobe, ffmpeg) once, to its end, and hands back
// its exit status and everything it wrote. For short, bounded runs whose whole
// output the caller wants; the long ffmpeg of a transcode is a RunningProcess.
//
//   ProcessRunner::Output output = co_await ProcessRunner::runTool(
//       tools.ffprobe, {"-hide_banner", "-of", "json", ...}, std::chrono::seconds(30));
//   if (output.status != 0) ... output.stderrText() ...
//
// The child runs exactly `executable` (no shell, no PATH search) with the
// arguments as they are, reads end of file on its standard input, and inherits
// the environment and the current folder. Both outputs are read while it runs,
// so it never blocks on a full pipe.
struct ProcessRunner {
    using Duration = std::chrono::steady_clock::duration;

    struct Output {
        // The exit code, or the number of the signal that ended the child;
        // -1 when the system kept no status.
        std::int32_t status = -1;
        std::string stdoutBytes;
        std::string stderrBytes;

        // The error output as UTF-8, invalid sequences replaced by U+FFFD.
        std::string stderrText() const;

        bool operator==(const Output&) const = default;
    };

    // Why a run gave no Output. what() is the user's sentence:
    //   launch:   "Couldn't run ffprobe: No such file or directory"
    //   timedOut: "ffprobe didn't finish within 30 seconds"
    class Failure : public UserError {
    public:
        enum class Kind { launch, timedOut };

        static Failure launch(std::string toolName, std::error_code reason);
        static Failure timedOut(std::string toolName, Duration limit);

        Kind kind() const { return kind_; }
        const std::string& toolName() const { return toolName_; }
        // The system's reason for a launch failure; empty for a time-out.
        std::error_code reason() const { return reason_; }

    private:
        Failure(Kind kind, std::string toolName, std::error_code reason, const std::string& sentence);

        Kind kind_;
        std::string toolName_;
        std::error_code reason_;
    };

    // Completes when the child has exited and both of its outputs reached end
    // of file. A non-zero status is returned, not thrown. Throws Failure when
    // the tool can't start, or when `timeout` passes first (the child is then
    // killed). Cancelling the awaiting operation (its cancellation slot, or
    // destroying the coroutine) kills the child too.
    static asio::awaitable<Output> runTool(std::filesystem::path executable, std::vector<std::string> arguments,
                                           std::optional<Duration> timeout = std::nullopt);
};

}  // namespace velmora
