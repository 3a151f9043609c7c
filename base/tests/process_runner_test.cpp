/*
 * Runs real shell scripts through ProcessRunner::runTool and checks the exit status, both output
 * streams and the ways a run can fail. Simple cases go through runShell, which blocks until the
 * coroutine ends; the concurrency and cancellation tests spawn the coroutine themselves. When a
 * run ends by time-out or cancellation it throws and yields no output, so those scripts write a
 * process id to a file, which readPid collects to check on the process afterwards.
 */
#include "base/process_runner.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>

#include <csignal>
#include <future>

#include "base/child_process.h"
#include "base/utf8_text.h"
#include "testing/process_test_support.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test_support::runAwaitable;

const std::filesystem::path shell = "/bin/sh";

// `sh -c SCRIPT sh ARGUMENTS...`: the script sees ARGUMENTS as "$@".
std::vector<std::string> shellArguments(const std::string& script, std::vector<std::string> arguments = {}) {
    // With -c, the shell takes the word after the script as $0. The extra "sh" fills that place;
    // without it the first argument would be lost from "$@".
    std::vector<std::string> all{"-c", script, "sh"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

ProcessRunner::Output runShell(const std::string& script, std::vector<std::string> arguments = {}) {
    // The limit of 60 seconds turns a hanging script into a failure instead of a stuck test run.
    return runAwaitable(ProcessRunner::runTool(shell, shellArguments(script, std::move(arguments)), 60s));
}

TEST(ProcessRunner, RunsToolsToTheirEnd) {
    // The zero bytes from head are turned into whichever letter is appended to this string, so "e
    // >&2" gives 1048576 letters e on standard error.
    const std::string megabyteOf = "head -c 1048576 /dev/zero | tr '\\0' ";
    struct Case {
        std::string name;
        std::string script;
        std::vector<std::string> arguments;
        ProcessRunner::Output expected;
    };
    // Each expected value is the status, then standard output, then standard error. In the last
    // row the shell kills itself, and the status is the bare signal number, not the 128 plus
    // signal that a shell would report for its child.
    const std::vector<Case> cases{
        {"non-zero status is returned", "echo oops >&2; exit 1", {}, {1, "", "oops\n"}},
        // Error output first: a runner that drained one pipe at a time would block here.
        {"a megabyte on each pipe",
         megabyteOf + "e >&2; " + megabyteOf + "o",
         {},
         {0, std::string(1 << 20, 'o'), std::string(1 << 20, 'e')}},
        {"arguments arrive unchanged",
         "for a in \"$@\"; do printf '[%s]' \"$a\"; done",
         {"a b", "\"q\" 'x'", "$HOME", "", "*", ";ls"},
         {0, "[a b][\"q\" 'x'][$HOME][][*][;ls]", ""}},
        {"standard input is at its end", "if read line; then echo got; else echo eof; fi", {}, {0, "eof\n", ""}},
        {"killed by a signal", "kill -KILL $$", {}, {SIGKILL, "", ""}},
    };
    for (const auto& test : cases) EXPECT_EQ(runShell(test.script, test.arguments), test.expected) << test.name;
}

TEST(ProcessRunner, PassesNoDescriptorBeyondTheStandardThree) {
    // Even a descriptor that someone opened without close-on-exec stays here.
    UniqueFd careless(::open("/dev/null", O_RDONLY));
    // A number below 3 would make this one of the standard descriptors, and the test would prove
    // nothing.
    ASSERT_GE(careless.get(), 3);
    // ls lists its own descriptors: the three and the one it reads the list through. Listing
    // the shell's instead raced with the shell closing its ends of the pipe to `tr`.
    const auto output = runShell("exec ls /proc/self/fd");
    // If the extra descriptor leaked as 3, ls would have to read the list through 4, and a fifth
    // line would appear.
    EXPECT_EQ(output.stdoutBytes, "0\n1\n2\n3\n");
    EXPECT_EQ(output.stderrBytes, "");
}

TEST(ProcessRunner, MissingExecutableIsALaunchFailure) {
    try {
        runAwaitable(ProcessRunner::runTool("/nonexistent/folder/ffprobe", {"-version"}));
        FAIL() << "no failure";
    } catch (const ProcessRunner::Failure& failure) {
        EXPECT_EQ(failure.kind(), ProcessRunner::Failure::Kind::launch);
        // The tool's name is the last part of its path, and the message uses the same short form.
        EXPECT_EQ(failure.toolName(), "ffprobe");
        EXPECT_EQ(std::string(failure.what()), "Couldn't run ffprobe: No such file or directory");
    }
}

TEST(ProcessRunner, ConcurrentRunsNeverWaitOnEachOthersPipes) {
    // Sixteen runs share four threads, so runs must make progress without holding a thread each.
    // If a child inherited the write end of another run's pipe, that run would see no end of file
    // until the foreign child exited too.
    asio::thread_pool pool(4);
    std::vector<std::future<ProcessRunner::Output>> runs;
    for (int index = 0; index < 16; ++index) {
        // Each script writes 256 KiB to both streams, more than a Linux pipe holds by default, and
        // exits with its index so that a result can be matched to its run.
        const std::string script =
            "head -c 262144 /dev/zero | tr '\\0' e >&2; head -c 262144 /dev/zero | tr '\\0' o; exit " +
            std::to_string(index);
        runs.push_back(
            asio::co_spawn(pool, ProcessRunner::runTool(shell, shellArguments(script), 60s), asio::use_future));
    }
    for (int index = 0; index < 16; ++index) {
        // The wait is longer than the 60 seconds allowed to a run. It is an assertion because
        // get() on an unfinished future would block.
        ASSERT_EQ(runs[index].wait_for(120s), std::future_status::ready) << index;
        const auto output = runs[index].get();
        EXPECT_EQ(output.status, index);
        EXPECT_EQ(output.stdoutBytes, std::string(262144, 'o'));
        EXPECT_EQ(output.stderrBytes, std::string(262144, 'e'));
    }
    pool.join();
}

// Polls up to 1000 times at 10 ms, about ten seconds, because the script may not have written its
// id yet. If the file is still empty after that, std::stol throws and the test fails. The newline
// after the number is ignored.
pid_t readPid(const std::filesystem::path& file) {
    for (int attempt = 0; attempt < 1000 && test_support::readText(file).empty(); ++attempt)
        std::this_thread::sleep_for(10ms);
    return static_cast<pid_t>(std::stol(test_support::readText(file)));
}

TEST(ProcessRunner, TimeOutKillsTheToolAndFails) {
    test_support::TemporaryFolder folder;
    const auto pidFile = folder.path() / "pid";
    try {
        // exec lets sleep take over the shell's process id, so the id in the file belongs to the
        // very process that the time-out must kill.
        runAwaitable(
            ProcessRunner::runTool(shell, shellArguments("echo $$ > \"$1\"; exec sleep 30", {pidFile}), 300ms));
        FAIL() << "no time-out";
    } catch (const ProcessRunner::Failure& failure) {
        EXPECT_EQ(failure.kind(), ProcessRunner::Failure::Kind::timedOut);
        EXPECT_EQ(std::string(failure.what()), "sh didn't finish within 0.3 seconds");
    }
    EXPECT_TRUE(test_support::processEnds(readPid(pidFile)));
}

TEST(ProcessRunner, TimeOutEndsTheRunEvenWhenAGrandchildHoldsThePipes) {
    test_support::TemporaryFolder folder;
    const auto pidFile = folder.path() / "pid";
    // Here sleep is a child of the shell and inherits its output pipes. Killing the shell alone
    // leaves them open for up to 30 seconds, so a runner that waited for end of file would not
    // throw in time.
    EXPECT_THROW(runAwaitable(ProcessRunner::runTool(
                     shell, shellArguments("sleep 30 & echo $! > \"$1\"; wait", {pidFile}), 300ms)),
                 ProcessRunner::Failure);
    // The test kills the sleeper itself, so that none is left behind after the test.
    const pid_t grandchild = readPid(pidFile);
    ::kill(grandchild, SIGKILL);
}

TEST(ProcessRunner, CancellingTheRunKillsTheTool) {
    test_support::TemporaryFolder folder;
    const auto pidFile = folder.path() / "pid";
    // One context drives both the run and the timer. context.run() returns once both have
    // finished, so run.get() below doesn't wait.
    asio::io_context context;
    asio::cancellation_signal cancel;
    auto run = asio::co_spawn(
        context, ProcessRunner::runTool(shell, shellArguments("echo $$ > \"$1\"; exec sleep 30", {pidFile})),
        asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
    asio::steady_timer later(context, 300ms);
    // Emitting from a handler on this context keeps the signal on the same thread as the
    // coroutine, as a cancellation signal isn't thread-safe.
    later.async_wait([&](boost::system::error_code) { cancel.emit(asio::cancellation_type::terminal); });
    context.run();
    // Cancellation reaches the caller as a system_error, whereas the time-out tests expect
    // ProcessRunner::Failure.
    EXPECT_THROW(run.get(), boost::system::system_error);
    EXPECT_TRUE(test_support::processEnds(readPid(pidFile)));
}

TEST(RepairedUTF8, ReplacesInvalidSequencesOnly) {
    // The literal with \xFF is split because the hex escape would otherwise take in the b that
    // follows. A lead byte cut off at the end becomes one replacement character, and the explicit
    // length of 8 keeps the zero byte, which is valid and must survive.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain", "plain"},
        {"a\xFF"
         "b",
         "a\uFFFDb"},
        {"caf\xC3\xA9", "caf\u00E9"},
        {"cut \xC3", "cut \uFFFD"},
        {std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(repairedUTF8(bytes), text);
    EXPECT_EQ((ProcessRunner::Output{1, "", "bad \xFE"}.stderrText()), "bad \uFFFD");
}

}  // namespace
}  // namespace velmora
