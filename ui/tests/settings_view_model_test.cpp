/*
 * Drives the settings view model against a FakeWorld and checks both its sides: the texts and
 * flags it offers the screen, and the calls that reach the fake ports. A test prepares state by
 * assigning a fake's field, then uses tell where the view model has to hear of the change. User
 * actions go through the view model's own methods, and the fakes' logs show which calls came out.
 * Worlds are not shared between tests, so the counts start from zero and add up within one test.
 */
#include "ui/settings_view_model.h"

#include <gtest/gtest.h>

#include "ui/gallery/fake_world.h"

namespace velmora::ui {
namespace {

// Apply's enablement and what applying does, for the port texts that matter.
TEST(SettingsViewModel, ApplyPortStoresAndRestartsOnlyWithinRange) {
    // enabled and stored are separate expectations. 80, 65536 and -1 light the Apply button yet
    // store nothing, while 8790 leaves it off and is still stored when applied.
    struct Row {
        QString text;
        bool enabled;
        // The port setPort must receive, or nullopt when applying must neither store a port nor
        // start the server.
        std::optional<std::int64_t> stored;
        const char* why;
    };
    const Row rows[] = {
        {"8790", false, 8790, "the stored port: Apply off, Return restarts on it"},
        {"+8080", true, 8080, "a plus sign"},
        {" 8080", false, std::nullopt, "a leading space"},
        {"80", true, std::nullopt, "below 1024: enabled, ignored"},
        {"1024", true, 1024, "the lowest"},
        {"65535", true, 65535, "the highest"},
        {"65536", true, std::nullopt, "above the range"},
        {"-1", true, std::nullopt, "negative"},
        {"", false, std::nullopt, "empty"},
    };
    for (const auto& row : rows) {
        // A new world for each row: the stored port is 8790 again and the logs are empty, so the
        // calls of one row can't satisfy or spoil the next.
        FakeWorld world;
        auto& settings = world.settings();
        settings.setPortText(row.text);
        EXPECT_EQ(settings.applyEnabled(), row.enabled) << row.why;
        // Called even where applyEnabled is false, because the Return key reaches it without the
        // button. The first row depends on this: 8790 is stored again and the server restarts
        // once.
        settings.applyPort();
        if (row.stored) {
            EXPECT_EQ(world.model.settings.log.calls(), (std::vector<Call>{{"setPort", {std::to_string(*row.stored)}}}))
                << row.why;
            EXPECT_EQ(world.model.app.log.count("startServer"), 1) << row.why;
        } else {
            EXPECT_TRUE(world.model.settings.log.calls().empty()) << row.why;
            EXPECT_EQ(world.model.app.log.count("startServer"), 0) << row.why;
            EXPECT_EQ(settings.portText(), row.text) << row.why << ": the field keeps its text";
        }
    }
}

TEST(SettingsViewModel, ShowingTheTabAgainDiscardsAnUnappliedPort) {
    FakeWorld world;
    auto& settings = world.settings();
    EXPECT_EQ(settings.portText(), "8790");
    settings.setPortText("9000");
    // Stands for the tab being shown again. Nothing applied 9000, so the stored 8790 replaces it
    // in the field.
    settings.showStoredPort();
    EXPECT_EQ(settings.portText(), "8790");
}

TEST(SettingsViewModel, BusyPortNoteOnlyWhileTheServerRunsElsewhere) {
    FakeWorld world;
    auto& settings = world.settings();
    EXPECT_EQ(settings.busyPortNote(), "") << "no server";
    // The field is set before tell, so an observer that reads the port on being told finds the new
    // one.
    world.model.app.serverPort_ = 8791;
    world.model.app.tell(AppPort::Change::serverPort);
    EXPECT_EQ(settings.busyPortNote(), "Port 8790 was busy; the server uses 8791.");
    // Server port and stored port agree again, so the note has to go, not just change its number.
    world.model.app.serverPort_ = 8790;
    world.model.app.tell(AppPort::Change::serverPort);
    EXPECT_EQ(settings.busyPortNote(), "");
}

TEST(SettingsViewModel, ARefusedLoginStartEndsOffAfterOneUnregistration) {
    FakeWorld world;
    // Makes the fake turn down the registration, so the switch must fall back to off by itself.
    world.desktop.autostart.refuses = true;
    auto& settings = world.settings();
    settings.setLaunchAtLogin(true);
    EXPECT_FALSE(settings.launchAtLogin());
    // Comparing the whole log fixes the order and the number of calls: one attempt, then one
    // unregistration. A switch that reacted to its own fall back to off would add a second "false"
    // and fail here.
    EXPECT_EQ(world.desktop.autostart.log.calls(),
              (std::vector<Call>{{"setEnabled", {"true"}}, {"setEnabled", {"false"}}}));

    // The counterpart: an accepted registration leaves the switch on and makes no second call.
    FakeWorld accepting;
    accepting.settings().setLaunchAtLogin(true);
    EXPECT_TRUE(accepting.settings().launchAtLogin());
    EXPECT_EQ(accepting.desktop.autostart.log.calls(), (std::vector<Call>{{"setEnabled", {"true"}}}));
}

TEST(SettingsViewModel, UpdateFootnoteAndCheckNowFollowTheUpdater) {
    FakeWorld world;
    auto& settings = world.settings();
    auto& updates = world.model.updates;
    // Automatic installing is on but automatic checking is off, and the footnote must then promise
    // a manual install: the first setting counts only together with the second.
    updates.installsAutomatically_ = true;
    updates.checksAutomatically_ = false;
    updates.tell(UpdatesPort::Change::checksAutomatically);
    EXPECT_EQ(settings.updatesFootnote(), "A new version is installed only when you choose Install.");
    settings.setChecksAutomatically(true);
    EXPECT_EQ(settings.updatesFootnote(), "A new version installs when nothing is playing, or when you quit.");
    // Measured from the world's own now, so that the text can be compared to the exact minute.
    updates.lastCheck_ = world.now - std::chrono::minutes(5);
    updates.tell(UpdatesPort::Change::lastCheck);
    EXPECT_EQ(settings.updatesFootnote(),
              "Last checked 5 minutes ago. A new version installs when nothing is playing, or when you quit.");
    // There is no tell after this change or the one back to true, so checkNow has to ask the
    // updater at the moment it is called.
    updates.canCheck_ = false;
    settings.checkNow();
    EXPECT_EQ(updates.log.count("checkForUpdates"), 0);
    updates.canCheck_ = true;
    settings.checkNow();
    EXPECT_EQ(updates.log.count("checkForUpdates"), 1);
}

TEST(SettingsViewModel, TranscodingChangesReachTheTranscoderOnceEach) {
    FakeWorld world;
    auto& settings = world.settings();
    settings.setQualityIndex(0);
    EXPECT_EQ(settings.qualityExplanation(), "Smaller streams for busy Wi\u2011Fi.");
    EXPECT_EQ(world.model.app.log.count("updateTranscoderEnvironment"), 1);
    settings.setQualityIndex(0);
    EXPECT_EQ(world.model.app.log.count("updateTranscoderEnvironment"), 1) << "the same quality changes nothing";

    // Set directly, without a step, so it adds nothing to the transcoder count. The first step
    // goes from 4 to 2 GB; the second finds the lowest size and must leave everything alone.
    world.model.settings.maxCacheGB_ = 4;
    settings.stepCache(false);
    settings.stepCache(false);
    EXPECT_EQ(world.model.settings.maxCacheGB_, 2);
    EXPECT_FALSE(settings.canStepCacheDown());
    // The total includes the quality change above: 1 for quality plus 1 for the single effective
    // step makes 2.
    EXPECT_EQ(world.model.app.log.count("updateTranscoderEnvironment"), 2) << "one step, then none at the bottom";
    EXPECT_EQ(settings.cacheLabel(), "Keep up to 2 GB of segments");
}

TEST(SettingsViewModel, FfmpegRowAndFolderChoice) {
    FakeWorld world;
    auto& settings = world.settings();
    EXPECT_EQ(settings.toolsText(), "Not found");
    EXPECT_FALSE(settings.toolsFound());
    EXPECT_FALSE(settings.useDefaultShown());
    EXPECT_EQ(settings.cacheInUse(), "0 bytes");

    settings.chooseFFmpegFolder();
    // The request is on record as soon as the panel is asked for, before any answer exists.
    EXPECT_FALSE(world.desktop.panels.requests.back().startInVideos) << "ffmpeg is seldom among the videos";
    // The answer is delivered only by answerPending, so the choice and the tool search happen
    // after chooseFFmpegFolder has returned.
    world.desktop.panels.answers.push_back({"/opt/ff"});
    world.desktop.panels.answerPending();
    EXPECT_TRUE(settings.useDefaultShown());
    EXPECT_EQ(world.model.app.log.count("checkTools"), 1);
    settings.chooseFFmpegFolder();
    world.desktop.panels.answers.push_back({"/opt/ff"});
    world.desktop.panels.answerPending();
    EXPECT_EQ(world.model.app.log.count("checkTools"), 2) << "the same folder is searched again";

    world.model.app.tools_ = FFmpegTools{.ffmpeg = "/opt/ff/ffmpeg", .ffprobe = "/opt/ff/ffprobe", .version = "6.1",
                                         .encoders = {}};
    world.model.app.tell(AppPort::Change::tools);
    EXPECT_EQ(settings.toolsText(), "6.1 \u2014 /opt/ff/ffmpeg");

    // Going back to the default also searches again, which is the third checkTools after the two
    // folder choices.
    settings.useDefaultFFmpeg();
    EXPECT_FALSE(settings.useDefaultShown());
    EXPECT_EQ(world.model.app.log.count("checkTools"), 3);
}

TEST(SettingsViewModel, AppleTVsForgetAndRemove) {
    FakeWorld world;
    auto& settings = world.settings();
    EXPECT_EQ(settings.foundNote(), "None yet. Open Velmora on the Apple TV with Web Remote on.");
    EXPECT_EQ(settings.addedNote(), "Add one from Play on Apple TV \u2192 Add by Address.");

    const AppleTV den{.name = "Den", .host = "10.0.0.5", .port = 8080};
    // The same host and port stand in both lists, so the test can tell removing the added entry
    // from losing the discovered one.
    world.model.tvs.discovered_ = {den};
    world.model.tvs.manual_ = {{.name = "Den", .host = "10.0.0.5", .port = 8080, .addedByHand = true}};
    world.model.tvs.tell(TVBrowserPort::Change::discovered);
    EXPECT_EQ(settings.found().size(), 1);
    EXPECT_EQ(settings.foundNote(), "");

    // An Apple TV is keyed as host:port. Forgetting has two halves, the web PIN held by the TV
    // browser and the pairing held by the app, and both must get the same key.
    settings.forgetPairing("10.0.0.5:8080");
    EXPECT_EQ(world.model.tvs.log.calls(), (std::vector<Call>{{"saveWebPIN", {"(none)", "10.0.0.5:8080"}}}));
    EXPECT_EQ(world.model.app.log.calls(), (std::vector<Call>{{"forgetTVPairing", {"10.0.0.5:8080"}}}));

    settings.removeAddedTV("10.0.0.5:8080");
    EXPECT_TRUE(settings.added().isEmpty());
    EXPECT_EQ(settings.found().size(), 1) << "still found on the network";

    world.model.tvs.discoveryProblem_ = TVBrowser::Problem{TVBrowser::Problem::Type::localNetworkDenied, -65570};
    // With the list empty the "None yet" note would apply as well, so this checks which of the two
    // wins.
    world.model.tvs.discovered_.clear();
    world.model.tvs.tell(TVBrowserPort::Change::problems);
    EXPECT_TRUE(settings.foundNoteIsWarning()) << "the refusal, not the empty-list note";
}

}  // namespace
}  // namespace velmora::ui
