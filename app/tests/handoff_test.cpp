/*
 * Checks the text form in which one start of the program passes its arguments on, and the folder
 * prepared for that handoff. The message tests run encodeHandoff and decodeHandoff against each
 * other, or feed decodeHandoff raw text to reach its limits. The folder test works on real paths
 * inside a temporary folder.
 */
#include "app/handoff.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temporary_folder.h"

namespace velmora {
namespace {

using Texts = std::vector<std::string>;

// The backslash row guards against mix-ups: a backslash followed by the letter n must not come
// back as a line break, which the row before it does contain.
TEST(Handoff, ArgumentsComeBackAsTheyWereGiven) {
    const struct {
        Texts arguments;
        const char* message;
    } cases[] = {
        {{}, "no arguments: show the window"},
        {{"/home/ann/a video.mkv"}, "a path with a space"},
        {{"line one\nline two"}, "a line break inside an argument"},
        {{"C:\\new\\name", "\\n", "\\"}, "backslashes, one before an n, one alone"},
        {{"", "velmora-companion://play?url=a%0Ab"}, "an empty argument keeps its place"},
        {{"/tmp/ünïcode ✓.mp4", "file:///tmp/b.mp4", "https://example.org/a.m3u8"}, "UTF-8 and three kinds, in order"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(decodeHandoff(encodeHandoff(row.arguments)), row.arguments) << row.message;
    }
}

TEST(Handoff, AMessageOverTheLimitsIsDroppedWhole) {
    const auto lines = [](std::size_t count) { return Texts(count, "/tmp/x.mkv"); };
    EXPECT_EQ(decodeHandoff(encodeHandoff(lines(64)))->size(), 64u) << "64 lines are taken";
    EXPECT_EQ(decodeHandoff(encodeHandoff(lines(65))), std::nullopt) << "65 lines are one too many";
    // Raw text bypasses the encoder, so this shows that lines are counted even when they hold
    // nothing.
    EXPECT_EQ(decodeHandoff(std::string(65, '\n')), std::nullopt) << "65 empty lines count as lines";

    // One byte is kept free for the line break: 65535 letters plus the break make exactly 65536
    // bytes, and the extra letter below makes 65537.
    const std::string atLimit(handoffMaxBytes - 1, 'a');
    EXPECT_EQ(decodeHandoff(atLimit + "\n"), Texts{atLimit}) << "64 KiB with its line break are taken";
    EXPECT_EQ(decodeHandoff(atLimit + "a\n"), std::nullopt) << "one byte more is dropped";
}

TEST(Handoff, TheFolderIsTheUsersOwnWithMode0700) {
    test_support::TemporaryFolder home;
    const auto mode = [](const std::filesystem::path& path) {
        // lstat reports on the path itself and doesn't follow a link.
        struct stat status {};
        ::lstat(path.c_str(), &status);
        return status.st_mode & 0777;
    };

    const auto made = home.path() / "made";
    // An empty result means the folder is ready; a value means it was refused.
    EXPECT_EQ(prepareHandoffFolder(made), std::nullopt);
    EXPECT_EQ(mode(made), 0700u) << "a new folder";

    const auto loose = home.path() / "loose";
    std::filesystem::create_directory(loose);
    ::chmod(loose.c_str(), 0755);
    EXPECT_EQ(prepareHandoffFolder(loose), std::nullopt);
    EXPECT_EQ(mode(loose), 0700u) << "a folder left open to others is closed";

    const auto link = home.path() / "link";
    // The link leads to a folder that has just passed, so only the link itself can be the reason
    // for refusal.
    std::filesystem::create_directory_symlink(made, link);
    EXPECT_NE(prepareHandoffFolder(link), std::nullopt) << "a link planted in its place is refused";

    const auto file = home.write("file");
    EXPECT_NE(prepareHandoffFolder(file), std::nullopt) << "a file in its place is refused";
}

}  // namespace
}  // namespace velmora
