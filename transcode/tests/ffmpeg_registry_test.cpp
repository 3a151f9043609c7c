/*
 * Checks the text file that records ffmpeg process numbers: how it is parsed, how numbers enter
 * and leave it, and which recorded processes the reaper kills. The tests share one file at
 * ffmpegRegistryPath(), so the fixture removes it before each of them. The reaping test starts
 * real processes, registers their numbers and then reads their fate from exit callbacks.
 */
#include "transcode/ffmpeg_registry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>

#include "base/atomic_file.h"
#include "testing/process_test_support.h"
#include "transcode/running_process.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class FFmpegRegistry : public ::testing::Test {
protected:
    void SetUp() override { fs::remove(ffmpegRegistryPath()); }
    // "<missing>" keeps an absent file apart from an empty one, which reads as "".
    static std::string contents() { return readFile(ffmpegRegistryPath()).value_or("<missing>"); }
};

TEST_F(FFmpegRegistry, ParsesOnlyDecimalNumbers) {
    // A sign is accepted, but a space on either side, a second sign or a trailing letter rejects
    // the whole line; 99999999999 exceeds the 32-bit maximum of 2147483647.
    const std::vector<std::pair<std::string, std::set<std::int32_t>>> cases{
        {"", {}},
        {"123\n\nabc\n456", {123, 456}},
        {"7\n7\n+8\n-9\n", {7, 8, -9}},
        {" 5\n5 \n0x10\n+-3\n99999999999\n12a", {}},
    };
    for (const auto& [text, pids] : cases) EXPECT_EQ(parseFFmpegRegistry(text), pids) << text;
}

TEST_F(FFmpegRegistry, RegistersEachNumberOnce) {
    registerFFmpegPID(42);
    registerFFmpegPID(42);
    registerFFmpegPID(7);
    // The file is in ascending order without a final newline, although 42 came first.
    EXPECT_EQ(contents(), "7\n42");
    unregisterFFmpegPID(1000);
    EXPECT_EQ(contents(), "7\n42");
    unregisterFFmpegPID(7);
    unregisterFFmpegPID(42);
    EXPECT_EQ(contents(), "");
}

TEST_F(FFmpegRegistry, UnreadableTextIsAnEmptyRegistry) {
    test_support::writeText(ffmpegRegistryPath(), "garbage\n\xFF\xFE");
    registerFFmpegPID(5);
    EXPECT_EQ(contents(), "5");
}

struct Started {
    std::shared_ptr<RunningProcess> process;
    std::future<std::int32_t> exitStatus;
};

ChildLauncher registryLauncher;

Started startCopy(const fs::path& program, const fs::path& copy) {
    fs::create_directories(copy.parent_path());
    fs::copy_file(program, copy);
    auto process = RunningProcess::make(copy, {"30"});
    // Shared with the exit callback, which outlives this function.
    auto status = std::make_shared<std::promise<std::int32_t>>();
    process->startRunningProcess(registryLauncher, [status](std::int32_t exit, bool) { status->set_value(exit); });
    // Wait until the copy runs, not the program that forked it.
    const std::string exe = "/proc/" + std::to_string(process->processIdentifier()) + "/exe";
    // With an error code, a link that can't be read gives an empty name and another attempt
    // instead of an exception.
    std::error_code error;
    for (int attempt = 0; attempt < 500 && fs::read_symlink(exe, error).filename() != copy.filename(); ++attempt) {
        std::this_thread::sleep_for(10ms);
    }
    return {process, status->get_future()};
}

TEST_F(FFmpegRegistry, ReapKillsOnlyProcessesStillNamedFFmpeg) {
    test_support::TemporaryFolder folder;
    // A script's executable is its interpreter, so these are copies of a real binary.
    Started ffmpeg = startCopy("/bin/sleep", folder.path() / "ffmpeg");
    Started upgraded = startCopy("/bin/sleep", folder.path() / "old" / "ffmpeg");
    // Linux now reports this executable's path with " (deleted)" at its end, so comparing the
    // plain file name would miss it.
    fs::remove(folder.path() / "old" / "ffmpeg");
    Started other = startCopy("/bin/sleep", folder.path() / "sleepy");

    auto gone = RunningProcess::make("/bin/true", {});
    std::promise<void> goneExited;
    gone->startRunningProcess(registryLauncher, [&](std::int32_t, bool) { goneExited.set_value(); });
    // Once the exit is reported, the registry gets a number whose process has ended.
    goneExited.get_future().wait();

    for (const auto& started : {ffmpeg.process, upgraded.process, other.process, gone}) {
        registerFFmpegPID(started->processIdentifier());
    }
    reapStaleFFmpeg();

    ASSERT_EQ(ffmpeg.exitStatus.wait_for(30s), std::future_status::ready);
    // For a killed process the status is the signal's number.
    EXPECT_EQ(ffmpeg.exitStatus.get(), SIGKILL);
    ASSERT_EQ(upgraded.exitStatus.wait_for(30s), std::future_status::ready) << "an ffmpeg whose file was replaced";
    EXPECT_EQ(upgraded.exitStatus.get(), SIGKILL);
    EXPECT_EQ(other.exitStatus.wait_for(200ms), std::future_status::timeout);
    EXPECT_TRUE(other.process->isRunning());
    EXPECT_EQ(contents(), "");

    other.process->stop();
    EXPECT_EQ(other.exitStatus.wait_for(30s), std::future_status::ready);
}

}  // namespace
}  // namespace velmora
