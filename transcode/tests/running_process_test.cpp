/*
 * Tests the text helpers for a child's output first, then real child processes started through one
 * shared launcher. The helpers bound the error text, read key=value progress and shorten errors to
 * a summary. In the process tests an exit callback fills a promise, and the test waits on its
 * future with a time limit before it reads the status, the progress or the error text. The last
 * tests cover a stop that comes before the start and a child that outlives its program's normal
 * cleanup.
 */
#include "transcode/running_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>

#include "testing/process_test_support.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

TEST(ErrorTail, KeepsTheLast4096BytesOnceItPasses8192) {
    std::string tail;
    appendErrorTail(tail, std::string(5000, 'a'));
    EXPECT_EQ(tail.size(), 5000u);
    appendErrorTail(tail, std::string(5000, 'b'));
    EXPECT_EQ(tail.size(), 4096u);
    EXPECT_EQ(tail.find_first_not_of('b'), std::string::npos) << "the last 4096 of the 10000";

    // The limit itself is still allowed: 8192 bytes stay whole, and one more cuts the text to
    // 4096. The gap between the two sizes means that not every append has to cut.
    const std::vector<std::pair<size_t, size_t>> oneChunk{{8192, 8192}, {8193, 4096}};
    for (const auto& [written, kept] : oneChunk) {
        std::string single;
        appendErrorTail(single, std::string(written - 1, 'x') + "z");
        EXPECT_EQ(single.size(), kept) << written;
        EXPECT_EQ(single.back(), 'z');
    }
}

TEST(ProgressLines, KeepTheLatestValuePerKeyAcrossCutReads) {
    std::string buffer;
    std::map<std::string, std::string> progress;
    // A read may end inside a key or a value. The unfinished line waits in the buffer and is
    // joined with the next read, so "fra" and "me=10" become frame=10.
    for (std::string_view read : {"fra", "me=10\nspe", "ed=1.5x\n"}) parseProgressLines(buffer, progress, read);
    EXPECT_EQ(progress, (std::map<std::string, std::string>{{"frame", "10"}, {"speed", "1.5x"}}));
    EXPECT_EQ(buffer, "");

    // Lines split at the first equals sign, so url keeps "a=b". A line without one is ignored, a
    // lone "=" stores an empty key, and a carriage return stays in the value. The last piece has
    // no line end, so it is held back.
    parseProgressLines(buffer, progress, "frame=11\nno equals sign\nurl=a=b\nspeed=2x\r\n=\npartial=1");
    EXPECT_EQ(progress,
              (std::map<std::string, std::string>{{"frame", "11"}, {"speed", "2x\r"}, {"url", "a=b"}, {"", ""}}));
    EXPECT_EQ(buffer, "partial=1");
}

TEST(ErrorSummary, LastSixNonEmptyLines) {
    // Only truly empty lines are skipped; one that holds a space or a carriage return counts. A
    // byte that is not valid UTF-8 becomes the replacement character.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"a\n\nb\n", "a\nb"},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10", "5\n6\n7\n8\n9\n10"},
        {"kept \r\n \nend", "kept \r\n \nend"},
        {"bad \xFF", "bad \uFFFD"},
    };
    for (const auto& [tail, summary] : cases) EXPECT_EQ(summarizeErrorTail(tail), summary) << tail;
}

struct Exit {
    // Holds the exit code, or the signal number when a signal ended the child. The number alone
    // can't tell these apart.
    std::int32_t status;
    bool intentionallyStopped;
};

// The launcher of this suite's children, alive until the tests' process ends.
ChildLauncher runningProcessLauncher;

// Starts `process` and hands back its exit report.
std::future<Exit> start(RunningProcess& process) {
    // The callback shares ownership of the promise, because this function returns long before the
    // child ends.
    auto exit = std::make_shared<std::promise<Exit>>();
    process.startRunningProcess(runningProcessLauncher, [exit](std::int32_t status, bool stopped) {
        exit->set_value({status, stopped});
    });
    return exit->get_future();
}

TEST(RunningProcess, AStopIsReportedAsAStop) {
    auto process = RunningProcess::make("/bin/sleep", {"30"});
    auto exit = start(*process);
    EXPECT_GT(process->processIdentifier(), 0);
    EXPECT_TRUE(process->isRunning());
    // A stopped process doesn't act on most signals until it is continued, but SIGKILL ends it at
    // once, and that is the status expected below.
    EXPECT_TRUE(process->sendSignal(SIGSTOP)) << "paused first, as a transcode does";
    process->stop();
    // An assertion rather than an expectation, since get() would block if the exit were never
    // reported.
    ASSERT_EQ(exit.wait_for(30s), std::future_status::ready);
    const Exit report = exit.get();
    EXPECT_EQ(report.status, SIGKILL);
    EXPECT_TRUE(report.intentionallyStopped);
    EXPECT_FALSE(process->isRunning());
    EXPECT_FALSE(process->sendSignal(SIGCONT)) << "no signal after the end";
}

TEST(RunningProcess, AnExitOnItsOwnKeepsProgressAndTheLastErrorLines) {
    const std::string script =
        "printf 'frame=10\\nspeed=1.5x\\n'; for i in 1 2 3 4 5 6 7 8 9 10; do echo \"line $i\" >&2; done; exit 3";
    auto process = RunningProcess::make("/bin/sh", {"-c", script});
    auto exit = start(*process);
    ASSERT_EQ(exit.wait_for(30s), std::future_status::ready);
    const Exit report = exit.get();
    EXPECT_EQ(report.status, 3);
    EXPECT_FALSE(report.intentionallyStopped);
    // These values are read straight after the exit report, so both outputs must have been read to
    // their end before it is sent.
    EXPECT_EQ(process->errorSummary(), "line 5\nline 6\nline 7\nline 8\nline 9\nline 10");
    EXPECT_EQ(process->progress(), (std::map<std::string, std::string>{{"frame", "10"}, {"speed", "1.5x"}}));
}

TEST(RunningProcess, RunsInItsWorkingDirectory) {
    test_support::TemporaryFolder folder;
    auto process = RunningProcess::make("/bin/sh", {"-c", "pwd >&2"}, folder.path());
    auto exit = start(*process);
    ASSERT_EQ(exit.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(process->errorSummary(), folder.path().string());
}

TEST(RunningProcess, ReleasingItLetsTheChildRunToItsEnd) {
    auto process = RunningProcess::make("/bin/sh", {"-c", "sleep 0.2; echo done >&2; exit 4"});
    auto exit = start(*process);
    // The child is most likely still in its sleep here. Giving up the handle is not a stop: the
    // exit callback still runs, with the child's own code.
    process.reset();
    ASSERT_EQ(exit.wait_for(30s), std::future_status::ready);
    const Exit report = exit.get();
    EXPECT_EQ(report.status, 4);
    EXPECT_FALSE(report.intentionallyStopped);
}

TEST(RunningProcess, ALaunchFailureIsThrownAndNothingRuns) {
    auto process = RunningProcess::make("/nonexistent/ffmpeg", {});
    try {
        process->startRunningProcess(runningProcessLauncher,
                                     [](std::int32_t, bool) { ADD_FAILURE() << "exit reported"; });
        FAIL() << "no failure";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_FALSE(process->isRunning());
}

TEST(RunningProcess, AStopBeforeTheChildStartedEndsItAsItStarts) {
    // The launcher's thread is held in the first start's report, so the second waits behind it.
    std::promise<void> release;
    auto held = RunningProcess::make("/bin/true", {});
    // This form returns before the child exists and reports the start through its first callback.
    // The gate is a shared future, so the callback that holds it can be copied.
    held->startRunningProcess(
        runningProcessLauncher, [gate = release.get_future().share()](pid_t, std::exception_ptr) { gate.wait(); },
        [](std::int32_t, bool) {});

    auto process = RunningProcess::make("/bin/sleep", {"30"});
    std::promise<pid_t> started;
    auto exit = std::make_shared<std::promise<Exit>>();
    process->startRunningProcess(
        runningProcessLauncher, [&started](pid_t pid, std::exception_ptr) { started.set_value(pid); },
        [exit](std::int32_t status, bool stopped) {
            exit->set_value({status, stopped});
        });
    // The order matters: releasing the launcher first could let the child start before the stop is
    // asked for, and the test would then cover an ordinary stop.
    process->stop();
    release.set_value();

    EXPECT_GT(started.get_future().get(), 0) << "it starts, and is told so";
    auto ended = exit->get_future();
    // Five seconds is well short of the 30 the child would sleep, so an end in time can only come
    // from the stop.
    ASSERT_EQ(ended.wait_for(5s), std::future_status::ready) << "and is killed at once";
    const Exit report = ended.get();
    EXPECT_EQ(report.status, SIGKILL);
    EXPECT_TRUE(report.intentionallyStopped);
}

// The child half of the next test: started in a copy of this test program,
// it starts a long child, reports its number and ends without stopping it.
TEST(RunningProcessHelper, DISABLED_StartsASleepAndEnds) {
    // The variable carries the report path and also guards the test: a plain run with disabled
    // tests included skips it.
    const char* report = std::getenv("VELMORA_PID_REPORT");
    if (!report) GTEST_SKIP();
    auto process = RunningProcess::make("/bin/sleep", {"60"});
    process->startRunningProcess(runningProcessLauncher, [](std::int32_t, bool) {});
    test_support::writeText(report, std::to_string(process->processIdentifier()));
    // Leaves without running destructors or exit handlers, so no cleanup in this program can be
    // what ends the child.
    std::_Exit(0);
}

TEST(RunningProcess, TheChildEndsWithTheProgram) {
    test_support::TemporaryFolder folder;
    const auto report = folder.path() / "pid";
    ::setenv("VELMORA_PID_REPORT", report.c_str(), 1);
    auto program = RunningProcess::make("/proc/self/exe",
                                        {"--gtest_also_run_disabled_tests", "--gtest_filter=RunningProcessHelper.*"});
    auto exit = start(*program);
    ::unsetenv("VELMORA_PID_REPORT");
    ASSERT_EQ(exit.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(exit.get().status, 0);
    const std::string pid = test_support::readText(report);
    // Guards the conversion below, which throws on an empty string.
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(test_support::processEnds(static_cast<pid_t>(std::stol(pid))));
}

}  // namespace
}  // namespace velmora
