/*
 * Checks the main window's view model: the footer, the badges in the sidebar, the stored section,
 * the file panels and the update check. Each test changes a fake port and announces it with
 * tell(), or calls a method as a button would, then reads the view model's texts or the fakes'
 * call logs. Panels answer in two steps: opening one records a request, and answerPending() later
 * delivers the answer.
 */
#include "ui/main_view_model.h"

#include <gtest/gtest.h>

#include "ui/gallery/fake_world.h"

namespace velmora::ui {
namespace {

TEST(MainViewModel, FooterFollowsTheServer) {
    FakeWorld world;
    auto& main = world.main();
    auto& app = world.model.app;
    // Counts signals as well as texts, since an announcement that alters nothing in the footer
    // must not make QML read it again.
    int footerChanges = 0;
    QObject::connect(&main, &MainViewModel::footerChanged, [&] { ++footerChanges; });

    EXPECT_EQ(main.statusText(), "Server stopped");
    EXPECT_FALSE(main.online());
    EXPECT_EQ(main.addressText(), "") << "no port, no error: the dot and the status only";

    // Status, address and online state all change with the port, yet the footer sends one signal
    // for them together.
    app.serverPort_ = 8790;
    app.tell(AppPort::Change::serverPort);
    EXPECT_EQ(main.statusText(), "Local Server Online");
    EXPECT_TRUE(main.online());
    EXPECT_EQ(main.addressText(), "studio.local · port 8790");
    EXPECT_EQ(main.devicesText(), "") << "no clients: no count";
    EXPECT_EQ(footerChanges, 1);

    app.tell(AppPort::Change::serverPort);
    EXPECT_EQ(footerChanges, 1) << "nothing changed: no signal";

    app.clients_ = {ClientTracker::Client{.address = "10.0.0.2", .userAgent = "AppleTV", .lastPath = "/", .lastSeen = {}}};
    app.tell(AppPort::Change::clients);
    EXPECT_EQ(main.devicesText(), "1");
    EXPECT_EQ(main.devicesTooltip(), "1 device using the companion now");

    // Two fields change but only the error is announced, so the footer has to read the port again
    // too: it must say stopped and drop the address.
    app.serverPort_.reset();
    app.serverError_ = "Ports 8790–8799 are all in use.";
    app.tell(AppPort::Change::serverError);
    EXPECT_EQ(main.statusText(), "Server stopped");
    EXPECT_EQ(main.errorText(), "Ports 8790–8799 are all in use.");
    EXPECT_EQ(main.addressText(), "");
}

TEST(MainViewModel, EachTryAgainStartsTheServerOnce) {
    FakeWorld world;
    world.model.app.serverError_ = "Can't listen.";
    auto& main = world.main();
    main.tryAgain();
    EXPECT_EQ(world.model.app.log.count("startServer"), 1);
    // The error is still set, as the fake doesn't clear it. The second press must start the server
    // again and not be taken for a repeat.
    main.tryAgain();
    EXPECT_EQ(world.model.app.log.count("startServer"), 2) << "a second press starts another";
}

TEST(MainViewModel, BadgesCountPlayingAndActiveTranscodes) {
    FakeWorld world;
    auto& main = world.main();
    // Reads by row position: 0 is the play row and 3 the transcoding row. A missing badge also
    // reads as 0 here.
    const auto badge = [&](int row) { return main.rows()[row].toMap()["badge"].toInt(); };
    EXPECT_EQ(badge(0), 0);

    world.model.sender.phase_ = SendController::Phase::preparing("Getting Movie ready…");
    world.model.sender.tell(SenderPort::Change::phase);
    EXPECT_EQ(badge(0), 0) << "preparing shows none";
    world.model.sender.phase_ = SendController::Phase::playing();
    world.model.sender.tell(SenderPort::Change::phase);
    EXPECT_EQ(badge(0), 1);

    TranscodeSnapshot encoding, paused, finished;
    encoding.state = TranscodeSnapshot::State::encoding;
    paused.state = TranscodeSnapshot::State::paused;
    finished.state = TranscodeSnapshot::State::finished;
    // Three sessions give a badge of 2: a paused transcode still counts as active, a finished one
    // doesn't.
    world.model.app.sessions_ = {encoding, paused, finished};
    world.model.app.tell(AppPort::Change::sessions);
    EXPECT_EQ(badge(3), 2) << "encoding and paused count, finished does not";
}

TEST(MainViewModel, SectionIsRestoredAndKept) {
    struct Row {
        std::optional<nlohmann::json> stored;
        QString expected;
        const char* why;
    };
    // A stored value is used if it is text and matches a section exactly, capitals included; the
    // others fall back to "play".
    const Row rows[] = {
        {std::nullopt, "play", "nothing stored"},
        {nlohmann::json("locations"), "locations", "a known section"},
        {nlohmann::json("Locations"), "play", "not exactly a raw value"},
        {nlohmann::json(3), "play", "not text"},
    };
    for (const auto& row : rows) {
        FakeWorld world;
        // Stored before main() is first called, because the section is restored from the defaults
        // at that point.
        if (row.stored) world.defaults.set("section", *row.stored);
        EXPECT_EQ(world.main().section(), row.expected) << row.why;
    }
    FakeWorld world;
    world.main().setSection("transcoding");
    EXPECT_EQ(world.defaults.object("section"), nlohmann::json("transcoding"));
    // An unknown name is ignored here, without the fallback to "play" that a bad stored value
    // gets.
    world.main().setSection("settings");
    EXPECT_EQ(world.main().section(), "transcoding") << "an unknown section keeps the choice";
}

TEST(MainViewModel, PanelsPlayTheChosenFileAndShareTheChosenFoldersOnTheirScreens) {
    FakeWorld world;
    auto& main = world.main();
    // Starts on another section, so that the later move to "play" is caused by the chosen file.
    main.setSection("locations");
    main.openVideoPanel();
    ASSERT_EQ(world.desktop.panels.requests.size(), 1u);
    EXPECT_EQ(world.desktop.panels.requests[0].title, "Play a Video on Apple TV");
    EXPECT_EQ(world.desktop.panels.requests[0].acceptLabel, "Play");
    EXPECT_NE(world.desktop.panels.requests[0].nameFilters.at(0).find("*.mkv"), std::string::npos);
    // Answers are queued in advance, and answerPending() hands the next one to the waiting panel.
    world.desktop.panels.answers.push_back({"/home/ann/Movie.mkv"});
    world.desktop.panels.answerPending();
    EXPECT_EQ(world.model.app.log.calls().back(), (Call{"play", {"/home/ann/Movie.mkv"}}));
    EXPECT_EQ(main.section(), "play") << "the send shows there";

    main.setSection("transcoding");
    main.openVideoPanel();
    // No answer was queued this time, which counts as cancelling.
    world.desktop.panels.answerPending();  // cancelled
    EXPECT_EQ(world.model.app.log.count("play"), 1) << "a cancelled panel does nothing";
    EXPECT_EQ(main.section(), "transcoding") << "nor moves the window";

    main.openSharePanel();
    EXPECT_EQ(world.desktop.panels.requests.back().title, "Share Folders with Apple TV");
    EXPECT_EQ(world.desktop.panels.requests.back().kind, PanelRequest::Kind::folders);
    world.desktop.panels.answers.push_back({"/srv/films"});
    world.desktop.panels.answerPending();
    // Compares the whole log: the folders are added in one call, and nothing else reached the
    // library.
    EXPECT_EQ(world.model.library.log.calls(), (std::vector<Call>{{"addSharedFolders", {"/srv/films"}}}));
    EXPECT_EQ(main.section(), "folders");
}

TEST(MainViewModel, CheckForUpdatesFollowsCanCheck) {
    FakeWorld world;
    auto& main = world.main();
    world.model.updates.canCheck_ = false;
    world.model.updates.tell(UpdatesPort::Change::canCheck);
    EXPECT_FALSE(main.canCheckForUpdates());
    // Called directly, past the disabled menu entry: the method itself must check canCheck, as the
    // log shows.
    main.checkForUpdates();
    EXPECT_EQ(world.model.updates.log.count("checkForUpdates"), 0);
    world.model.updates.canCheck_ = true;
    world.model.updates.tell(UpdatesPort::Change::canCheck);
    main.checkForUpdates();
    EXPECT_EQ(world.model.updates.log.count("checkForUpdates"), 1);
}

}  // namespace
}  // namespace velmora::ui
