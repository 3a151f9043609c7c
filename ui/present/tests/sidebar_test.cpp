/*
 * Checks the sidebar's fixed rows, how a stored section name is turned back into a section, and
 * which badge number a section shows. The stored name must equal a row's raw value exactly;
 * otherwise the play section is chosen, so old or damaged settings still open somewhere.
 */
#include "ui/present/sidebar.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora::ui {
namespace {

TEST(Sidebar, RestoresOnlyAnExactRawValueAndElsePlay) {
    struct Row {
        std::optional<std::string> stored;
        SidebarSection expected;
        const char* why;
    };
    const Row rows[] = {
        {std::nullopt, SidebarSection::play, "nothing stored"},
        {"folders", SidebarSection::folders, "a raw value"},
        {"locations", SidebarSection::locations, "a raw value"},
        {"transcoding", SidebarSection::transcoding, "a raw value"},
        {"Folders", SidebarSection::play, "the comparison is exact"},
        {" folders", SidebarSection::play, "no trimming"},
        {"", SidebarSection::play, "empty text"},
        {"settings", SidebarSection::play, "not a section"},
    };
    for (const auto& row : rows) {
        // A view into the row's own string, which outlives the call. Nothing stored stays an empty
        // optional and does not turn into empty text, so the two cases are tested apart.
        std::optional<std::string_view> stored;
        if (row.stored) stored = *row.stored;
        EXPECT_EQ(restoredSection(stored), row.expected) << row.why;
    }
}

TEST(Sidebar, RowsKeepTheirOrderTitlesAndSymbols) {
    // An ASSERT and not an EXPECT: it ends the test here on a wrong count, before the lines below
    // index into the rows.
    ASSERT_EQ(sidebarRows.size(), 4u);
    EXPECT_EQ(sidebarRows[0].title, "Play on Apple TV");
    EXPECT_EQ(sidebarRows[1].symbol, "folder");
    // Looked up by section, not by index, so these two checks hold even if the rows move. The raw
    // text is the same one restoredSection accepts for that section.
    EXPECT_EQ(sidebarRow(SidebarSection::locations).symbol, "externaldrive.badge.plus");
    EXPECT_EQ(sidebarRow(SidebarSection::transcoding).raw, "transcoding");
}

// The section picks which input counts: play turns its flag into 1 or 0, transcoding passes its
// count through, and 0 means no badge. The folders and locations rows set both inputs, so a 0
// there can't come from idle values.
TEST(Sidebar, BadgesCountPlayingOnlyAndActiveTranscodes) {
    struct Row {
        SidebarSection section;
        BadgeInputs inputs;
        long long expected;
        const char* why;
    };
    const Row rows[] = {
        {SidebarSection::play, {.playing = true}, 1, "playing shows 1"},
        {SidebarSection::play, {.playing = false}, 0, "preparing, failed or idle show none"},
        {SidebarSection::transcoding, {.activeTranscodes = 3}, 3, "the active count"},
        {SidebarSection::transcoding, {.activeTranscodes = 0}, 0, "none active: hidden"},
        {SidebarSection::folders, {.playing = true, .activeTranscodes = 2}, 0, "folders never badge"},
        {SidebarSection::locations, {.playing = true, .activeTranscodes = 2}, 0, "locations never badge"},
    };
    for (const auto& row : rows) EXPECT_EQ(sidebarBadgeCount(row.section, row.inputs), row.expected) << row.why;
}

}  // namespace
}  // namespace velmora::ui
