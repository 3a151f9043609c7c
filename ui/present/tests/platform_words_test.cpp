/*
 * Guards the wording for this desktop in two ways. The first test walks the word table in memory
 * and checks the shown texts; the second reads the sources under ui and app from disk and looks
 * for another desktop's terms outside that table.
 */
#include "ui/present/platform_words.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace velmora::ui {
namespace {

TEST(PlatformWords, EveryRowSaysWhyAndShowsNoOtherDesktopWord) {
    // The word boundaries make a lone "Mac" match but not "Macs", and macOS needs its own
    // alternative for the same reason.
    const std::regex foreign(R"(\bMac\b|Finder|Keychain|macOS|VideoToolbox|\bDock\b|System Settings)");
    for (const auto& word : platformWords()) {
        EXPECT_FALSE(word.why.empty()) << word.key;
        EXPECT_FALSE(std::regex_search(std::string(word.here), foreign)) << word.key << ": " << word.here;
    }
    EXPECT_EQ(platformText("showInFileManager"), "Show in File Manager");
    EXPECT_THROW(platformText("noSuchWord"), std::out_of_range);
}

// The other desktop's words appear only in the table (a client's "Mac" label aside).
TEST(PlatformWords, NoOtherFileOfTheWindowsNamesAnotherDesktop) {
    const std::filesystem::path root = VELMORA_SOURCE_ROOT;
    // Looser than the pattern above: a bare "Mac" passes, so a client's label may stay, while
    // "this Mac" and "Macs" still fail.
    const std::regex foreign(R"(\bthis Mac\b|\bThis Mac\b|Macs\b|Finder|Keychain|macOS|VideoToolbox|\bDock\b|System Settings)");
    const auto table = std::filesystem::path("ui") / "present" / "platform_words.cpp";
    int files = 0;
    for (const auto* folder : {"ui", "app"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const auto relative = std::filesystem::relative(entry.path(), root);
            const auto extension = entry.path().extension();
            // Paths are compared relative to the root, as the table's path is. The tests check
            // looks at the direct parent folder alone, so a file in a subfolder of tests would be
            // scanned.
            if (!entry.is_regular_file() || relative == table || relative.parent_path().filename() == "tests") continue;
            if (extension != ".cpp" && extension != ".h" && extension != ".qml" && extension != ".tsv") continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            std::smatch match;
            // Needs a name of its own: match keeps iterators into this string, and the failure
            // message reads them after the search.
            const std::string content = text.str();
            EXPECT_FALSE(std::regex_search(content, match, foreign)) << relative << ": " << match.str();
            ++files;
        }
    }
    // Without a minimum, a scan that found no matching files would pass.
    EXPECT_GT(files, 10);
}

}  // namespace
}  // namespace velmora::ui
