#include "ui/present/now_playing.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

TEST(NowPlaying, TheRouteBadgeNamesHowTheVideoReachesTheTV) {
    struct Row {
        SendRoute route;
        RouteBadge expected;
    };
    const Row rows[] = {
        {SendRoute::direct("HEVC · 3840×2160"), {"Direct", "checkmark.seal.fill", BadgeTint::success, "HEVC · 3840×2160"}},
        {SendRoute::stream("DASH · 1080p"),
         {"MPEG-DASH", "dot.radiowaves.left.and.right", BadgeTint::success, "DASH · 1080p"}},
        {SendRoute::transcode("HEVC", "H.264", "s1"),
         {"Transcoding \u2192 H.264", "bolt.fill", BadgeTint::accentLight, "HEVC \u2192 H.264"}},
    };
    for (const auto& row : rows) EXPECT_EQ(routeBadge(row.route), row.expected) << row.expected.text;
}

TEST(NowPlaying, TheTVsTitleWinsOnceReportedEvenEmpty) {
    const SendController::Current current{.source = SendSource::file("/films/Movie.mkv"),
                                          .title = "Movie",
                                          .tv = {.name = "Den", .host = "10.0.0.5", .port = 8080},
                                          .route = SendRoute::direct("Link"),
                                          .address = "http://h/x"};
    struct Row {
        std::optional<TVStatus> status;
        std::string title;
        bool playing;
        const char* why;
    };
    const Row rows[] = {
        {std::nullopt, "Movie", true, "before the first report: playing assumed"},
        {TVStatus{.playing = false, .title = std::nullopt, .url = {}, .position = {}, .duration = {}}, "Movie", false, "a status without title"},
        {TVStatus{.playing = true, .title = "", .url = {}, .position = {}, .duration = {}}, "", true, "an empty title replaces it too"},
        {TVStatus{.playing = true, .title = "Film", .url = {}, .position = {}, .duration = {}}, "Film", true, "the TV's title"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(nowPlayingTitle(current, row.status), row.title) << row.why;
        EXPECT_EQ(transportPlaying(row.status), row.playing) << row.why;
    }
}

}  // namespace
}  // namespace velmora::ui
