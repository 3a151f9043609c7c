/*
 * Pins what subtitlesForm works out from four inputs: the typed draft, the account's state if it
 * is known, the sign-in phase and the chosen TV's name. Each call is independent, so a case is
 * just one set of inputs and the texts or flags expected back. The cases cover the wording first,
 * then when sign-in may start, then how a failure and work under way are shown.
 */
#include "ui/present/subtitles_form.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

using Phase = LocationsModel::Phase;

TEST(SubtitlesFormRules, TextsFollowTheTVAndTheAccount) {
    // With no TV name the title falls back to "Apple TV"; with "Den" it names that TV.
    const auto none = subtitlesForm({}, std::nullopt, Phase::idle(), std::nullopt);
    EXPECT_EQ(none.explanation,
              "Velmora on the Apple TV signs in to OpenSubtitles with it and keeps it only if "
              "OpenSubtitles accepts it.");
    EXPECT_EQ(none.signInTitle, "Sign In on Apple TV");
    EXPECT_FALSE(none.apiKeyShown) << "no account answer yet";

    // The key field shows because the account asks for one. Its placeholder turns on needsAPIKey:
    // set, it reads "Key"; unset, leaving the field empty is a valid answer.
    const auto needs =
        subtitlesForm({}, OpenSubtitlesState{.needsAPIKey = true, .asksForAPIKey = true}, Phase::idle(), "Den");
    EXPECT_EQ(needs.signInTitle, "Sign In on Den");
    EXPECT_TRUE(needs.apiKeyShown);
    EXPECT_EQ(needs.apiKeyPlaceholder, "Key");
    const auto saved = subtitlesForm({}, OpenSubtitlesState{.asksForAPIKey = true}, Phase::idle(), "Den");
    EXPECT_EQ(saved.apiKeyPlaceholder, "Empty keeps the one saved");
}

TEST(SubtitlesFormRules, SignInEnablement) {
    const OpenSubtitlesState asks{.asksForAPIKey = true};
    const OpenSubtitlesState plain{};
    struct Row {
        OpenSubtitlesDraft draft;
        OpenSubtitlesState account;
        Phase phase;
        bool hasTV;
        bool enabled;
        const char* why;
    };
    // Blankness is judged per field: a name or key of spaces counts as empty, while a password of
    // spaces is kept as typed.
    const Row rows[] = {
        {{"ana", "pw", ""}, plain, Phase::idle(), true, true, "a name and a password"},
        {{"ana", "", ""}, plain, Phase::idle(), true, false, "a name without a password"},
        {{"ana", "  ", ""}, plain, Phase::idle(), true, true, "a password of spaces counts"},
        {{" \t", "pw", ""}, plain, Phase::idle(), true, false, "a blank name and no key asked"},
        {{"", "", "KEY"}, plain, Phase::idle(), true, false, "a key the TV does not ask for"},
        {{"", "", "KEY"}, asks, Phase::idle(), true, true, "a key alone when asked"},
        {{"", "", "  "}, asks, Phase::idle(), true, false, "a blank key"},
        {{"ana", "pw", ""}, plain, Phase::working(false), true, false, "under way"},
        {{"ana", "pw", ""}, plain, Phase::failed("no"), true, true, "after a failure"},
        {{"ana", "pw", ""}, plain, Phase::idle(), false, false, "no TV"},
    };
    for (const auto& row : rows) {
        const std::optional<std::string> tv = row.hasTV ? std::optional<std::string>("Den") : std::nullopt;
        EXPECT_EQ(subtitlesForm(row.draft, row.account, row.phase, tv).signInEnabled, row.enabled) << row.why;
    }
}

TEST(SubtitlesFormRules, FailureAndWorking) {
    const auto failed = subtitlesForm({}, std::nullopt, Phase::failed("Secrets never go over plain HTTP."), "Den");
    EXPECT_EQ(failed.failure, "Secrets never go over plain HTTP.");
    EXPECT_FALSE(failed.working);
    // Working clears the failure text, so the two are never expected together here.
    const auto working = subtitlesForm({}, std::nullopt, Phase::working(true), "Den");
    EXPECT_TRUE(working.working) << "whatever its testing flag";
    EXPECT_EQ(working.failure, std::nullopt);
}

}  // namespace
}  // namespace velmora::ui
