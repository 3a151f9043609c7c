/*
 * Checks the form for adding a stream or a Tvheadend server. A StreamDraft holds what was typed;
 * streamForm derives the texts, the sign-in part and the http warning from it,
 * streamRequestsEnabled decides whether a request may go out, and streamDraftAfterEdit adjusts the
 * draft after a change by comparing it with the one before.
 */
#include "ui/present/stream_form.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

using Phase = LocationsModel::Phase;

TEST(StreamFormRules, TypeSwitchChangesEveryTextAtOnce) {
    // One draft is changed step by step through the test, so each later form also shows that
    // nothing from the former type lingers in the texts.
    StreamDraft draft{.tvheadend = false, .address = "kept"};
    const auto stream = streamForm(draft, "Den");
    EXPECT_EQ(stream.title, "Add a Stream");
    EXPECT_EQ(stream.explanation,
              "Velmora on Den opens the address, asks for a sign-in if the server wants one, and adds it to Streams.");
    EXPECT_EQ(stream.sectionHeader, "Stream");
    EXPECT_EQ(stream.addressPrompt, "https://server/live/master.m3u8");
    EXPECT_FALSE(stream.signIn) << "a stream signs in only when asked";

    draft.tvheadend = true;
    // Without a TV name the sentence says "the Apple TV" where the form above said "Den".
    const auto server = streamForm(draft, std::nullopt);
    EXPECT_EQ(server.title, "Add a Tvheadend Server");
    EXPECT_EQ(server.explanation,
              "Velmora on the Apple TV finds the server, reads its channels and what's on, and adds them to Streams.");
    EXPECT_EQ(server.sectionHeader, "Server");
    // Looks for the port alone, 9981 being Tvheadend's usual one for HTTP, and leaves the rest of
    // the example address free to change.
    EXPECT_NE(server.addressPrompt.find(":9981"), std::string::npos);
    // The draft's own signIn is still false: for a Tvheadend server the type alone opens the
    // sign-in part, which is why its prompts say "Optional".
    EXPECT_TRUE(server.signIn);
    EXPECT_EQ(server.signInFooter,
              "Only if the server asks for one: a Tvheadend user with streaming rights. The Apple "
              "TV keeps the password in its keychain.");
    EXPECT_EQ(server.userPrompt, "Optional");
    EXPECT_EQ(server.passwordPrompt, "Optional");

    // Back to a stream, now with signIn set, as when the server has asked: the fields are needed,
    // so the prompts become "Name" and "Password".
    draft.tvheadend = false;
    draft.signIn = true;
    const auto signIn = streamForm(draft, "Den");
    EXPECT_EQ(signIn.signInFooter,
              "The server asks for a user name and password. The Apple TV keeps the password in its keychain.");
    EXPECT_EQ(signIn.userPrompt, "Name");
    EXPECT_EQ(signIn.passwordPrompt, "Password");
}

TEST(StreamFormRules, HttpWarningNeedsAPasswordAndNoHttpsAddress) {
    const std::string warning = "Over http:// nothing is encrypted. Use an https:// address if the server has one.";
    struct Row {
        bool tvheadend;
        std::string address, password;
        std::optional<std::string> warning;
    };
    const Row rows[] = {
        {false, "http://tv/live.m3u8", "pw", warning},         {false, "HTTPS://tv/live.m3u8", "pw", std::nullopt},
        {false, "http://tv/live.m3u8", "", std::nullopt},      {true, "tvheadend.local", "pw", warning},
        {true, "https://tvheadend.local", "pw", std::nullopt},
    };
    for (const auto& row : rows) {
        StreamDraft draft{.tvheadend = row.tvheadend, .address = row.address, .signIn = true, .password = row.password};
        EXPECT_EQ(streamForm(draft, "Den").warning, row.warning) << row.address << " " << row.password;
    }
}

TEST(StreamFormRules, RequestsNeedATVAndACompleteDraft) {
    struct Row {
        bool tvheadend;
        std::string address;
        bool enabled;
        const char* why;
    };
    const Row rows[] = {
        {true, "tvheadend.local", true, "a bare host name"},
        {true, "tv headend", false, "a space inside"},
        {true, "   ", false, "blank"},
        {false, "https://tv/live.m3u8", true, "https"},
        {false, "HTTP://tv/live.m3u8", true, "any case of http"},
        {false, "tv/live.m3u8", false, "no scheme"},
        {false, "rtsp://tv/live", false, "another scheme"},
        {false, "https://", false, "no host"},
    };
    for (const auto& row : rows) {
        const StreamDraft draft{.tvheadend = row.tvheadend, .address = row.address};
        // A TV and an idle phase are held fixed here, so the draft alone decides the result.
        EXPECT_EQ(streamRequestsEnabled(true, Phase::idle(), draft), row.enabled) << row.why;
    }
    // Its address is one the table accepts, so the two refusals below come from the missing TV and
    // from the request under way.
    const StreamDraft complete{.address = "https://tv/live.m3u8"};
    EXPECT_FALSE(streamRequestsEnabled(false, Phase::idle(), complete)) << "no TV";
    EXPECT_FALSE(streamRequestsEnabled(true, Phase::working(false), complete)) << "under way";
}

// The user and password move out of the address into their own fields, decoded on the way, "p%20w"
// to "p w". The address keeps the rest, and signIn turns on so that the filled fields show.
TEST(StreamFormRules, AChangedAddressGivesUpItsCredentials) {
    const StreamDraft before;
    StreamDraft typed = before;
    typed.address = "https://me:p%20w@tv/live.m3u8";
    const auto taken = streamDraftAfterEdit(before, typed);
    EXPECT_EQ(taken.username, "me");
    EXPECT_EQ(taken.password, "p w");
    EXPECT_TRUE(taken.signIn);
    EXPECT_EQ(taken.address, "https://tv/live.m3u8");

    // Reuses the typed draft, whose name and password fields are still as they were before the
    // edit. The result must equal it as a whole, so the address keeps its ":pw@" part too.
    typed.address = "https://:pw@tv/live.m3u8";
    EXPECT_EQ(streamDraftAfterEdit(before, typed), typed) << "an empty user part changes nothing";
}

}  // namespace
}  // namespace velmora::ui
