// The locations model over the program's link service and remote API client, against
// the fake Velmora app on 127.0.0.1.
#include "model/locations_model.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>

#include "model/main_executor.h"
#include "testing/location_draft_cases.h"
#include "model/tests/locations_sheet_double.h"
#include "testing/fake_velmora_app.h"
#include "testing/run_awaitable.h"
#include "testing/test_link_service.h"

namespace velmora {
// Named: the suite is compiled in batches, and the locations and send tests alias the same names.
namespace locations_model_test {

using namespace std::chrono_literals;
using nlohmann::json;
using test_support::FakeVelmoraApp;
using Change = LocationsModel::Change;
using Phase = LocationsModel::Phase;
using TrustPrompt = LocationsModel::TrustPrompt;
using ServerAnswer = FakeVelmoraApp::ServerAnswer;
using StreamAnswer = FakeVelmoraApp::StreamAnswer;
using test_support::draftWith;
using test_support::streamDraftWith;

const json nas = {{"id", "s1"}, {"name", "NAS"}, {"kind", "smb"}, {"address", "nas"}, {"fromCompanion", false}};
const json news = {{"id", "t1"}, {"name", "News"}, {"kind", "playlist"}, {"address", "http://news/live.m3u8"}};
const json annaAccount = {{"username", "anna"}, {"needsAPIKey", true}, {"asksForAPIKey", false}};
// The whole text a user sees when a password would have to go to a TV that offers no link.
const std::string tooOld =
    "Velmora on this Apple TV is too old to receive passwords safely. Update it, then try again.";

// One server, one stream and one signed-in account, so a list that was filled has size 1 and a
// cleared one 0.
FakeVelmoraApp::Locations listedLocations() {
    FakeVelmoraApp::Locations locations;
    locations.servers = json::array({nas});
    locations.streams = json::array({news});
    locations.subtitles.state = annaAccount;
    return locations;
}

// "METHOD /path" of every request, over the link or plain HTTP.
std::vector<std::string> asked(const FakeVelmoraApp& app) {
    // Link requests come before plain ones whatever their real order, so the sequence is
    // meaningful only for an app that was asked in one way.
    std::vector<std::string> requests;
    for (const auto& frame : app.linkFrames("http"))
        requests.push_back(frame.header.value("method", "") + " " + frame.header.value("path", ""));
    for (const auto& request : app.httpRequests()) requests.push_back(request.method + " " + request.target);
    return requests;
}

// The bodies posted to `path` over the link.
std::vector<json> posted(const FakeVelmoraApp& app, const std::string& path) {
    // Bodies are parsed, so comparisons do not depend on key order or spacing. A body that is not
    // JSON throws and fails the test.
    std::vector<json> bodies;
    for (const auto& frame : app.linkFrames("http"))
        if (frame.header.value("method", "") == "POST" && frame.header.value("path", "") == path)
            bodies.push_back(json::parse(frame.body));
    return bodies;
}

// Lets a test state the expected entries with the same JSON the fake app serves.
template <typename Entry>
std::vector<Entry> entries(const json& list) {
    return list.get<std::vector<Entry>>();
}

// One model over the links to one fake app, on the test's thread.
struct Rig {
    // Members are initialized in the order they are declared, and that order carries the
    // dependencies: the TV needs the app's port, the links need the keys, and the model needs the
    // links, the secrets and the HTTP client. Destruction runs backwards, so the model goes before
    // what it was given by reference.
    explicit Rig(asio::io_context& main, FakeVelmoraApp::Options options = {})
        : app(std::make_unique<FakeVelmoraApp>(options)), tv{"Den", "127.0.0.1", app->port()},
          links(test_support::makeTestLinkService(main.get_executor(), keys)),
          model(LocationsModel::make(main.get_executor(), links, secrets, http)), sheet(*model) {
        app->keepLocations(listedLocations());
    }

    // Behind a pointer so that a test can destroy it in the middle of a run, as if the TV had been
    // switched off.
    std::unique_ptr<FakeVelmoraApp> app;
    HttpClient http{2};
    // A store apart from `secrets`: this one belongs to the link service, the other to the model.
    std::shared_ptr<MemorySecretStore> keys = std::make_shared<MemorySecretStore>();
    MemorySecretStore secrets;
    AppleTV tv;
    std::shared_ptr<TVLinkService> links;
    // The one strong reference the rig holds. The test on waiting retries resets it to see whether
    // something else keeps the model alive.
    std::shared_ptr<LocationsModel> model;
    test_support::LocationsSheetDouble sheet;
};

class LocationsModelTest : public ::testing::Test {
protected:
    // Declared before the rig, so it outlives the model and the links that run on it.
    asio::io_context main;
    Rig rig{main};
    // This and the next two refer into the rig. After a test resets rig.model or rig.app, the
    // matching name must not be used again.
    LocationsModel& model = *rig.model;
    FakeVelmoraApp& app = *rig.app;
    const AppleTV& tv = rig.tv;

    // The constructor body runs once the rig exists and the destructor body before it goes, so the
    // thread is bound for the whole test.
    LocationsModelTest() { bindMainExecutorToThisThread(); }
    ~LocationsModelTest() override { unbindMainExecutor(); }

    // Runs at most one handler between checks, so a condition is seen soon after it becomes true.
    // The assertion returns from this helper alone; the test itself goes on after a timeout.
    void runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // An earlier operation that ran the context dry leaves it stopped, and no handler would
        // run without this.
        main.restart();
        while (!done() && std::chrono::steady_clock::now() < end) main.run_one_for(10ms);
        ASSERT_TRUE(done());
    }
    template <typename T>
    T await(asio::awaitable<T> operation) {
        return test_support::runAwaitable(main, std::move(operation));
    }
    // Runs the operation and any retry it left to a prompt that was answered.
    void run(asio::awaitable<void> operation, const Rig& on) {
        test_support::runAwaitable(main, std::move(operation));
        // The awaited operation can end while the model still has others running, so the count
        // must drop to zero before a test reads results.
        runUntil([&] { return on.model->operationsRunning() == 0; });
    }
    void run(asio::awaitable<void> operation) { run(std::move(operation), rig); }
    // Lets the retry of an answered prompt run to its end.
    void finishRetries(const Rig& on) {
        // The pending retry is checked along with the count, so that a retry which has not begun
        // is not mistaken for one that has ended.
        runUntil([&] { return !on.model->access().hasPendingRetry() && on.model->operationsRunning() == 0; });
    }
    // Pairs through the link service directly, so the model's prompts and observers are not
    // involved.
    void pair(const Rig& on) { ASSERT_EQ(await(on.links->pair(on.tv, "1234")), LinkHeader::Outcome::paired); }
    // The order matters: starting an add resets the draft, so one set beforehand would be lost.
    void startAdding(LocationDraft draft) {
        model.startAdding();
        model.setDraft(std::move(draft));
    }
};

TEST_F(LocationsModelTest, ARefreshAsksForServersStreamsAndTheAccountInTurn) {
    pair(rig);
    run(model.refreshLocations(tv));
    EXPECT_EQ(asked(app), (std::vector<std::string>{"GET /servers", "GET /streams", "GET /opensubtitles"}));
    EXPECT_EQ(model.servers(), entries<ServerListing::Entry>(json::array({nas})));
    EXPECT_EQ(model.streams(), entries<StreamListing::Entry>(json::array({news})));
    EXPECT_EQ(model.subtitles(), annaAccount.get<OpenSubtitlesState>());
    EXPECT_EQ(model.listError(), std::nullopt);
    // The flag goes up once and down once for the whole refresh, not once per request.
    EXPECT_EQ(rig.sheet.loading, (std::vector<bool>{true, false}));

    // The same answers again change nothing an observer hears of but the loading flag.
    rig.sheet.forget();
    run(model.refreshLocations(tv));
    // New answers are compared with the values held, so equal lists cause no redraw.
    EXPECT_EQ(rig.sheet.heard, (std::vector<Change>{Change::isLoading, Change::isLoading}));
}

// The servers request doubles as the check that the TV answers. When it fails, nothing further is
// asked and all three parts are emptied; a failure in either of the others empties its own part
// and leaves the rest.
TEST_F(LocationsModelTest, AFailedRequestClearsOnlyWhatItListsAndTheServersFailureEndsTheRefresh) {
    const struct {
        const char* path;
        std::vector<std::string> asked;
        bool servers, streams, account;  // still listed
        std::optional<std::string> listError, streamsError, subtitlesError;
    } cases[] = {
        {"/servers", {"GET /servers"}, false, false, false, "It is busy.", std::nullopt, std::nullopt},
        {"/streams",
         {"GET /servers", "GET /streams", "GET /opensubtitles"},
         true,
         false,
         true,
         std::nullopt,
         "It is busy.",
         std::nullopt},
        {"/opensubtitles",
         {"GET /servers", "GET /streams", "GET /opensubtitles"},
         true,
         true,
         false,
         std::nullopt,
         std::nullopt,
         "It is busy."},
    };
    for (const auto& testCase : cases) {
        // A new rig per row, because a scripted failure stays with its app and would spoil the
        // next row.
        Rig row(main);
        pair(row);
        // Fills the lists first; the second refresh can then show which of them a failure clears.
        run(row.model->refreshLocations(row.tv), row);
        // The "error" text of the answer is what the model shows for the part that failed.
        row.app->script("GET", testCase.path, 500, R"({"error":"It is busy."})");
        // Marks where the second refresh begins, so the requests of the first are left out of the
        // comparison.
        const std::size_t before = asked(*row.app).size();
        run(row.model->refreshLocations(row.tv), row);

        const auto requests = asked(*row.app);
        EXPECT_EQ(std::vector(requests.begin() + static_cast<long>(before), requests.end()), testCase.asked)
            << testCase.path;
        EXPECT_EQ(row.model->servers().size(), testCase.servers ? 1u : 0u) << testCase.path;
        EXPECT_EQ(row.model->streams().size(), testCase.streams ? 1u : 0u) << testCase.path;
        EXPECT_EQ(row.model->subtitles().has_value(), testCase.account) << testCase.path;
        EXPECT_EQ(row.model->listError(), testCase.listError) << testCase.path;
        EXPECT_EQ(row.model->streamsError(), testCase.streamsError) << testCase.path;
        EXPECT_EQ(row.model->subtitlesError(), testCase.subtitlesError) << testCase.path;
        EXPECT_FALSE(row.model->isLoading()) << testCase.path;
        // A status of 500 is just an error. A 401, in a later test, brings up a prompt instead.
        EXPECT_EQ(row.model->access().prompt(), std::nullopt) << testCase.path;
    }
}

TEST_F(LocationsModelTest, AnUnreachableTVEmptiesEverythingAndSaysWhy) {
    pair(rig);
    // Leaves a streams error behind, which shows below that losing the TV also clears old errors
    // and not just the lists.
    app.script("GET", "/streams", 500, R"({"error":"Streams are busy."})");
    run(model.refreshLocations(tv));
    ASSERT_EQ(model.streamsError(), "Streams are busy.");

    rig.app.reset();  // the TV goes away
    run(model.refreshLocations(tv));
    EXPECT_TRUE(model.servers().empty());
    EXPECT_TRUE(model.streams().empty());
    EXPECT_EQ(model.subtitles(), std::nullopt);
    ASSERT_TRUE(model.listError());
    // Only the start is compared, since the reason after the colon depends on how the connection
    // fails.
    EXPECT_TRUE(model.listError()->starts_with("Can't reach the Apple TV: ")) << *model.listError();
    EXPECT_EQ(model.streamsError(), std::nullopt);
    EXPECT_EQ(model.subtitlesError(), std::nullopt);
    EXPECT_FALSE(model.isLoading());
}

TEST_F(LocationsModelTest, APINAskedForTheAccountKeepsTheNewListsAndRunsAllThreeAgain) {
    pair(rig);
    app.script("GET", "/opensubtitles", 401, R"({"error":"PIN"})");
    run(model.refreshLocations(tv));
    // The two lists fetched before the refusal are kept, so the user still sees them behind the
    // prompt.
    EXPECT_EQ(model.servers().size(), 1u);
    EXPECT_EQ(model.streams().size(), 1u);
    EXPECT_EQ(model.subtitles(), std::nullopt);
    // The prompt stands in for the failure: no error text appears next to it.
    EXPECT_EQ(model.subtitlesError(), std::nullopt);
    EXPECT_EQ(model.listError(), std::nullopt);
    EXPECT_FALSE(model.isLoading());
    ASSERT_TRUE(model.access().prompt());
    EXPECT_EQ(model.access().prompt()->kind, TVPrompt::Kind::webPIN());

    // Scripted before the PIN is given, as the retry begins from there and has to succeed this
    // time.
    app.script("GET", "/opensubtitles", 200, annaAccount.dump());
    model.access().submitPrompt("2468");
    finishRetries(rig);
    // The retry repeats the whole refresh instead of resuming at the refused request, so three
    // requests become six.
    EXPECT_EQ(asked(app), (std::vector<std::string>{"GET /servers", "GET /streams", "GET /opensubtitles",
                                                    "GET /servers", "GET /streams", "GET /opensubtitles"}));
    EXPECT_EQ(model.subtitles(), annaAccount.get<OpenSubtitlesState>());
    EXPECT_EQ(model.access().prompt(), std::nullopt);
}

TEST_F(LocationsModelTest, OnlyTheLatestRefreshWritesTheLists) {
    // Plain HTTP, so that two TVs need no pairing.
    Rig slow(main, {.offersLink = false});
    FakeVelmoraApp quick({.offersLink = false});
    // Empty lists and a default account state, which makes this TV's result easy to tell from the
    // other's single server.
    quick.keepLocations({});
    FakeVelmoraApp::Reply slowServers;
    slowServers.body = json{{"servers", {nas}}}.dump();
    // Long enough for the second refresh to finish first, so the older answer arrives last.
    slowServers.delay = 300ms;
    slow.app->script("GET", "/servers", slowServers);
    const AppleTV hall{"Hall", "127.0.0.1", quick.port()};

    bool slowDone = false;
    // Spawned rather than awaited, so that both refreshes overlap on one model. The flag tells
    // when the overtaken one has ended.
    asio::co_spawn(main, slow.model->refreshLocations(slow.tv), [&](std::exception_ptr) { slowDone = true; });
    run(slow.model->refreshLocations(hall), slow);
    runUntil([&] { return slowDone; });
    // Had the late answer been written, there would be one server here.
    EXPECT_TRUE(slow.model->servers().empty());
    EXPECT_TRUE(slow.model->streams().empty());
    EXPECT_EQ(slow.model->subtitles(), (OpenSubtitlesState{}));
    EXPECT_FALSE(slow.model->isLoading());
    // The overtaken refresh stops after its first answer instead of going on to ask for streams.
    EXPECT_EQ(asked(*slow.app), std::vector<std::string>{"GET /servers"});
}

// The address typed into the form selects the fake app's answer, so each row stands for one kind
// of reply.
TEST_F(LocationsModelTest, AddingAndTestingActOnTheAppsAnswer) {
    pair(rig);
    FakeVelmoraApp::Locations locations = listedLocations();
    locations.serverAnswers = {
        {"passes", ServerAnswer::replying("ok", "Connected.")},
        {"stores", ServerAnswer::replying("ok", "Added Films.")},
        {"refuses", ServerAnswer::replying("failed", "Wrong password.")},
        {"tls", ServerAnswer::askingTrust("untrustedCertificate", "aa:bb", "Self-signed.")},
        {"ssh", ServerAnswer::askingTrust("newHostKey", "SHA256:xyz", "New key.")},
    };
    app.keepLocations(locations);
    const struct {
        const char* address;
        bool test;
        Phase phase;
        std::optional<TrustPrompt> trust;
        std::optional<std::string> lastAdded;
        bool isAdding;
        // Only an add that succeeded refreshes the lists; tests, refusals and trust questions do
        // not.
        bool refreshed;
    } cases[] = {
        {"passes", true, Phase::tested("Connected."), std::nullopt, std::nullopt, true, false},
        {"stores", false, Phase::idle(), std::nullopt, "Added Films.", false, true},
        {"refuses", false, Phase::failed("Wrong password."), std::nullopt, std::nullopt, true, false},
        {"tls", true, Phase::idle(), TrustPrompt{TrustPrompt::Kind::certificate, "aa:bb", "Self-signed."}, std::nullopt,
         true, false},
        {"ssh", false, Phase::idle(), TrustPrompt{TrustPrompt::Kind::hostKey, "SHA256:xyz", "New key."}, std::nullopt,
         true, false},
    };
    for (const auto& testCase : cases) {
        // A leftover message, to show that it is gone after a submit even when nothing new was
        // added.
        model.setLastAdded("Earlier.");
        startAdding(draftWith({{"kind", "sftp"}, {"address", testCase.address}}));
        // Drops what opening the form caused, so the first phase heard below comes from the
        // submit.
        rig.sheet.forget();
        const std::size_t before = asked(app).size();
        run(model.submitLocation(tv, testCase.test, std::nullopt));

        EXPECT_EQ(rig.sheet.phases.front(), Phase::working(testCase.test)) << testCase.address;
        EXPECT_EQ(model.phase(), testCase.phase) << testCase.address;
        // A trust question is not a failure: the phase returns to idle, the sheet stays open and
        // the prompt is shown in its place.
        EXPECT_EQ(model.trust(), testCase.trust) << testCase.address;
        EXPECT_EQ(model.lastAdded(), testCase.lastAdded) << testCase.address;
        EXPECT_EQ(model.isAdding(), testCase.isAdding) << testCase.address;
        EXPECT_EQ(model.lastWasTest(), testCase.test) << testCase.address;
        // Four requests are the POST and the three of a refresh; one is the POST alone.
        EXPECT_EQ(asked(app).size() - before, testCase.refreshed ? 4u : 1u) << testCase.address;
    }
    // The add's refresh ended before the add did: the new server is listed.
    ASSERT_EQ(model.servers().size(), 2u);
    // The one row that stored something comes after the NAS from the start, and is marked as added
    // from here.
    EXPECT_EQ(model.servers()[1].address, "stores");
    EXPECT_TRUE(model.servers()[1].fromCompanion);
}

TEST_F(LocationsModelTest, TrustSendsTheFingerprintBackWithTheSameTestFlag) {
    pair(rig);
    FakeVelmoraApp::Locations locations = listedLocations();
    // The last argument is the reply given once trust has been sent.
    locations.serverAnswers = {
        {"ssh", ServerAnswer::askingTrust("newHostKey", "SHA256:xyz", "New key.", "Stored.")},
        {"tls", ServerAnswer::askingTrust("untrustedCertificate", std::nullopt, "Self-signed.", "It works.")},
    };
    app.keepLocations(locations);
    const struct {
        const char* address;
        bool test;
        // The certificate answer carries no fingerprint. The prompt then holds an empty one, which
        // is still sent back, since the "trust" key itself says that the user agreed.
        std::string fingerprint;
        Phase phase;
        std::optional<std::string> lastAdded;
    } cases[] = {
        {"ssh", false, "SHA256:xyz", Phase::idle(), "Stored."},
        {"ssh", true, "SHA256:xyz", Phase::tested("Stored."), std::nullopt},
        {"tls", true, "", Phase::tested("It works."), std::nullopt},
    };
    for (const auto& testCase : cases) {
        startAdding(draftWith({{"kind", "sftp"}, {"address", testCase.address}, {"username", "me"}}));
        run(model.submitLocation(tv, testCase.test, std::nullopt));
        ASSERT_TRUE(model.trust()) << testCase.address;
        EXPECT_EQ(model.trust()->fingerprint, testCase.fingerprint);

        run(model.trustShownPrompt(tv));
        // Form fields left empty do not appear in the request, and "testOnly" is present for a
        // test alone. Without it, trusting during a test would store the server.
        json expected = {
            {"kind", "sftp"}, {"address", testCase.address}, {"username", "me"}, {"trust", testCase.fingerprint}};
        if (testCase.test) expected["testOnly"] = true;
        // Each row posts twice, first without trust and then with it; the last one is the answer
        // to the prompt.
        EXPECT_EQ(posted(app, "/servers").back(), expected) << testCase.address;
        EXPECT_EQ(model.trust(), std::nullopt);
        EXPECT_EQ(model.phase(), testCase.phase) << testCase.address;
        EXPECT_EQ(model.lastAdded(), testCase.lastAdded) << testCase.address;
    }
}

TEST_F(LocationsModelTest, TheSheetsCancelAndANewAddStartClean) {
    pair(rig);
    FakeVelmoraApp::Locations locations = listedLocations();
    locations.serverAnswers = {{"tls", ServerAnswer::askingTrust("untrustedCertificate", "f", "Self-signed.")}};
    app.keepLocations(locations);
    startAdding(draftWith({{"kind", "webdav"}, {"address", "tls"}}));
    run(model.submitLocation(tv, false, std::nullopt));
    ASSERT_TRUE(model.trust());

    // Cancelling clears the trust question too, or a later tap could agree to a server the user
    // gave up on.
    model.cancelAdding();
    EXPECT_FALSE(model.isAdding());
    EXPECT_EQ(model.trust(), std::nullopt);
    EXPECT_EQ(model.phase(), Phase::idle());
    run(model.trustShownPrompt(tv));  // no prompt: nothing is sent
    // The count is still the one from the submit above.
    EXPECT_EQ(posted(app, "/servers").size(), 1u);

    // A stale failure planted on purpose, so the reset by startAdding shows.
    model.setPhase(Phase::failed("Old."));
    model.startAdding();
    EXPECT_EQ(model.draft(), LocationDraft{});
    EXPECT_EQ(model.phase(), Phase::idle());
    EXPECT_TRUE(model.isAdding());
}

TEST_F(LocationsModelTest, APasswordForATVWithoutALinkFailsWithoutAPrompt) {
    Rig plain(main, {.offersLink = false});
    plain.model->startAdding();
    plain.model->setDraft(draftWith({{"address", "nas"}, {"username", "anna"}, {"password", "secret"}}));
    run(plain.model->submitLocation(plain.tv, false, std::nullopt), plain);
    EXPECT_EQ(plain.model->phase(), Phase::failed(tooOld));
    EXPECT_EQ(plain.model->access().prompt(), std::nullopt);
    // Refused before anything is sent, so the password does not go over plain HTTP. Pairing could
    // not help with this TV, which is why no prompt appears.
    EXPECT_TRUE(plain.app->httpRequests().empty());
}

TEST_F(LocationsModelTest, APairingPromptTakesTheFailureAndTheRetrySendsTheSameForm) {
    pair(rig);
    run(rig.links->forget(tv));  // the user chose "Forget pairing"
    FakeVelmoraApp::Locations locations = listedLocations();
    // The account the fake app accepts, for the retry after pairing.
    locations.subtitles.passwords = {{"anna", "pw"}};
    app.keepLocations(locations);

    const OpenSubtitlesRequest signIn{"anna", "pw", std::nullopt};
    run(model.saveSubtitlesAccount(signIn, tv));
    // The phase goes back to idle, not to failed, because the pairing prompt now tells the user
    // what is needed.
    EXPECT_EQ(rig.sheet.subtitlesPhases, (std::vector<Phase>{Phase::working(false), Phase::idle()}));
    ASSERT_TRUE(model.access().prompt());
    EXPECT_EQ(promptTitle(*model.access().prompt()), "Pair with Den");
    // Nothing with the password leaves before the TV is paired again.
    EXPECT_TRUE(posted(app, "/opensubtitles").empty());

    model.access().submitPrompt("1234");
    finishRetries(rig);
    // One post with the same request: the retry holds on to the form, so the user need not type it
    // again.
    EXPECT_EQ(posted(app, "/opensubtitles"), std::vector<json>{json(signIn)});
    EXPECT_EQ(model.lastAdded(), "OpenSubtitles on Den: Signed in as anna.");
    EXPECT_EQ(model.subtitlesPhase(), Phase::idle());
}

TEST_F(LocationsModelTest, ARetryWaitingInAPromptDoesNotKeepTheModel) {
    pair(rig);
    // Forgetting the pairing makes the next refresh stop at a prompt, which leaves its retry
    // waiting.
    run(rig.links->forget(tv));
    run(model.refreshLocations(tv));
    ASSERT_TRUE(model.access().hasPendingRetry());
    const std::weak_ptr<LocationsModel> watched = rig.model;
    rig.model.reset();
    // A retry that held a strong reference would form a cycle, since the model owns the access
    // object that stores it.
    EXPECT_TRUE(watched.expired());
}

TEST_F(LocationsModelTest, AStreamAsksForASignInOnceThenFails) {
    pair(rig);
    FakeVelmoraApp::Locations locations = listedLocations();
    locations.streamAnswers = {{"http://tv.example/list.m3u8", StreamAnswer::signingIn("u", "p", "Added the list.")},
                               {"tvh.local:9981", StreamAnswer::signingIn("u", "p")}};
    app.keepLocations(locations);

    model.startAddingStream(false);
    model.setStreamDraft(streamDraftWith({{"address", "http://tv.example/list.m3u8"}}));
    run(model.submitStream(tv, false));
    // The first refusal is not an error yet: it turns on the sign-in fields and leaves the form
    // ready for them.
    EXPECT_EQ(model.streamPhase(), Phase::idle());
    EXPECT_TRUE(model.streamDraft().signIn);

    run(model.submitStream(tv, false));  // signed in, but nothing typed
    // From now on the form does show sign-in fields, so the same refusal counts as a failure.
    EXPECT_EQ(model.streamPhase(), Phase::failed("It asks for a user name."));

    model.setStreamDraft(streamDraftWith(
        {{"address", "http://tv.example/list.m3u8"}, {"signIn", true}, {"username", "u"}, {"password", "x"}}));
    run(model.submitStream(tv, false));
    EXPECT_EQ(model.streamPhase(), Phase::failed("It refused u."));

    model.setStreamDraft(streamDraftWith(
        {{"address", "http://tv.example/list.m3u8"}, {"signIn", true}, {"username", "u"}, {"password", "p"}}));
    run(model.submitStream(tv, true));
    EXPECT_EQ(model.streamPhase(), Phase::tested("Added the list."));
    // A passed test leaves the form open and reports through the phase, not through the last-added
    // message.
    EXPECT_TRUE(model.isAddingStream());
    EXPECT_EQ(model.lastAdded(), std::nullopt);
    EXPECT_TRUE(model.streams().empty());  // no refresh after a test

    run(model.submitStream(tv, false));
    EXPECT_EQ(model.streamPhase(), Phase::idle());
    EXPECT_FALSE(model.isAddingStream());
    EXPECT_EQ(model.lastAdded(), "Added the list.");
    // News from the start, and the new one.
    ASSERT_EQ(model.streams().size(), 2u);  // listed before the add ended
    EXPECT_EQ(model.streams()[1].username, "u");

    model.startAddingStream(true);
    EXPECT_EQ(model.streamDraft(), streamDraftWith({{"tvheadend", true}}));
    model.setStreamDraft(streamDraftWith({{"tvheadend", true}, {"address", "tvh.local:9981"}}));
    run(model.submitStream(tv, false));
    // A Tvheadend server that asks for a sign-in fails on the first attempt, unlike the playlist
    // above.
    EXPECT_EQ(model.streamPhase(), Phase::failed("It asks for a user name."));
    EXPECT_TRUE(model.streamDraft().signIn);
    // The last request is the add itself, as a failure brings no refresh.
    EXPECT_EQ(app.linkFrames("http").back().header["path"], "/tvheadend");
}

TEST_F(LocationsModelTest, OpenSubtitlesTakesEveryStateAndNamesTheTVOnASignIn) {
    pair(rig);
    FakeVelmoraApp::Locations locations = listedLocations();
    locations.subtitles.state = {{"needsAPIKey", true}, {"asksForAPIKey", true}};
    locations.subtitles.passwords = {{"anna", "pw"}};
    locations.subtitles.apiKeys = {"K1"};
    app.keepLocations(locations);

    // A password left from earlier typing, which opening the sheet has to clear.
    model.setSubtitlesDraft({"", "left over", ""});
    model.editSubtitlesAccount();
    EXPECT_EQ(model.subtitlesDraft(), OpenSubtitlesDraft{});
    EXPECT_TRUE(model.isEditingSubtitles());

    // The rows run in order against one app and build on each other: the last one signs out the
    // account that the row before signed in. A request with neither name nor key means signing
    // out.
    const struct {
        OpenSubtitlesRequest request;
        Phase phase;
        std::optional<std::string> lastAdded;
        std::optional<std::string> username;  // of the state taken
    } cases[] = {
        {{"", std::nullopt, "bad"}, Phase::failed("OpenSubtitles rejected the key."), std::nullopt, std::nullopt},
        {{"anna", "wrong", std::nullopt}, Phase::failed("OpenSubtitles refused anna."), std::nullopt, std::nullopt},
        {{"", std::nullopt, "K1"}, Phase::idle(), "OpenSubtitles on Den: The key works.", std::nullopt},
        {{"anna", "pw", std::nullopt}, Phase::idle(), "OpenSubtitles on Den: Signed in as anna.", "anna"},
        {{"", std::nullopt, std::nullopt}, Phase::idle(), "Signed out.", std::nullopt},
    };
    for (const auto& testCase : cases) {
        // Opened again for each row, because success closes the sheet.
        model.setIsEditingSubtitles(true);
        run(model.saveSubtitlesAccount(testCase.request, tv));
        const std::string row = json(testCase.request).dump();
        EXPECT_EQ(model.subtitlesPhase(), testCase.phase) << row;
        EXPECT_EQ(model.lastAdded(), testCase.lastAdded) << row;
        EXPECT_EQ(model.isEditingSubtitles(), testCase.phase != Phase::idle()) << row;
        // Refusals carry a state as well, so the account is known here although no refresh has
        // run.
        ASSERT_TRUE(model.subtitles()) << row;
        EXPECT_EQ(model.subtitles()->username, testCase.username) << row;
    }
    // One POST per row; the state in the answer makes asking again unnecessary.
    EXPECT_EQ(asked(app), std::vector<std::string>(5, "POST /opensubtitles"));  // no refresh

    run(model.saveSubtitlesAccount({"anna", "pw", std::nullopt}, tv));
    model.editSubtitlesAccount();
    // The user name is filled in from the known state, while password and key stay empty.
    EXPECT_EQ(model.subtitlesDraft(), (OpenSubtitlesDraft{"anna", "", ""}));
}

TEST_F(LocationsModelTest, TheKeyLineIsKeptPerTVAndAFailureShowsNothing) {
    Rig plain(main, {.offersLink = false});
    FakeVelmoraApp hallApp({.offersLink = false});
    FakeVelmoraApp silentApp({.offersLink = false});
    // The line break at the end must not become part of the line shown.
    plain.app->script("GET", "/ssh-key", 200, "ssh-ed25519 AAAA den\n");
    hallApp.script("GET", "/ssh-key", 200, "ssh-ed25519 BBBB hall\n");
    const AppleTV hall{"Hall", "127.0.0.1", hallApp.port()};
    const AppleTV silent{"Attic", "127.0.0.1", silentApp.port()};
    LocationsModel& keys = *plain.model;

    run(keys.loadDeviceKey(plain.tv), plain);
    EXPECT_EQ(keys.deviceKeyLine(), "ssh-ed25519 AAAA den");
    run(keys.loadDeviceKey(hall), plain);
    EXPECT_EQ(keys.deviceKeyLine(), "ssh-ed25519 BBBB hall");
    run(keys.loadDeviceKey(plain.tv), plain);
    EXPECT_EQ(keys.deviceKeyLine(), "ssh-ed25519 AAAA den");
    // Going back to the first TV shows its line from memory. Were a single line kept, Hall's would
    // have replaced it and a second request would be needed.
    EXPECT_EQ(plain.app->httpRequests().size(), 1u);  // known: not asked again

    run(keys.loadDeviceKey(silent), plain);
    // Empty rather than the line of the TV shown before, which would be the wrong key to install
    // here. The failure brings neither prompt nor error.
    EXPECT_EQ(keys.deviceKeyLine(), std::nullopt);
    EXPECT_EQ(keys.access().prompt(), std::nullopt);
    EXPECT_EQ(keys.phase(), Phase::idle());
    EXPECT_EQ(silentApp.httpRequests().size(), 1u);
}

TEST_F(LocationsModelTest, ATVWithoutAnAddressChangesNothing) {
    // The slash makes this host unusable in a URL, so no request can be formed.
    const AppleTV nowhere{"Nowhere", "a/b", 80};
    // Both forms are opened with something to send, so it is the address that holds the calls back
    // and not an empty form.
    model.startAdding();
    model.setDraft(draftWith({{"address", "nas"}}));
    model.startAddingStream(false);
    rig.sheet.forget();
    run(model.refreshLocations(nowhere));
    run(model.submitLocation(nowhere, false, std::nullopt));
    run(model.submitStream(nowhere, true));
    run(model.saveSubtitlesAccount({"anna", "pw", std::nullopt}, nowhere));
    // Not even the loading flag or a working phase is announced, so the sheet does not flicker.
    EXPECT_TRUE(rig.sheet.heard.empty());
    EXPECT_TRUE(asked(app).empty());
}

TEST_F(LocationsModelTest, ObserversHearOfAPropertyOnlyWhenItsValueChanges) {
    // These are the values a new model starts with, so setting them is silent.
    model.setDraft(LocationDraft{});
    model.setPhase(Phase::idle());
    model.setIsAdding(false);
    EXPECT_TRUE(rig.sheet.heard.empty());

    model.setDraft(draftWith({{"address", "nas"}}));
    model.setDraft(draftWith({{"address", "nas"}}));
    model.setPhase(Phase::working(true));
    model.setPhase(Phase::working(false));
    // Seven calls, three changes. The second equal draft is dropped, while the two working phases
    // differ in their test flag and both count.
    EXPECT_EQ(rig.sheet.heard, (std::vector<Change>{Change::draft, Change::phase, Change::phase}));
}

TEST_F(LocationsModelTest, TheAccountSheetSetsItsPhaseOnlyOnAChange) {
    model.setSubtitlesPhase(Phase::idle());
    EXPECT_TRUE(rig.sheet.heard.empty());
    model.setSubtitlesPhase(Phase::failed("Refused."));
    model.setSubtitlesPhase(Phase::failed("Refused."));
    model.setSubtitlesPhase(Phase::idle());
    // Of four calls, two change something: the first sets idle over idle and the third repeats the
    // same failure.
    EXPECT_EQ(rig.sheet.heard, (std::vector<Change>{Change::subtitlesPhase, Change::subtitlesPhase}));
    EXPECT_EQ(model.subtitlesPhase(), Phase::idle());
}

}  // namespace locations_model_test
}  // namespace velmora
