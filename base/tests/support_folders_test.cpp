/*
 * Measures a folder built in the system's temporary directory as it goes from missing to empty to
 * filled, then adds a symbolic link that must leave the total alone.
 */
#include "base/support_folders.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(DirectorySize, CountsRegularFilesOnDiskIncludingHiddenOnes) {
    // The process id keeps test runs going on at the same time out of one another's folder.
    const fs::path root = fs::temp_directory_path() / ("dirsize-" + std::to_string(::getpid()));
    fs::remove_all(root);
    EXPECT_EQ(directorySize(root), 0) << "a missing folder";
    fs::create_directories(root / "sub");
    EXPECT_EQ(directorySize(root), 0) << "an empty folder";
    std::ofstream(root / "sub" / ".hidden") << std::string(10000, 'x');
    const std::int64_t hidden = directorySize(root);
    // A lower bound, because space on disk may be counted in whole blocks and exceed the 10000
    // bytes written.
    EXPECT_GE(hidden, 10000);
    const fs::path outside = fs::temp_directory_path() / ("dirsize-big-" + std::to_string(::getpid()));
    std::ofstream(outside) << std::string(1 << 20, 'y');
    // The target holds 1 MiB, so following the link would change the total plainly.
    fs::create_symlink(outside, root / "link");
    EXPECT_EQ(directorySize(root), hidden) << "a link adds nothing";
    fs::remove(outside);
    fs::remove_all(root);
}

}  // namespace
}  // namespace velmora
