#include "ui/present/locations.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

using Phase = LocationsModel::Phase;

TEST(LocationsRules, EachSectionShowsItsFirstMatchingContent) {
    const std::optional<std::string> den = "Den";
    struct Row {
        LocationsState state;
        LocationsContent content;
        const char* why;
    };
    const Row rows[] = {
        {{}, {ServersContent::chooseTV, StreamsContent::hidden, SubtitlesContent::hidden}, "no TV"},
        {{.tvName = std::nullopt, .listError = "ignored"},
         {ServersContent::chooseTV, StreamsContent::hidden, SubtitlesContent::hidden},
         "no TV wins over a left-over error"},
        {{.tvName = den, .isLoading = true},
         {ServersContent::list, StreamsContent::list, SubtitlesContent::nothing},
         "first load: empty list cards, the account heading alone"},
        {{.tvName = den, .isLoading = true, .listError = "Can't reach the Apple TV: refused", .anyServers = true},
         {ServersContent::error, StreamsContent::hidden, SubtitlesContent::hidden},
         "a list error wins over loading and hides the other sections"},
        {{.tvName = den, .anyServers = true, .streamsError = "Streams failed", .anySubtitles = true},
         {ServersContent::list, StreamsContent::error, SubtitlesContent::account},
         "a streams error leaves servers and the account"},
        {{.tvName = den, .anySubtitles = true, .subtitlesError = "No account answer"},
         {ServersContent::empty, StreamsContent::empty, SubtitlesContent::error},
         "an account error wins over a known account"},
        {{.tvName = den},
         {ServersContent::empty, StreamsContent::empty, SubtitlesContent::nothing},
         "loaded and empty: both empty states"},
        {{.tvName = den, .anyServers = true, .anyStreams = true, .anySubtitles = true},
         {ServersContent::list, StreamsContent::list, SubtitlesContent::account},
         "loaded"},
    };
    for (const auto& row : rows) {
        const auto content = locationsContent(row.state);
        EXPECT_EQ(content.servers, row.content.servers) << row.why;
        EXPECT_EQ(content.streams, row.content.streams) << row.why;
        EXPECT_EQ(content.subtitles, row.content.subtitles) << row.why;
    }
}

TEST(LocationsRules, HeadingAndHeaderButtonsFollowTheChosenTV) {
    EXPECT_EQ(serversHeading("Living Room"), "On Living Room");
    EXPECT_EQ(serversHeading(std::nullopt), "On the Apple TV");
    EXPECT_FALSE(headerButtonsEnabled(false));
    EXPECT_TRUE(headerButtonsEnabled(true));
}

TEST(LocationsRules, AccountCardLinesAndButtons) {
    struct Row {
        OpenSubtitlesState account;
        bool hasTV;
        AccountCard card;
        const char* why;
    };
    const Row rows[] = {
        {{.username = "ana", .needsAPIKey = true},
         true,
         {"Signed in as ana", "Searching for subtitles needs an API key on this Apple TV.", true, "Change…", false, {}},
         "a user on a TV that needs a key: the key line wins"},
        {{.username = "ana"},
         true,
         {"Signed in as ana", "The Apple TV keeps the password in its keychain.", true, "Change…", false, {}},
         "a user"},
        {{.username = "ana"},
         false,
         {"Signed in as ana", "The Apple TV keeps the password in its keychain.", false, "Change…", false, {}},
         "no TV: no Sign Out"},
        {{},
         true,
         {"No account", "Downloads count as a guest's: 5 a day.", false, "Sign In…", false, {}},
         "no account: one Sign In button"},
        {{.username = ""},
         true,
         {"Signed in as ", "The Apple TV keeps the password in its keychain.", true, "Change…", false, {}},
         "an empty name that is present still counts as a user"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(accountCard(row.account, row.hasTV, Phase::idle(), false), row.card) << row.why;
    }
}

TEST(LocationsRules, AccountCardShowsSavingAndFailureOnlyWithTheSheetClosed) {
    const OpenSubtitlesState account{.username = "ana"};
    EXPECT_TRUE(accountCard(account, true, Phase::working(false), false).busy) << "signing out";
    EXPECT_FALSE(accountCard(account, true, Phase::working(false), true).busy) << "the sheet shows it";
    EXPECT_EQ(accountCard(account, true, Phase::failed("Refused"), false).failure, "Refused");
    EXPECT_EQ(accountCard(account, true, Phase::failed("Refused"), true).failure, std::nullopt);
    EXPECT_EQ(accountCard(account, true, Phase::tested("Fine"), false).failure, std::nullopt);
}

}  // namespace
}  // namespace velmora::ui
