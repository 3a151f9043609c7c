/*
 * Runs the thumbnailer against a shell script that plays ffmpeg, so the tests can count runs and
 * read the exact command line. The fixture puts script, log, videos and picture cache in one
 * temporary folder and drives the coroutines on its own io_context. A picture is looked up by a
 * stem derived from the video; an existing one is returned, and otherwise ffmpeg runs once, even
 * for several simultaneous requests. The last test checks the seek position by itself, without
 * ffmpeg.
 */
#include "transcode/thumbnailer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "testing/files.h"
#include "testing/run_awaitable.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test_support::runAwaitable;

// An ffmpeg that logs each run's arguments, takes a moment, writes its last
// argument and exits with the status in the file "status" (0 without one).
class ThumbnailerTest : public ::testing::Test {
protected:
    ThumbnailerTest() {
        const auto runs = folder.path() / "runs.log";
        const auto status = folder.path() / "status";
        // The sleep keeps a run going long enough for a second request to arrive during it. The
        // empty for loop leaves the final argument, the output path, in "last". The picture is
        // written before the status is looked at, so even a failing run leaves a file behind.
        test_support::writeScript(folder.path() / "bin/ffmpeg",
                                  "echo \"$*\" >> '" + runs.string() + "'\nsleep 0.3\n" +
                                      "for last; do :; done\nprintf jpeg > \"$last\"\n" + "[ -f '" + status.string() +
                                      "' ] && exit \"$(cat '" + status.string() + "')\"\nexit 0");
        tools.ffmpeg = folder.path() / "bin/ffmpeg";
        tools.ffprobe = folder.path() / "bin/ffprobe";
        video = folder.write("videos/Film.mkv", std::string(3000, 'f'));
    }

    std::optional<fs::path> thumbnail(const fs::path& file, std::optional<double> duration = 300) {
        return runAwaitable(io, thumbnailer.thumbnail(file, duration, tools));
    }

    std::vector<std::string> runs() const { return test_support::readLines(folder.path() / "runs.log"); }

    // The order matters: members are built from top to bottom, and the thumbnailer needs both the
    // executor of io and the path of folder.
    asio::io_context io;
    test_support::TemporaryFolder folder;
    Thumbnailer thumbnailer{io.get_executor(), folder.path() / "cache/Thumbnails"};
    FFmpegTools tools;
    fs::path video;
};

TEST_F(ThumbnailerTest, MakesThePictureOnceAndKeepsIt) {
    EXPECT_TRUE(fs::is_directory(folder.path() / "cache/Thumbnails"));
    const auto first = thumbnail(video);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parent_path(), folder.path() / "cache/Thumbnails");
    EXPECT_EQ(first->filename().string(), thumbnailStem(video) + ".jpg");
    EXPECT_EQ(thumbnailStem(video).size(), 24u);
    EXPECT_EQ(thumbnailStem(video).find_first_not_of("0123456789abcdef"), std::string::npos);
    ASSERT_EQ(runs().size(), 1u);
    // The seek is a tenth of the default 300 s, hence 30.00.
    EXPECT_EQ(runs()[0], "-hide_banner -loglevel error -nostdin -ss 30.00 -protocol_whitelist file -i " +
                             video.string() + " -frames:v 1 -vf scale=640:-2 -q:v 4 -y " + first->string());

    EXPECT_EQ(thumbnail(video), first);
    EXPECT_EQ(runs().size(), 1u) << "an existing picture was made again";
}

TEST_F(ThumbnailerTest, RequestsForOnePictureShareOneRun) {
    const auto other = folder.write("videos/Other.mkv", "o");
    auto start = [&](const fs::path& file) {
        // Spawning only queues the coroutine. Nothing proceeds until the loop below runs io, so
        // all three requests are pending together.
        return asio::co_spawn(io, thumbnailer.thumbnail(file, 10.0, tools), asio::use_future);
    };
    auto a = start(video);
    auto b = start(video);
    auto c = start(other);
    auto done = [](auto& future) { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    // No other thread serves io, so calling get() at once would block forever. The loop turns
    // until all three are ready, at most 1000 times 100 ms.
    for (int turns = 0; turns < 1000 && !(done(a) && done(b) && done(c)); ++turns)
        io.run_one_for(std::chrono::milliseconds(100));
    const auto first = a.get();
    ASSERT_TRUE(first);
    EXPECT_EQ(b.get(), first);
    EXPECT_NE(c.get(), first);
    EXPECT_EQ(runs().size(), 2u);
}

TEST_F(ThumbnailerTest, AChangedVideoGetsANewPicture) {
    const auto first = thumbnail(video);
    // The size falls from 3000 bytes to 7, so the change shows even if both writes get the same
    // timestamp.
    test_support::writeText(video, "shorter");
    const auto second = thumbnail(video);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::exists(*first)) << "old pictures are never deleted";
    EXPECT_EQ(runs().size(), 2u);
}

TEST_F(ThumbnailerTest, AFailedRunGivesNothingAndLeavesNothing) {
    test_support::writeText(folder.path() / "status", "1");
    EXPECT_EQ(thumbnail(video), std::nullopt);
    // The script wrote its output before exiting with 1, so an empty folder shows that the
    // thumbnailer removed it.
    EXPECT_TRUE(fs::is_empty(folder.path() / "cache/Thumbnails"));
    fs::remove(folder.path() / "status");
    EXPECT_TRUE(thumbnail(video)) << "a failure is not remembered";

    tools.ffmpeg = folder.path() / "bin/missing";
    // A new video is needed here, because the picture of the first one now exists and would be
    // returned without starting ffmpeg.
    EXPECT_EQ(thumbnail(folder.write("videos/Third.mkv", "t")), std::nullopt);
}

TEST(ThumbnailSeek, IsATenthOfTheDurationUpToNinetySeconds) {
    // A tenth of 2000 is 200, which is capped at 90; 12.345 gives 1.2345, printed as 1.23.
    // Unknown, negative and zero durations start at 0.
    const std::vector<std::pair<std::optional<double>, std::string>> cases{
        {2000.0, "90.00"}, {300.0, "30.00"}, {12.345, "1.23"}, {std::nullopt, "0.00"}, {-5.0, "0.00"}, {0.0, "0.00"}};
    for (const auto& [duration, seek] : cases) EXPECT_EQ(thumbnailSeekText(duration), seek) << duration.value_or(-1);
}

}  // namespace
}  // namespace velmora
