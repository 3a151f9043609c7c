#include "ui/present/panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora::ui {
namespace {

const AppleTV panelDen{.name = "Den", .host = "192.0.2.30", .port = 8080};
const AppleTV panelLoft{.name = "Loft", .host = "192.0.2.31", .port = 8090};

TEST(Panel, TheStatusLineFollowsTheServerThenTheSharedFolders) {
    struct Row {
        const char* message;
        PanelServerState state;
        std::string line;
    };
    const std::vector<Row> rows{
        {"before the first start", {}, "Starting\u2026"},
        {"the server's error", {.error = "Ports 8790\u20138799 are all in use."}, "Ports 8790\u20138799 are all in use."},
        {"one folder", {.port = 8790, .shareCount = 1}, "Sharing 1 folder"},
        {"three folders", {.port = 8790, .shareCount = 3}, "Sharing 3 folders"},
        {"sharing off with folders", {.port = 8790, .sharingEnabled = false, .shareCount = 2}, "Ready to play on Apple TV"},
        {"no folder", {.port = 8790}, "Ready to play on Apple TV"},
        {"listening wins over an old error", {.port = 8790, .error = "old", .shareCount = 1}, "Sharing 1 folder"},
    };
    for (const auto& row : rows) EXPECT_EQ(menuStatusLine(row.state), row.line) << row.message;
}

TEST(Panel, TranscodesAndUpdatesShowOnlyWhenThereIsSomethingToSay) {
    EXPECT_EQ(transcodesLine(0), std::nullopt);
    EXPECT_EQ(transcodesLine(1), "1 transcode running");
    EXPECT_EQ(transcodesLine(3), "3 transcodes running");

    EXPECT_EQ(updateRow(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(updateRow("1.5", "1.6"), (UpdateRow{"Version 1.5 is ready", "Restart", UpdateRow::Action::restart}))
        << "ready wins over waiting";
    EXPECT_EQ(updateRow(std::nullopt, "1.6"),
              (UpdateRow{"Version 1.6 is available", "Install\u2026", UpdateRow::Action::install}));
}

TEST(Panel, ThePickerOffersChooseOnlyWhileNoTVCountsAsChosenAndPickingChooseDoesNothing) {
    EXPECT_EQ(pickerItems(panelDen, {panelDen}), (std::vector<PickerItem>{{"Den", panelDen.id()}}))
        << "one TV counts as chosen: no Choose…";
    EXPECT_EQ(pickerItems(std::nullopt, {panelDen, panelLoft}),
              (std::vector<PickerItem>{{"Choose\u2026", ""}, {"Den", panelDen.id()}, {"Loft", panelLoft.id()}}));
    EXPECT_EQ(pickedTV(panelLoft.id(), {panelDen, panelLoft}), panelLoft);
    EXPECT_EQ(pickedTV("", {panelDen, panelLoft}), std::nullopt) << "Choose… picks nothing";
    EXPECT_EQ(pickedTV("192.0.2.99:8080", {panelDen, panelLoft}), std::nullopt) << "a TV gone since";
}

TEST(Panel, TheLabelWithoutTVsSaysWhyTheSearchFoundNone) {
    using Problem = TVBrowser::Problem;
    EXPECT_EQ(noTVLabel(std::nullopt), (NoTVLabel{"No Apple TV found yet", "appletv"}));
    EXPECT_EQ(noTVLabel(Problem{Problem::Type::failed, -65537}), (NoTVLabel{"No Apple TV found yet", "network.slash"}));
    EXPECT_EQ(noTVLabel(Problem{Problem::Type::localNetworkDenied, -65570}),
              (NoTVLabel{"The system refused the search for Apple TVs", "network.slash"}));
}

TEST(Panel, NowPlayingShowsProgressOnlyWithAFiniteDurationAboveZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* message;
        std::optional<TVStatus> status;
        std::optional<double> progress;
    };
    const std::vector<Row> rows{
        {"no status yet", std::nullopt, std::nullopt},
        {"no duration", TVStatus{.position = 10}, std::nullopt},
        {"a duration of 0", TVStatus{.position = 10, .duration = 0}, std::nullopt},
        {"half way", TVStatus{.position = 30, .duration = 60}, 0.5},
        {"beyond the end: full", TVStatus{.position = 90, .duration = 60}, 1.0},
        {"a NaN duration", TVStatus{.position = 1, .duration = nan}, std::nullopt},
        {"an infinite duration", TVStatus{.position = 1, .duration = inf}, std::nullopt},
        {"a NaN position", TVStatus{.position = nan, .duration = 60}, std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(panelProgress(row.status), row.progress) << row.message;
}

}  // namespace
}  // namespace velmora::ui
