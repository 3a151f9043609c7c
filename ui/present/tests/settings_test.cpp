/*
 * Checks the rules behind the settings window, each a function from stored or typed values to a
 * text, a flag or a number. The port field has the largest table, since enabling the button and
 * applying the value follow different rules; the other tests cover notes, captions, the cache
 * stepper and the tools line. Where a note may be absent, an empty optional stands for showing
 * nothing.
 */
#include "ui/present/settings.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::ui {
namespace {

using namespace std::chrono;

// The port field: the same table drives Apply's enablement and what applying stores.
TEST(SettingsRules, PortFieldEnablesApplyAndAppliesWithinRange) {
    // The two columns answer different questions. enabled asks whether the text is a 64-bit number
    // other than the stored port; applied asks whether that number lies within 1024 to 65535. So
    // "80" enables the button but applies nothing, while "8790" leaves it off and still yields a
    // port.
    struct Row {
        std::string text;
        bool enabled;                         // with 8790 stored
        std::optional<std::int64_t> applied;  // what applying stores
        const char* why;
    };
    // The last three rows mark where parsing itself ends: 9223372036854775807 is still a number,
    // though far out of range, so the button is on; one more no longer fits 64 bits and counts as
    // no number, so it is off.
    const Row rows[] = {
        {"8790", false, 8790, "the stored port: Apply off, Return still restarts"},
        {"8080", true, 8080, "another port"},
        {"+8080", true, 8080, "a leading plus is a number"},
        {"-8080", true, std::nullopt, "negative: a number, out of range"},
        {" 8080", false, std::nullopt, "a leading space is no number"},
        {"8080 ", false, std::nullopt, "a trailing space is no number"},
        {"80 80", false, std::nullopt, "a space inside"},
        {"", false, std::nullopt, "empty"},
        {"+", false, std::nullopt, "a sign alone"},
        {"+-80", false, std::nullopt, "two signs"},
        {"12a", false, std::nullopt, "a letter"},
        {"８０８０", false, std::nullopt, "full-width digits"},
        {"80", true, std::nullopt, "below 1024: enabled, applying ignores it"},
        {"1023", true, std::nullopt, "just below the range"},
        {"1024", true, 1024, "the lowest port"},
        {"65535", true, 65535, "the highest port"},
        {"65536", true, std::nullopt, "just above the range"},
        {"0008080", true, 8080, "leading zeros"},
        {"9223372036854775807", true, std::nullopt, "the largest 64-bit number"},
        {"-9223372036854775808", true, std::nullopt, "the smallest 64-bit number"},
        {"9223372036854775808", false, std::nullopt, "beyond 64 bits is no number"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(applyEnabled(row.text, 8790), row.enabled) << row.why << ": '" << row.text << "'";
        EXPECT_EQ(portToApply(row.text), row.applied) << row.why << ": '" << row.text << "'";
    }
}

// The first argument is the port in use, the second the stored one. The note needs a running
// server and two different ports; the five-digit case also shows that no thousands separator gets
// in.
TEST(SettingsRules, BusyPortNoteOnlyWhileTheServerRunsElsewhere) {
    EXPECT_EQ(busyPortNote(8791, 8790), "Port 8790 was busy; the server uses 8791.");
    EXPECT_EQ(busyPortNote(8790, 8790), std::nullopt) << "on the stored port";
    EXPECT_EQ(busyPortNote(std::nullopt, 8790), std::nullopt) << "no server at all";
    EXPECT_EQ(busyPortNote(10000, 65535), "Port 65535 was busy; the server uses 10000.") << "no grouping";
}

TEST(SettingsRules, UpdateFootnoteForEachFlagPairWithAndWithoutACheck) {
    // Read once and passed in, so both the check time and the present are measured from the same
    // moment, and 24 hours earlier reads as "yesterday".
    const auto now = system_clock::now();
    const std::string installs = "A new version installs when nothing is playing, or when you quit.";
    const std::string asks = "A new version is installed only when you choose Install.";
    struct Row {
        bool checks, install;
        // Refers to the two strings above instead of copying them; they must outlive the rows.
        const std::string& policy;
    };
    // The installing text needs both flags. Install without checks gets the same text as neither,
    // because a version that is not looked for can't install by itself.
    const Row rows[] = {{true, true, installs}, {true, false, asks}, {false, true, asks}, {false, false, asks}};
    for (const auto& row : rows) {
        EXPECT_EQ(updatesFootnote(row.checks, row.install, std::nullopt, now), row.policy)
            << row.checks << row.install << " before any check";
        EXPECT_EQ(updatesFootnote(row.checks, row.install, now - hours(24), now), "Last checked yesterday. " + row.policy)
            << row.checks << row.install << " after a check";
    }
}

TEST(SettingsRules, QualityCaptionsAndExplanations) {
    using Q = TranscodeSettings::Quality;
    EXPECT_EQ(qualityCaption(Q::efficient), "Efficient");
    EXPECT_EQ(qualityCaption(Q::balanced), "Balanced");
    EXPECT_EQ(qualityCaption(Q::high), "High");
    // U+2011 looks like an ordinary hyphen but keeps "Wi-Fi" on one line; typing a plain one in
    // the text would fail here.
    EXPECT_EQ(qualityExplanation(Q::efficient), "Smaller streams for busy Wi\u2011Fi.") << "a non-breaking hyphen";
    EXPECT_EQ(qualityExplanation(Q::balanced), "Close to the source on a good network.");
    EXPECT_EQ(qualityExplanation(Q::high), "The most bits; best on Ethernet.");
}

// A step moves by 2 and is then held within 2 to 500: 499 + 2 would be 501 and becomes 500, and 2
// - 2 would be 0 and stays 2.
TEST(SettingsRules, CacheStepperStaysWithinTwoAndFiveHundredByTwo) {
    EXPECT_EQ(cacheStep(20, true), 22);
    EXPECT_EQ(cacheStep(20, false), 18);
    EXPECT_EQ(cacheStep(2, false), 2);
    EXPECT_EQ(cacheStep(500, true), 500);
    EXPECT_EQ(cacheStep(499, true), 500) << "an odd stored value still ends at the top";
    EXPECT_EQ(cacheLimitLabel(20), "Keep up to 20 GB of segments");
}

TEST(SettingsRules, ToolsDescriptionNamesTheVersionAndWhere) {
    EXPECT_EQ(toolsDescription(std::nullopt), std::nullopt) << "shown as Not found";
    // The expected line takes the version and the ffmpeg path; the ffprobe path doesn't appear in
    // it.
    FFmpegTools tools{.ffmpeg = "/opt/ff/ffmpeg", .ffprobe = "/opt/ff/ffprobe", .version = "5.1.6", .encoders = {}};
    EXPECT_EQ(toolsDescription(tools), "5.1.6 \u2014 /opt/ff/ffmpeg");
}

// The second argument says whether the list is empty. A refusal outranks it and warns in both
// cases. A failed search gives the same hint as no problem while the list is empty, and no note
// once TVs are listed.
TEST(SettingsRules, AppleTVNotes) {
    using Problem = TVBrowser::Problem;
    const auto denied = Problem{Problem::Type::localNetworkDenied, -65570};
    const auto failed = Problem{Problem::Type::failed, -65537};
    EXPECT_TRUE(foundTVsNote(denied, true)->warning) << "refused, even with the list empty";
    EXPECT_TRUE(foundTVsNote(denied, false)->warning) << "refused, with TVs still listed";
    EXPECT_EQ(foundTVsNote(failed, true)->text, "None yet. Open Velmora on the Apple TV with Web Remote on.");
    EXPECT_EQ(foundTVsNote(std::nullopt, true)->text, "None yet. Open Velmora on the Apple TV with Web Remote on.");
    EXPECT_EQ(foundTVsNote(failed, false), std::nullopt) << "a failed search has no text of its own";
    EXPECT_EQ(addedTVsNote(true), "Add one from Play on Apple TV \u2192 Add by Address.");
    EXPECT_EQ(addedTVsNote(false), std::nullopt);
    EXPECT_EQ(tvAddress(AppleTV{.name = "Den", .host = "10.0.0.5", .port = 8080}), "10.0.0.5:8080");
}

}  // namespace
}  // namespace velmora::ui
