/*
 * Checks the list of recent items: which of them show while something plays, and what a tile says
 * about one. The playing item's source yields a key through currentRecentKey, and shownRecents
 * leaves out the entry whose path equals it.
 */
#include "ui/present/recents.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

using Recent = SendController::Recent;

TEST(Recents, ThePlayingItemIsLeftOutUntilItStops) {
    const std::vector<Recent> recents{{"/films/Movie.mkv", 3}, {"https://h/live/master.m3u8", 2}, {"/films/B.mp4", 1}};
    // The key comes from the source, so the title, route and empty address here are just filling.
    SendController::Current current{.source = SendSource::file("/films/Movie.mkv"),
                                    .title = "Movie",
                                    .tv = {},
                                    .route = SendRoute::direct("x"),
                                    .address = ""};
    const auto key = currentRecentKey(current);
    EXPECT_EQ(key, "/films/Movie.mkv");
    EXPECT_EQ(shownRecents(recents, key), (std::vector<Recent>{recents[1], recents[2]}));
    // With nothing playing the key matches no entry, and the list comes back whole and in its
    // order.
    EXPECT_EQ(shownRecents(recents, currentRecentKey(std::nullopt)), recents);
    EXPECT_TRUE(shownRecents({recents[0]}, key).empty()) << "only the playing item: nothing shows";
    current.source = *SendSource::parse("https://h/live/master.m3u8");
    EXPECT_EQ(shownRecents(recents, currentRecentKey(current)).size(), 2u) << "a link's key is its text";
}

TEST(Recents, TilesNameTheirItemAndSayWhen) {
    // Fixed at second 8200, so the ages don't depend on the clock: an item from second 1000 is
    // 7200 seconds old, "2 hours ago", and one 86400 seconds back is "yesterday".
    const auto now = recentDate(1000 + 7200);
    struct Row {
        Recent recent;
        RecentTileLook expected;
        std::string source;
    };
    // The last row is neither a path nor a usable address: it still counts as a link, but its
    // source falls back to "/". Its title is taken from recentTitle with another time, so the
    // title must not depend on when it was played.
    const Row rows[] = {
        {{"/films/Holiday.mkv", 1000}, {"Holiday", false, "2 hours ago"}, "/films/Holiday.mkv"},
        {{"https://h/shows/Launch.m3u8", 1000 + 7200 - 86400}, {"Launch", true, "yesterday"}, "https://h/shows/Launch.m3u8"},
        {{"not a url", 1000 + 7200}, {recentTitle({"not a url", 0}), true, "now"}, "/"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(recentTileLook(row.recent, now), row.expected) << row.recent.path;
        EXPECT_EQ(recentSource(row.recent), row.source) << row.recent.path;
    }
    EXPECT_EQ(recentTooltip("Den"), "Play on Den");
    EXPECT_EQ(recentTooltip(std::nullopt), "Play on Apple TV");
}

}  // namespace
}  // namespace velmora::ui
