/*
 * Checks the locations screen and its sheets against a fake world, with no TV or network behind
 * them. A test writes the fake model's fields directly, then calls tell() to announce the change,
 * as the view models react to the announcement and not to the write. Results are read back from
 * the screen's rows and counts, from Qt signals, from the model's fields, or from the log of calls
 * the fakes received. State set before world.locations() is called needs no tell().
 */
#include "ui/locations_view_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ui/gallery/fake_world.h"

namespace velmora::ui {
namespace {

using Change = LocationsPort::Change;
using Phase = LocationsModel::Phase;

const AppleTV den{.name = "Den", .host = "10.0.0.6", .port = 8080};
const AppleTV attic{.name = "Attic", .host = "10.0.0.7", .port = 8080};

// A world with two TVs known and the den chosen.
struct LocationsWorld : FakeWorld {
    LocationsWorld() {
        // Written without tell(): the tests ask for their screen after this constructor has run.
        model.tvs.discovered_ = {den, attic};
        model.app.selectedTV_ = den;
    }
    // Tells even when the TV is the one already chosen, so that a test can check that a repeated
    // announcement loads nothing.
    void choose(const std::optional<AppleTV>& tv) {
        model.app.selectedTV_ = tv;
        model.app.tell(AppPort::Change::selectedTV);
    }
    // Counts over the world's whole life, so the expected numbers in a test add up from one step
    // to the next.
    int refreshes() const { return model.locations.log.count("refreshLocations"); }
};

TEST(LocationsViewModel, RowsAreKeyedByIdWithDividersBetweenRowsOnly) {
    struct Row {
        std::vector<std::string> ids;
        std::vector<bool> dividers;
        const char* why;
    };
    // A divider belongs to a row whose id differs from the last row's id. In the third case the
    // ids are c, b, c: row 0 matches the last id and gets none, row 1 differs and gets one, row 2
    // is the last itself.
    const Row rows[] = {
        {{"a"}, {false}, "one row, no divider"},
        {{"a", "b", "c"}, {true, true, false}, "three rows, two dividers"},
        {{"c", "b", "c"}, {false, true, false}, "a row with the last one's id counts as the last"},
    };
    for (const auto& row : rows) {
        LocationsWorld world;
        auto& screen = world.locations();
        world.model.locations.servers_.clear();
        for (const auto& id : row.ids) {
            world.model.locations.servers_.push_back({.id = id, .name = id, .kind = "smb", .address = "nas"});
        }
        // The screen was made before the servers were replaced, so it learns of them here.
        world.model.locations.tell(Change::servers);
        std::vector<bool> dividers;
        for (const auto& entry : screen.servers()->rows()) dividers.push_back(entry.divider);
        EXPECT_EQ(dividers, row.dividers) << row.why;
        EXPECT_EQ(screen.servers()->rows().front().id, QString::fromStdString(row.ids.front())) << row.why;
    }
}

// Only the lists their sections show make rows, so that stale entries make none.
TEST(LocationsViewModel, OnlyTheListsTheSectionsShowMakeRows) {
    struct Row {
        bool chosen;
        std::optional<std::string> listError;
        std::optional<std::string> streamsError;
        int servers;
        int streams;
        const char* why;
    };
    // The servers need a chosen TV and no list error. The streams need both of these and no error
    // of their own, so a streams error takes away one list and a list error takes away two.
    const Row rows[] = {
        {true, {}, {}, 2, 1, "both lists"},
        {false, {}, {}, 0, 0, "no TV: the lists of the last one make no rows"},
        {true, "Refused", {}, 0, 0, "a failed servers list hides both"},
        {true, {}, "Refused", 2, 0, "failed streams keep the servers"},
    };
    for (const auto& row : rows) {
        LocationsWorld world;
        auto& locations = world.model.locations;
        locations.servers_ = {{.id = "a", .name = "NAS", .kind = "smb", .address = "nas"},
                              {.id = "b", .name = "Films", .kind = "smb", .address = "films"}};
        // Has the same id as the first server: the two lists are counted apart, so the first case
        // still expects 2 and 1.
        locations.streams_ = {{.id = "a", .name = "News", .kind = "master", .address = "https://tv/news"}};
        locations.listError_ = row.listError;
        locations.streamsError_ = row.streamsError;
        if (!row.chosen) world.model.app.selectedTV_.reset();
        auto& screen = world.locations();
        EXPECT_EQ(screen.serverCount(), row.servers) << row.why;
        EXPECT_EQ(screen.streamCount(), row.streams) << row.why;
        // The count given to the screen and the rows in the list model must agree, or a section
        // would show a number that its rows don't match.
        EXPECT_EQ(screen.servers()->rowCount(), row.servers) << row.why;
    }
}

// A reset makes a view drop its delegates and build them again, while dataChanged refreshes one
// row in place. The ids decide which happens: the same ids in the same order update rows, another
// set of ids resets.
TEST(LocationsViewModel, ANewValueChangesItsRowWithoutMakingTheListAnew) {
    LocationsWorld world;
    auto& locations = world.model.locations;
    locations.servers_ = {{.id = "a", .name = "NAS", .kind = "smb", .address = "nas"},
                          {.id = "b", .name = "Films", .kind = "smb", .address = "films"}};
    auto& screen = world.locations();
    QSignalSpy changed(screen.servers(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(screen.servers(), &QAbstractItemModel::modelReset);
    locations.servers_[1].name = "Movies";
    locations.tell(Change::servers);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(reset.size(), 0);
    // Loading is announced while the servers stay equal, so the count of dataChanged stays at 1
    // from the rename before.
    locations.isLoading_ = true;
    locations.tell(Change::isLoading);
    EXPECT_EQ(changed.size(), 1) << "the same rows again";
    locations.servers_.push_back({.id = "c", .name = "New", .kind = "smb", .address = "new"});
    locations.tell(Change::servers);
    EXPECT_EQ(reset.size(), 1) << "another id: the list anew";
}

// Follows the running count of loads: 0 before the screen is shown, 1 on showing, still 1 for the
// same TV, 2 for the den, 2 with no TV, 3 when the den returns, and 3 after hiding.
TEST(LocationsViewModel, LoadsWhenShownAndWhenTheChosenTVChangesWhileShown) {
    LocationsWorld world;
    auto& screen = world.locations();
    world.choose(attic);
    EXPECT_EQ(world.refreshes(), 0) << "not shown yet";
    screen.screenShown();
    EXPECT_EQ(world.model.locations.log.calls().back(), (Call{"refreshLocations", {attic.id()}}));
    world.choose(attic);
    EXPECT_EQ(world.refreshes(), 1) << "the same TV again";
    world.choose(den);
    EXPECT_EQ(world.refreshes(), 2);
    world.choose(std::nullopt);
    EXPECT_EQ(world.refreshes(), 2) << "no TV, no load";
    // The den was also the last TV loaded. Losing the TV in between has to be remembered, or this
    // would pass for the same TV again and load nothing.
    world.choose(den);
    EXPECT_EQ(world.refreshes(), 3) << "the TV appears again";
    screen.screenHidden();
    world.choose(attic);
    EXPECT_EQ(world.refreshes(), 3) << "hidden";
}

TEST(LocationsViewModel, AnEditWritesTheDraftAndThePhaseOnceEach) {
    LocationsWorld world;
    auto& sheet = *world.locations().addLocation();
    // A failure left from an earlier try, so that the edit has a phase to clear.
    world.model.locations.phase_ = Phase::failed("Refused.");
    std::vector<Change> heard;
    const auto watch = world.model.locations.observe([&](Change change) { heard.push_back(change); });
    sheet.edit("address", "sftp://me:pw@nas:2222/media");
    // Compares the whole list, so a second write of the draft, or the phase written first, fails
    // the test.
    EXPECT_EQ(heard, (std::vector<Change>{Change::draft, Change::phase}));
    const auto& draft = world.model.locations.draft_;
    EXPECT_EQ(draft.kind, SourceKind::sftp);
    EXPECT_EQ(draft.username, "me");
    EXPECT_EQ(draft.port, "2222");
    EXPECT_EQ(draft.address, "sftp://nas/media");
    EXPECT_EQ(world.model.locations.phase_, Phase::idle());

    sheet.edit("deviceKey", true);
    EXPECT_EQ(world.model.locations.log.calls().back(), (Call{"loadDeviceKey", {den.id()}}))
        << "choosing the Apple TV's key asks for its line";

    heard.clear();
    // This is the shortened address that the first edit left in the draft. A text field bound to
    // the draft sends it back this way, and a write here would announce a change that nobody made.
    sheet.edit("address", "sftp://nas/media");
    EXPECT_TRUE(heard.empty()) << "the model's own value echoed back changes nothing";
    sheet.edit("nickname", "x");
    EXPECT_TRUE(heard.empty()) << "an unknown field";
}

TEST(LocationsViewModel, TrustNeedsAFingerprintAndATV) {
    using Prompt = LocationsModel::TrustPrompt;
    LocationsWorld world;
    auto& sheet = *world.locations().addLocation();
    auto& locations = world.model.locations;
    // The fingerprint is empty, so trust() must neither submit nor close the prompt.
    locations.trust_ = Prompt{Prompt::Kind::hostKey, "", "A new key."};
    sheet.trust();
    EXPECT_EQ(locations.log.count("submitLocation"), 0) << "nothing the user saw to trust";
    EXPECT_TRUE(locations.trust_.has_value());
    EXPECT_FALSE(sheet.canTrust());

    locations.trust_ = Prompt{Prompt::Kind::hostKey, "SHA256:k", "A new key."};
    // Makes the submission after trusting repeat the last action, a test, which is the "test" in
    // the expected call.
    locations.lastWasTest_ = true;
    world.choose(std::nullopt);
    sheet.trust();
    EXPECT_EQ(locations.log.count("submitLocation"), 0) << "no TV";
    // The prompt isn't set again: the refused trust() without a TV must have left it in place for
    // this one to succeed.
    world.choose(den);
    sheet.trust();
    EXPECT_EQ(locations.log.calls().back(), (Call{"submitLocation", {den.id(), "test", "SHA256:k"}}));
    EXPECT_FALSE(locations.trust_.has_value());
}

TEST(LocationsViewModel, CancelAndTheScreenGoingCloseTheSheets) {
    LocationsWorld world;
    auto& screen = world.locations();
    auto& locations = world.model.locations;
    // Cancelling has three things to undo: the open sheet, the failure and the trust prompt. One
    // left behind would show up when the sheet is next opened.
    locations.isAdding_ = true;
    locations.phase_ = Phase::failed("x");
    locations.trust_ = LocationsModel::TrustPrompt{};
    screen.addLocation()->cancel();
    EXPECT_FALSE(locations.isAdding_);
    EXPECT_FALSE(locations.trust_.has_value());
    EXPECT_EQ(locations.phase_, Phase::idle());

    locations.subtitlesPhase_ = Phase::failed("x");
    locations.isEditingSubtitles_ = true;
    screen.subtitles()->cancel();
    EXPECT_FALSE(locations.isEditingSubtitles_);
    EXPECT_EQ(locations.subtitlesPhase_, Phase::idle());

    locations.isAddingStream_ = true;
    // Hiding the screen must close the stream sheet without a cancel() from the sheet itself.
    screen.screenShown();
    screen.screenHidden();
    EXPECT_FALSE(locations.isAddingStream_);
}

TEST(LocationsViewModel, SubtitlesSignInSendsTheTrimmedRequestAndAnEditClearsAFailure) {
    LocationsWorld world;
    auto& sheet = *world.locations().subtitles();
    auto& locations = world.model.locations;
    // The spaces must be gone from the call, which logs "ana" and the id of the den. The log entry
    // has no password in it.
    sheet.edit("username", " ana ");
    sheet.edit("password", "pw");
    sheet.signIn();
    EXPECT_EQ(locations.log.calls().back(), (Call{"saveSubtitlesAccount", {"ana", den.id()}}));
    locations.subtitlesPhase_ = Phase::failed("Refused.");
    EXPECT_EQ(sheet.failure(), "Refused.");
    // Typing again takes the failure away before the next sign-in is sent.
    sheet.edit("password", "pw2");
    EXPECT_EQ(locations.subtitlesPhase_, Phase::idle());
}

}  // namespace
}  // namespace velmora::ui
