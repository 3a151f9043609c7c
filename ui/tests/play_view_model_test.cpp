/*
 * Checks the play screen's parts against a fake world: the strip of TVs, the now playing card, the
 * PIN sheet, the drop zone and the lines for preparing and failing. Tests set fields on a fake
 * port, announce them with tell(), and read the part's state or the calls logged by the ports.
 * Thumbnails are answered by hand, so a test decides which request finishes, and when.
 */
#include "ui/play_view_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "ui/gallery/fake_world.h"

namespace velmora::ui {
namespace {

// One TV is found on the network and one is added by hand. The strip puts found ones first, so the
// den is row 0 and the attic row 1.
const AppleTV den{.name = "Den", .host = "10.0.0.5", .port = 8080, .velmoraSeen = true};
const AppleTV attic{.name = "Attic", .host = "10.0.0.9", .port = 8080, .addedByHand = true};

// Tests that swap films change the path alone; the title, route and address stay equal, so the
// source is what tells two films apart.
SendController::Current playing(const std::string& path, const AppleTV& tv) {
    return {.source = SendSource::file(path), .title = "Movie", .tv = tv, .route = SendRoute::direct("HEVC"),
            .address = "http://127.0.0.1/x"};
}

TEST(PlayViewModel, AChangeToOneCardUpdatesOnlyItsRow) {
    FakeWorld world;
    world.model.tvs.discovered_ = {den};
    world.model.tvs.manual_ = {attic};
    auto& strip = *world.play().strip();
    ASSERT_EQ(strip.count(), 2);
    QSignalSpy changed(&strip, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&strip, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&strip, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&strip, &QAbstractItemModel::rowsRemoved);

    // Choosing the attic must refresh row 1 and leave the den's card as it is.
    world.model.app.selectedTV_ = attic;
    world.model.app.tell(AppPort::Change::selectedTV);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);

    // Position reports concern the now playing card. If they refreshed the strip, its cards would
    // be updated throughout playback.
    world.model.sender.status_ = TVStatus{.playing = true, .title = {}, .url = {}, .position = 3, .duration = 9};
    world.model.sender.tell(SenderPort::Change::status);
    EXPECT_EQ(changed.count(), 1) << "a status report touches no card";

    // The new TV goes in after the den and before the attic, at row 1, found by its host and port
    // as key.
    world.model.tvs.discovered_ = {den, {.name = "Bedroom", .host = "10.0.0.6", .port = 8080}};
    world.model.tvs.tell(TVBrowserPort::Change::discovered);
    EXPECT_EQ(inserted.count(), 1) << "a new TV is inserted";
    EXPECT_EQ(strip.rows()[1].value("key").toString(), "10.0.0.6:8080");
    world.model.tvs.discovered_ = {};
    world.model.tvs.tell(TVBrowserPort::Change::discovered);
    // The den and the bedroom go with one signal each, and the attic stays. Without a reset, the
    // remaining card keeps its delegate.
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(reset.count(), 0) << "no card is made again";
}

TEST(PlayViewModel, ForgetDeletesTheWebPINBeforeForgettingThePairing) {
    FakeWorld world;
    world.model.tvs.discovered_ = {den};
    auto& strip = *world.play().strip();
    // The den is in the found list, so remove() does nothing and the log of the TVs holds just the
    // call that forget() makes.
    strip.remove("10.0.0.5:8080");
    strip.forget("10.0.0.5:8080");
    // Forgetting touches two ports: the web PIN is saved as none with the TVs, and the pairing is
    // dropped by the app.
    EXPECT_EQ(world.model.tvs.log.calls(), (std::vector<Call>{{"saveWebPIN", {"(none)", "10.0.0.5:8080"}}}))
        << "a found TV is never removed";
    EXPECT_EQ(world.model.app.log.calls(), (std::vector<Call>{{"forgetTVPairing", {"10.0.0.5:8080"}}}));
}

TEST(PlayViewModel, AThumbnailForASourceNoLongerCurrentIsDropped) {
    FakeWorld world;
    auto& sender = world.model.sender;
    auto& app = world.model.app;
    auto& card = *world.play().nowPlaying();
    sender.current_ = playing("/films/A.mkv", den);
    sender.tell(SenderPort::Change::current);
    ASSERT_TRUE(app.answerThumbnail("/films/A.mkv", "/cache/a.jpg"));
    EXPECT_EQ(card.thumbnail(), "file:///cache/a.jpg");

    // The title changes and the source doesn't, so no new request may be waiting.
    sender.current_->title = "Renamed";
    sender.tell(SenderPort::Change::current);
    EXPECT_TRUE(app.thumbnailRequests.empty()) << "only a new source asks again";

    // B is replaced by C before its picture arrives, which leaves two requests open. B's late
    // answer must be ignored, or the card would show B's picture over C.
    sender.current_ = playing("/films/B.mkv", den);
    sender.tell(SenderPort::Change::current);
    sender.current_ = playing("/films/C.mkv", den);
    sender.tell(SenderPort::Change::current);
    EXPECT_EQ(card.thumbnail(), "file:///cache/a.jpg") << "the old picture stays meanwhile";
    ASSERT_TRUE(app.answerThumbnail("/films/B.mkv", "/cache/b.jpg"));
    EXPECT_EQ(card.thumbnail(), "file:///cache/a.jpg") << "B is no longer current";
    // An answer without a picture still counts for the current source: it clears A's picture,
    // which was kept until now.
    ASSERT_TRUE(app.answerThumbnail("/films/C.mkv", std::nullopt));
    EXPECT_EQ(card.thumbnail(), "") << "none for the current source: the placeholder";
}

TEST(PlayViewModel, ThePINSheetKeepsItsTextForOneTVOnly) {
    FakeWorld world;
    auto& access = world.model.senderAccess;
    auto& sheet = *world.play().pinSheet();
    const auto need = TVPairingNeed{.reason = TVPairingNeed::Reason::first, .pinRequired = true};
    access.prompt_ = TVPrompt{.tv = den, .kind = TVPrompt::Kind::pair(need), .error = {}, .waiting = false};
    access.tell(AccessPort::Change::prompt);
    ASSERT_TRUE(sheet.shown());
    sheet.confirm();
    EXPECT_TRUE(access.log.calls().empty()) << "an empty field sends nothing";

    // The text is kept through waiting and through a refusal, so the user can correct one digit
    // and send again.
    sheet.setPin("1234");
    access.prompt_->waiting = true;
    access.tell(AccessPort::Change::prompt);
    // A second press while the first PIN is being checked would otherwise submit twice.
    sheet.confirm();
    EXPECT_TRUE(access.log.calls().empty()) << "nothing while waiting";
    access.prompt_->waiting = false;
    access.prompt_->error = "That isn't the PIN. It's on the Apple TV, in Velmora under Remote.";
    access.tell(AccessPort::Change::prompt);
    EXPECT_EQ(sheet.pin(), "1234") << "a wrong PIN can be corrected";
    sheet.confirm();
    EXPECT_EQ(access.log.calls(), (std::vector<Call>{{"submitPrompt", {"1234"}}}));

    // The prompt changes TV without closing first. A PIN belongs to one TV, so the text must not
    // carry over.
    access.prompt_->tv = attic;
    access.tell(AccessPort::Change::prompt);
    EXPECT_EQ(sheet.pin(), "") << "another TV's prompt starts empty";

    // The dialog can report closing more than once, so only a prompt that is still there may be
    // cancelled.
    sheet.closed();
    EXPECT_EQ(access.log.count("cancelPrompt"), 1);
    sheet.closed();
    EXPECT_EQ(access.log.count("cancelPrompt"), 1) << "a prompt already gone is not cancelled again";
}

TEST(PlayViewModel, ADropPrefersTheURIListsTextOverItsURLs) {
    FakeWorld world;
    auto& zone = *world.play().dropZone();
    EXPECT_TRUE(zone.drop("# comment\r\nsmb://nas/a\r\nHTTPS://Host/x\r\n", {"https://host/x"}));
    // With no text the URLs are used, but neither scheme can be played, so the drop is refused and
    // nothing is logged.
    EXPECT_FALSE(zone.drop("", {"ftp://host/a", "smb://nas/b"}));
    EXPECT_TRUE(zone.drop("", {"ftp://host/a", "file:///b.mkv"}));
    EXPECT_EQ(world.model.app.log.calls(),
              (std::vector<Call>{{"play", {"HTTPS://Host/x"}}, {"play", {"file:///b.mkv"}}}));
}

TEST(PlayViewModel, PreparingShowsItsLineAndFailingItsBanner) {
    FakeWorld world;
    auto& play = world.play();
    auto& sender = world.model.sender;
    sender.phase_ = SendController::Phase::preparing("Getting Concert ready\u2026");
    sender.tell(SenderPort::Change::phase);
    EXPECT_TRUE(play.preparingLine());
    EXPECT_EQ(play.phaseText(), "Getting Concert ready\u2026");
    // Preparing and failing exclude each other: the line has to go when the banner comes.
    sender.phase_ = SendController::Phase::failed("No way.");
    sender.tell(SenderPort::Change::phase);
    EXPECT_FALSE(play.preparingLine());
    EXPECT_TRUE(play.errorBanner());
    play.dismissFailure();
    // Looking again is a stop followed by a start, in this order, so that browsing begins afresh.
    play.lookAgain();
    EXPECT_EQ(sender.log.calls(), (std::vector<Call>{{"dismissFailure", {}}}));
    EXPECT_EQ(world.model.tvs.log.calls(), (std::vector<Call>{{"stopBrowsing", {}}, {"startBrowsing", {}}}));
}

}  // namespace
}  // namespace velmora::ui
