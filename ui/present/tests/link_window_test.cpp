#include "ui/present/link_window.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

const AppleTV linkDen{.name = "Den", .host = "192.0.2.30", .port = 8080};
const AppleTV linkLoft{.name = "Loft", .host = "192.0.2.31", .port = 8080, .velmoraSeen = true};
const AppleTV linkAttic{.name = "Attic", .host = "192.0.2.32", .port = 8080};

TEST(LinkWindow, TheStatusLineWarnsOfWhatIsNoWebAddressElseNamesTheTVASendWouldReach) {
    const LinkStatus warning{true, "exclamationmark.triangle", "That isn't an http or https address."};
    const auto target = [](std::string text) { return LinkStatus{false, "appletv", std::move(text)}; };
    struct Row {
        const char* message;
        std::string text;
        std::optional<AppleTV> selected;
        std::vector<AppleTV> tvs;
        LinkStatus status;
        bool canPlay;
    };
    const std::vector<Row> rows{
        {"an empty field warns of nothing, and cannot play", "", std::nullopt, {linkDen}, target("Plays on Den"), false},
        {"two words", "two words", std::nullopt, {linkDen}, warning, false},
        {"another scheme", "ftp://example.org/a.mkv", std::nullopt, {linkDen}, warning, false},
        {"a file path", "/home/ann/a.mkv", std::nullopt, {linkDen}, warning, false},
        {"a host and path count as https", "example.org/show/master.m3u8", std::nullopt, {linkDen},
         target("Plays on Den"), true},
        {"blank ends are ignored", "  HTTP://Example.org/a.mpd\n", std::nullopt, {linkDen}, target("Plays on Den"), true},
        {"the chosen TV first", "example.org/a.m3u8", linkAttic, {linkDen, linkLoft, linkAttic}, target("Plays on Attic"), true},
        {"else the first that runs Velmora", "example.org/a.m3u8", std::nullopt, {linkDen, linkLoft},
         target("Plays on Loft"), true},
        {"else the first known", "example.org/a.m3u8", std::nullopt, {linkDen, linkAttic}, target("Plays on Den"), true},
        {"no TV: a valid address cannot play", "example.org/a.m3u8", std::nullopt, {},
         target("No Apple TV found yet"), false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(linkStatus(row.text, row.selected, row.tvs), row.status) << row.message;
        EXPECT_EQ(canPlayLink(row.text, row.tvs), row.canPlay) << row.message;
    }
}

TEST(LinkWindow, PrefillsAnEmptyFieldWithTheClipboardsWebAddressAsCopiedButTrimmed) {
    struct Row {
        const char* message;
        std::string field;
        std::string clipboard;
        std::optional<std::string> prefill;
    };
    const std::vector<Row> rows{
        {"a web address, trimmed, not normalized", "", "\n  Example.org/a.m3u8 \t", "Example.org/a.m3u8"},
        {"a non-breaking space and a line separator are blanks too", "", "\u00A0http://x.org/a.mpd\u2028",
         "http://x.org/a.mpd"},
        {"a field with text keeps it", "typed", "https://example.org/a.m3u8", std::nullopt},
        {"a file path", "", "/home/ann/a.mkv", std::nullopt},
        {"words with spaces", "", "watch this later", std::nullopt},
        {"an empty clipboard", "", "", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(linkPrefill(row.field, row.clipboard), row.prefill) << row.message;
}

}  // namespace
}  // namespace velmora::ui
