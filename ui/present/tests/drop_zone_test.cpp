/*
 * Checks the drop zone's texts and the way dropped data becomes something to play.
 * `uriListEntries` splits a URI list into entries, and `firstPlayableDrop` picks one from a list
 * of such texts. The two are tested separately, each with its own input.
 */
#include "ui/present/drop_zone.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

TEST(DropZone, HeadlineAndButtonsFollowTheChosenTVAndCompactness) {
    struct Row {
        DropZoneState state;
        DropZoneTexts expected;
    };
    // A chosen Apple TV puts its name in the headline; compactness shortens the buttons and says
    // "another". The final flag is false only in the row without an Apple TV.
    const Row rows[] = {
        {{.chosenTV = std::nullopt, .anyTV = false, .compact = false},
         {"Drop a video here", "Choose a Video\u2026", "Play a Link\u2026", false}},
        {{.chosenTV = std::nullopt, .anyTV = true, .compact = false},
         {"Pick an Apple TV, then drop a video", "Choose a Video\u2026", "Play a Link\u2026", true}},
        {{.chosenTV = "Den", .anyTV = true, .compact = false},
         {"Drop a video to play it on Den", "Choose a Video\u2026", "Play a Link\u2026", true}},
        {{.chosenTV = "Den", .anyTV = true, .compact = true},
         {"Drop another video to play it on Den", "Choose\u2026", "Link\u2026", true}},
    };
    for (const auto& row : rows) EXPECT_EQ(dropZoneTexts(row.state), row.expected) << row.expected.headline;
}

TEST(DropZone, PlaysTheFirstFileOrWebURLAsDropped) {
    struct Row {
        std::vector<std::string> dropped;
        std::optional<std::string> expected;
        const char* why;
    };
    // Order decides, not kind: the first row picks the web address though a file follows. Schemes
    // match in any case, and the chosen text comes back exactly as dropped. A bare path such as
    // "/films/a.mkv" has no scheme and is refused.
    const Row rows[] = {
        {{"https://host/a.m3u8", "file:///films/a.mkv"}, "https://host/a.m3u8", "the first usable one"},
        {{"smb://nas/a.mkv", "HTTPS://Host/x"}, "HTTPS://Host/x", "upper-case scheme, text unchanged"},
        {{"file:///home/ann/Films/"}, "file:///home/ann/Films/", "a folder is passed on"},
        {{"FILE:///a.mkv"}, "FILE:///a.mkv", "file in any case"},
        {{"ftp://host/a.mkv", "smb://nas/b", "/films/a.mkv", "host/x", ""}, std::nullopt,
         "ftp, smb and texts without a scheme are refused"},
        {{"1http://x", "ht tp://x", ":http"}, std::nullopt, "no valid scheme"},
        {{}, std::nullopt, "nothing dropped"},
    };
    for (const auto& row : rows) EXPECT_EQ(firstPlayableDrop(row.dropped), row.expected) << row.why;
}

TEST(DropZone, AURIListGivesItsLinesWithoutCommentsOrBlanks) {
    // Lines end in CRLF here, so a stray "\r" left on an entry would fail the comparison.
    EXPECT_EQ(uriListEntries("# from the file manager\r\nfile:///a.mkv\r\n\r\nHTTPS://Host/x\r\n"),
              (std::vector<std::string>{"file:///a.mkv", "HTTPS://Host/x"}));
    // A last line without a line ending still counts as an entry.
    EXPECT_EQ(uriListEntries("https://h/x"), (std::vector<std::string>{"https://h/x"}));
    EXPECT_TRUE(uriListEntries("").empty());
}

}  // namespace
}  // namespace velmora::ui
