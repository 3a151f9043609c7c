/*
 * Runs one tool to its end inside a coroutine. `runTool` spawns the child, wraps its two pipes and
 * a copy of its pidfd for the current executor, and passes them to `collect`, which awaits both
 * `readToEnd` calls and `waitForExit` side by side. With a time limit, `collect` runs against a
 * timer. The `ChildProcess` lives in the frame of `runTool` and the helpers only borrow a pointer
 * to it, so they must be done before that frame goes.
 */
#include "base/process_runner.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>

#include <array>
#include <cstdio>
#include <tuple>

#include "base/child_process.h"
#include "base/unique_fd.h"
#include "base/utf8_text.h"

namespace velmora {
namespace {

using asio::posix::stream_descriptor;
using namespace asio::experimental::awaitable_operators;

asio::awaitable<std::string> readToEnd(stream_descriptor pipe) {
    std::string bytes;
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        // `as_tuple` returns the error as a value, so end of file, the normal way out, needs no
        // exception. Other errors, cancellation among them, are thrown below.
        auto [error, count] = co_await pipe.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
        bytes.append(chunk.data(), count);
        if (error == asio::error::eof) co_return bytes;
        if (error) throw boost::system::system_error(error);
    }
}

asio::awaitable<std::int32_t> waitForExit(stream_descriptor exitWatch, ChildProcess* child) {
    for (;;) {
        // Reaping is tried before waiting, since the child may have exited already. A pidfd turns
        // readable when its process ends; the loop then reaps again and takes the status.
        if (auto status = child->reap()) co_return *status;
        co_await exitWatch.async_wait(stream_descriptor::wait_read, asio::use_awaitable);
    }
}

// A cancellation ends all three waits at once, each with its own error,
// grouped pairwise; report the first one.
[[noreturn]] void rethrowFirst(std::exception_ptr failure) {
    // Each round opens one level of grouping. An exception that is not a group passes the handler
    // and leaves the function, which is how the loop ends. For ((stdout, stderr), exit) that can
    // take two rounds of unwrapping before the single error escapes.
    for (;;) {
        std::exception_ptr inner;
        try {
            std::rethrow_exception(failure);
        } catch (const asio::multiple_exceptions& nested) {
            inner = nested.first_exception();
        }
        failure = inner;
    }
}

asio::awaitable<ProcessRunner::Output> collect(stream_descriptor out, stream_descriptor err,
                                               stream_descriptor exitWatch, ChildProcess* child) {
    std::exception_ptr failure;
    try {
        // `&&` joins the three results into one tuple in the order written. If one wait fails, the
        // others are cancelled.
        auto [stdoutBytes, stderrBytes, status] = co_await (readToEnd(std::move(out)) && readToEnd(std::move(err)) &&
                                                            waitForExit(std::move(exitWatch), child));
        co_return ProcessRunner::Output{status, std::move(stdoutBytes), std::move(stderrBytes)};
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowFirst(failure);
}

// 1000 ms gives "1 second", 30000 ms "30 seconds" and 1500 ms "1.5 seconds".
std::string describeLimit(ProcessRunner::Duration limit) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
    char text[64];
    if (milliseconds == 1000) return "1 second";
    if (milliseconds % 1000 == 0) {
        std::snprintf(text, sizeof text, "%lld seconds", static_cast<long long>(milliseconds / 1000));
    } else {
        std::snprintf(text, sizeof text, "%.1f seconds", static_cast<double>(milliseconds) / 1000.0);
    }
    return text;
}

}  // namespace

std::string ProcessRunner::Output::stderrText() const { return repairedUTF8(stderrBytes); }

ProcessRunner::Failure::Failure(Kind kind, std::string toolName, std::error_code reason, const std::string& sentence)
    : UserError(sentence), kind_(kind), toolName_(std::move(toolName)), reason_(reason) {}

ProcessRunner::Failure ProcessRunner::Failure::launch(std::string toolName, std::error_code reason) {
    // The sentence is built first, because the next line moves `toolName` away.
    std::string sentence = "Couldn't run " + toolName + ": " + reason.message();
    return Failure(Kind::launch, std::move(toolName), reason, sentence);
}

ProcessRunner::Failure ProcessRunner::Failure::timedOut(std::string toolName, Duration limit) {
    std::string sentence = toolName + " didn't finish within " + describeLimit(limit);
    return Failure(Kind::timedOut, std::move(toolName), {}, sentence);
}

asio::awaitable<ProcessRunner::Output> ProcessRunner::runTool(std::filesystem::path executable,
                                                              std::vector<std::string> arguments,
                                                              std::optional<Duration> timeout) {
    const std::string toolName = executable.filename().string();
    auto executor = co_await asio::this_coro::executor;

    std::optional<ChildProcess> child;
    try {
        // Only the spawn stands inside the `try`, so a system error from the later steps is not
        // told as a launch failure. `toolName` was taken beforehand for use in either failure.
        child.emplace(ChildProcess::spawn({executable, std::move(arguments), std::nullopt, false}));
    } catch (const std::system_error& error) {
        throw Failure::launch(toolName, error.code());
    }
    // The child keeps its own pidfd to reap with; the reactor watches a copy.
    const int exitWatchFd = ::fcntl(child->pidDescriptor(), F_DUPFD_CLOEXEC, 3);
    if (exitWatchFd < 0) throwErrno(errno, "dup pidfd");
    // Each stream_descriptor owns its descriptor and closes it. That is why the pipes are handed
    // over with `release()`: otherwise two owners would close the same number.
    stream_descriptor exitWatch(executor, exitWatchFd);
    stream_descriptor out(executor, child->takeStdout().release());
    stream_descriptor err(executor, child->takeStderr().release());

    // Leaving early by any path (failure, time-out, cancellation) destroys
    // `child`, which kills the tool.
    if (!timeout) co_return co_await collect(std::move(out), std::move(err), std::move(exitWatch), &*child);

    asio::steady_timer deadline(executor, *timeout);
    // `||` gives a variant: index 0 holds the output, index 1 means the timer ran out. It resumes
    // only once both sides have ended, the cancelled one included, so `collect` no longer uses
    // `child` when the frame is left.
    auto finished = co_await (collect(std::move(out), std::move(err), std::move(exitWatch), &*child) ||
                              deadline.async_wait(asio::use_awaitable));
    if (finished.index() == 1) throw Failure::timedOut(toolName, *timeout);
    co_return std::get<0>(std::move(finished));
}

}  // namespace velmora
