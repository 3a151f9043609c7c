// The send controller against the fake Velmora app on 127.0.0.1, over the real services
// and server; the poller's wait and the clock come through the controller's seam.
#include "model/send_controller.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <fstream>

#include "base/log.h"
#include "base/reference_date.h"
#include "model/main_executor.h"
#include "testing/send_services.h"
#include "testing/fake_velmora_app.h"
#include "testing/link_test_peer.h"
#include "tv/link_identity.h"
#include "tv/tv_link_service.h"

namespace velmora {
// Named: the suite is compiled in batches, and the locations and send tests alias the same names.
namespace send_controller_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::FakeVelmoraApp;
using test_support::SendClips;
using test_support::SendServices;
using Phase = SendController::Phase;
using Change = SendController::Change;
using StatusReply = FakeVelmoraApp::StatusReply;

// The poller's wait in tests: a turn of the loop, or until the poller stops.
asio::awaitable<void> testSleep(bool atOnce) {
    // The executor is the one the poller's coroutine runs on, so both branches resume on the same
    // loop as the rest of the test.
    const auto executor = co_await asio::this_coro::executor;
    // Posting gives the other handlers on the loop a turn between two polls, so a test can run
    // through many polls without real time passing and without starving its own work.
    if (atOnce) {
        co_await asio::post(executor, asio::use_awaitable);
        co_return;
    }
    // An hour outlasts every limit used here, so the poller asks once and then stays parked. The
    // wait ends early only by cancellation.
    asio::steady_timer timer(executor, std::chrono::hours(1));
    co_await timer.async_wait(asio::use_awaitable);
}

// Everything the controller does runs on `main`, and `main` runs only on the test's thread inside
// await, runUntil and settle. Between those calls no handler of that loop runs, so a test can
// check state or queue replies without racing the poller.
class SendControllerTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the link service and the sender that were given
    // its executor.
    asio::io_context main;
    SendServices services;
    const fs::path films = services.folder.path() / "Films";
    // Initializers run in declaration order, so this has to stand above `links`, whose makeLinks
    // call copies the pointer.
    std::shared_ptr<MemorySecretStore> keys = std::make_shared<MemorySecretStore>();
    MemorySecretStore secrets;
    MemoryUserDefaults defaults;
    std::unique_ptr<FakeVelmoraApp> app =
        std::make_unique<FakeVelmoraApp>(FakeVelmoraApp::Options{.offersLink = false});
    // Reads the fake app's port once. A test that replaces `app` has to set tv.port again, or the
    // send goes to the old port.
    AppleTV tv{"Den", "127.0.0.1", app->port(), true, false};
    std::shared_ptr<TVLinkService> links = makeLinks();
    std::chrono::system_clock::time_point now = dateFromReferenceSeconds(1000);
    // Read at each wait, not when the controller is made, so it can be set at any point before the
    // poller sleeps.
    bool pollAtOnce = false;
    std::shared_ptr<SendController> sender;
    std::vector<Change> changes;
    std::vector<Phase> phases;
    // Declared after `changes` and `phases`, so it is destroyed before the lists its callback
    // writes to.
    ObservationToken watching;

    void SetUp() override {
        bindMainExecutorToThisThread();
        services.share("Films", films);
        fs::create_directories(films / "Holiday");
        // The playlist sits in a folder of its own because the send title comes from there:
        // Holiday/index.m3u8 is announced as "Holiday".
        std::ofstream(films / "Holiday" / "index.m3u8") << "#EXTM3U\n";
        sender = makeSender();
    }
    void TearDown() override { unbindMainExecutor(); }

    std::shared_ptr<TVLinkService> makeLinks() {
        // The lambda captures this copy of the pointer instead of the fixture, so the store lives
        // as long as the seam does.
        auto store = keys;
        TVLinkService::Seams seams{[store] { return loadLinkIdentity(*store, linkIdentityService, linkCommonName); },
                                   keys, [] { return std::string("Studio"); }};
        return std::make_shared<TVLinkService>(main.get_executor(), seams);
    }
    std::shared_ptr<SendController> makeSender() {
        // Both lambdas go back to the fixture on every call, which lets a test move `now` forward
        // while the controller lives.
        SendClock clock{[this] { return now; },
                        [this](std::chrono::steady_clock::duration) { return testSleep(pollAtOnce); }};
        SendNetwork network{[](const std::string&) { return std::optional<std::string>("127.0.0.1"); },
                            [] { return std::optional<std::string>(); }};
        auto made = std::make_shared<SendController>(main.get_executor(), services.environment(), links, secrets,
                                                     defaults, clock, network);
        // Emptied for every new controller, so the lists hold only what the latest one reported.
        // Nothing from its constructor appears, because the observer is attached afterwards.
        changes.clear();
        phases.clear();
        // The callback holds a raw pointer, since a shared one would let the controller's own
        // observer keep it alive. Assigning the token also replaces the watch on the previous
        // controller, even where the caller leaves `sender` as it was.
        watching = made->observe([this, controller = made.get()](Change change) {
            changes.push_back(change);
            if (change == Change::phase) phases.push_back(controller->phase());
        });
        return made;
    }
    void runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // A loop that ran out of work stays stopped, and without the restart run_one_for would
        // return at once without running anything.
        main.restart();
        while (!done() && std::chrono::steady_clock::now() < end) main.run_one_for(10ms);
        // `done` is called again here after the loop, so it must be free of side effects. A failed
        // ASSERT leaves only this helper; the test body goes on.
        ASSERT_TRUE(done());
    }
    void settle(std::chrono::milliseconds time = 200ms) {
        // Used where a test has to show that something doesn't happen: the loop keeps running for
        // the whole time, with no condition to end it early.
        main.restart();
        main.run_for(time);
    }
    template <typename T>
    T await(asio::awaitable<T> operation) {
        // Other work on `main`, such as the poller, may advance too while the operation runs.
        return test_support::runAwaitable(main, std::move(operation));
    }
    // Sends and waits until the send has ended.
    void send(const std::string& source) { await(sender->send(*SendSource::parse(source), tv)); }
    std::string playlist() const { return (films / "Holiday" / "index.m3u8").string(); }
    std::string playlistAddress() const { return services.base() + "/Films/Holiday/index.m3u8"; }
    // Counts plain-HTTP asks only. Once a link is paired the asks travel as link frames and have
    // to be counted through linkFrames.
    std::size_t statusAsks() const {
        std::size_t count = 0;
        for (const auto& request : app->httpRequests()) count += request.target == "/status";
        return count;
    }
    // The plain-HTTP requests from the `from`-th on, as "METHOD /path body".
    std::vector<std::string> requestsFrom(std::size_t from) const {
        // One snapshot serves both the bound and the elements. A request without a body gets no
        // trailing space, so a status ask reads exactly "GET /status".
        std::vector<std::string> lines;
        const auto requests = app->httpRequests();
        for (std::size_t i = from; i < requests.size(); ++i)
            lines.push_back(requests[i].method + " " + requests[i].target +
                            (requests[i].body.empty() ? "" : " " + requests[i].body));
        return lines;
    }
};

TEST_F(SendControllerTest, ASentFileGoesThroughGettingReadyAndStartingToPlaying) {
    // The inner dot shows that the title loses only its last extension: Movie.Night.mp4 becomes
    // "Movie.Night".
    fs::copy_file(SendClips::shared().direct, films / "Movie.Night.mp4");
    const std::string address = services.base() + "/Films/Movie.Night.mp4";
    send((films / "Movie.Night.mp4").string());

    EXPECT_EQ(phases, (std::vector<Phase>{Phase::preparing("Getting Movie.Night ready\u2026"),
                                          Phase::preparing("Starting on Den\u2026"), Phase::playing()}));
    // The route carries the probe's verdict text, so the expected value is taken from the same
    // probe service instead of being spelled out here.
    const auto outcome = services.await(services.probes.probeOutcome(films / "Movie.Night.mp4"));
    EXPECT_EQ(sender->current(), (SendController::Current{SendSource::file(films / "Movie.Night.mp4"), "Movie.Night",
                                                          tv, SendRoute::direct(outcome->verdict.text), address}));
    const auto requests = app->httpRequests();
    ASSERT_FALSE(requests.empty());
    // Only the first request is pinned, since a status ask may already have followed it.
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "POST /play");
    EXPECT_EQ(nlohmann::json::parse(requests[0].body), (nlohmann::json{{"url", address}}));
    EXPECT_EQ(sender->recents(), (std::vector<SendController::Recent>{{(films / "Movie.Night.mp4").string(), 1000}}));
    // The send ends once playback has started; the poller is running, but no answer of its has
    // been taken in yet.
    EXPECT_EQ(sender->status(), std::nullopt);
    EXPECT_TRUE(sender->isPolling());

    runUntil([&] { return sender->status().has_value(); });
    EXPECT_EQ(sender->status(), (TVStatus{true, std::nullopt, address, std::nullopt, std::nullopt}));
    EXPECT_EQ(statusAsks(), 1u) << "one poller, waiting now";
    // The status answer names the address already playing, so it must not announce the current
    // item a second time.
    EXPECT_EQ(std::count(changes.begin(), changes.end(), Change::current), 1);
    EXPECT_EQ(std::count(changes.begin(), changes.end(), Change::recents), 1);
}

TEST_F(SendControllerTest, FailuresEndInTheirSentence) {
    // Nobody listens on this port, so connecting fails quickly instead of running into a timeout.
    const std::uint16_t nobody = test_support::closedLoopbackPort();
    const std::string notOpen =
        "Velmora isn't open on Den. Open it on the TV (with Web Remote on in its Settings) and send again.";
    const struct {
        std::string name;
        std::function<void()> arrange;
        std::string source;
        std::string sentence;  // or its beginning, ending in "…"
    } cases[] = {
        {"no server", [&] { services.port.reset(); }, playlist(), "The companion's server isn't running."},
        {"no TV address", [&] { tv.host = "a/b"; }, playlist(), "Couldn't make an address for this Apple TV."},
        {"a routing failure", [] {}, (films / "Gone.mkv").string(), "This file isn't there any more."},
        {"the app refuses", [&] { app->script("POST", "/play", 500, R"({"error":"No such file"})"); }, playlist(),
         "No such file"},
        {"found only as an Apple TV, not answering",
         [&] {
             // Clearing addedByHand is what selects the "isn't open" sentence. With the same dead
             // port, a TV added by hand, or one with velmoraSeen set, gets the general "Can't
             // reach" sentence.
             tv.port = nobody;
             tv.addedByHand = false;
         },
         playlist(), notOpen},
        {"added by hand, not answering", [&] { tv.port = nobody; }, playlist(), "Can't reach the Apple TV: \u2026"},
        {"seen with Velmora, not answering",
         [&] {
             tv.port = nobody;
             tv.addedByHand = false;
             tv.velmoraSeen = true;
         },
         playlist(), "Can't reach the Apple TV: \u2026"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The rows change the port, the host and the flags, so app, tv and services.port are all
        // put back before the next row arranges its own failure.
        app = std::make_unique<FakeVelmoraApp>(FakeVelmoraApp::Options{.offersLink = false});
        tv = AppleTV{"Den", "127.0.0.1", app->port(), true, false};
        services.port = services.server.port();
        row.arrange();
        // Made after arrange, so the controller is built from the altered services. Being new, it
        // also has no earlier item that a failed send would leave current.
        sender = makeSender();
        std::vector<std::string> logged;
        const LogCapture capture([&](const std::string&, const std::string& line) { logged.push_back(line); });
        send(row.source);
        ASSERT_EQ(sender->phase().which, Phase::Case::failed);
        // The ellipsis takes three bytes in UTF-8. Cutting three leaves "Can't reach the Apple TV:
        // " as the required beginning, and the error text after it stays open.
        if (row.sentence.ends_with("\u2026"))
            EXPECT_TRUE(sender->phase().text.starts_with(row.sentence.substr(0, row.sentence.size() - 3)))
                << sender->phase().text;
        else
            EXPECT_EQ(sender->phase().text, row.sentence);
        // Even a send that fails before any request shows the getting-ready phase first; for
        // Gone.mkv it reads "Getting Gone ready…".
        EXPECT_EQ(phases.front(),
                  Phase::preparing("Getting " + sendTitle(*SendSource::parse(row.source)) + " ready\u2026"));
        EXPECT_EQ(sender->current(), std::nullopt);
        EXPECT_FALSE(sender->isPolling());
        const bool logsNotOpen = std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
            return line.starts_with("Velmora not reachable on Den: ");
        });
        EXPECT_EQ(logsNotOpen, row.sentence == notOpen);
        // Only the refusal comes from the app itself. The other rows stop before a request is made
        // or go to a port where this app doesn't listen.
        EXPECT_EQ(app->httpRequests().size(), row.name == "the app refuses" ? 1u : 0u);
    }
}

TEST_F(SendControllerTest, APairingPromptTakesTheFailureOverAndAnsweringItSendsAgain) {
    app = std::make_unique<FakeVelmoraApp>();  // a link that wants the PIN "1234"
    tv.port = app->port();
    sender = makeSender();
    send(playlist());
    // A send that needs a PIN ends idle, not failed: the prompt takes the place of the failure
    // sentence.
    EXPECT_EQ(sender->phase(), Phase::idle());
    ASSERT_TRUE(sender->access().prompt());
    EXPECT_EQ(sender->access().prompt()->kind, TVPrompt::Kind::pair({TVPairingNeed::Reason::first, true}));

    // Drops the phases of the first attempt, so the list below shows the repeated send going
    // through the whole sequence again.
    phases.clear();
    sender->access().submitPrompt("1234");
    // submitPrompt hands back nothing to await, so the loop has to be run until the repeated send
    // arrives at playing.
    runUntil([&] { return sender->phase() == Phase::playing(); });
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::preparing("Getting Holiday ready\u2026"),
                                          Phase::preparing("Starting on Den\u2026"), Phase::playing()}));
    EXPECT_EQ(app->playedURL(), playlistAddress());
}

TEST_F(SendControllerTest, AWebRemotePINPromptSendsAgainWithThePIN) {
    app->setWebPIN("2468");
    send(playlist());
    ASSERT_TRUE(sender->access().prompt());
    EXPECT_EQ(promptTitle(*sender->access().prompt()), "Enter the PIN for Den");
    EXPECT_EQ(sender->phase(), Phase::idle());
    sender->access().submitPrompt("2468");
    runUntil([&] { return sender->phase() == Phase::playing(); });
    const auto requests = app->httpRequests();
    // The last request may be the repeated play or a status ask after it; whichever it is, it has
    // to carry the PIN.
    EXPECT_EQ(requests.back().header("X-PIN"), "2468");
}

TEST_F(SendControllerTest, ThePollerGivesUpOnlyOnFourFailuresOrTwoForeignPassesInARow) {
    // The mark stands for the address the app was last told to play, so a reply can be queued
    // before the send that sets it.
    const nlohmann::json current{{"playing", true}, {"url", FakeVelmoraApp::playedURLMark}};
    const nlohmann::json foreign{{"playing", true}, {"url", "http://elsewhere.example/other.m3u8"}};
    const nlohmann::json noURL{{"playing", false}};
    const auto error = StatusReply::error(500);
    // A success resets the failure count: the second row counts 1, 2, 3, 0, 1, 2, 3 and never gets
    // to four. A failure after a foreign status is judged on that last status, so it counts as the
    // second foreign pass and two asks are enough. A status without an address never counts as
    // foreign.
    const struct {
        std::string name;
        std::vector<StatusReply> replies;
        bool givesUp;
    } cases[] = {
        {"four failures", {error, error, error, error}, true},
        {"three failures, a success, three failures",
         {error, error, error, StatusReply::of(current), error, error, error},
         false},
        {"a foreign pass between current ones", {StatusReply::of(foreign), StatusReply::of(current)}, false},
        {"two foreign passes", {StatusReply::of(foreign), StatusReply::of(foreign)}, true},
        {"a foreign pass, then a failure judged on it", {StatusReply::of(foreign), error}, true},
        {"statuses without an address",
         {StatusReply::of(noURL), StatusReply::of(noURL), StatusReply::of(noURL)},
         false},
    };
    // Without this the poller would park for an hour after its first ask, and the longer rows
    // would never use up their replies.
    pollAtOnce = true;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        app = std::make_unique<FakeVelmoraApp>(FakeVelmoraApp::Options{.offersLink = false});
        tv.port = app->port();
        sender = makeSender();
        // Queued before the send, so the poller's very first ask takes the first reply.
        app->queueStatus(row.replies);
        send(playlist());
        ASSERT_EQ(sender->phase(), Phase::playing());
        if (row.givesUp) {
            runUntil([&] { return sender->phase() == Phase::idle(); });
            // An equal count rules out both giving up too early and asking again after the
            // deciding reply.
            EXPECT_EQ(statusAsks(), row.replies.size()) << "gave up on the last queued reply";
            EXPECT_EQ(sender->current(), std::nullopt);
            EXPECT_EQ(sender->status(), std::nullopt);
            EXPECT_FALSE(sender->isPolling());
        } else {
            // Past the queue the app reports the current address: the poller goes on.
            runUntil([&] { return statusAsks() >= row.replies.size() + 3; });
            // Three asks beyond the queue have been seen by now, so the poller outlived the whole
            // sequence.
            EXPECT_EQ(sender->phase(), Phase::playing());
            EXPECT_TRUE(sender->isPolling());
            // Ends this poller before the next row replaces the app and the controller; with no
            // real wait between polls it would keep asking.
            await(sender->stopPlayback());
        }
    }
}

TEST_F(SendControllerTest, StoppingLeavesAStatusAskUnderWayAloneAndDropsItsAnswer) {
    app = std::make_unique<FakeVelmoraApp>();
    tv.port = app->port();
    sender = makeSender();
    // Pairing first means the sends below go over the link straight away instead of ending in a
    // PIN prompt.
    ASSERT_EQ(await(links->pair(tv, "1234")), LinkHeader::Outcome::paired);
    const auto statusFrames = [&] {
        std::size_t count = 0;
        for (const auto& frame : app->linkFrames("http")) count += frame.header.value("path", "") == "/status";
        return count;
    };

    // This ask never gets an answer, so playback is stopped while it is still outstanding.
    app->queueStatus({StatusReply::silent()});
    send(playlist());
    runUntil([&] { return statusFrames() == 1; });
    await(sender->stopPlayback());
    EXPECT_EQ(sender->phase(), Phase::idle());
    EXPECT_EQ(sender->current(), std::nullopt);

    // The late answer names the item that was sent, so its address gives no reason to reject it;
    // only the stop can be why it is dropped.
    app->queueStatus({StatusReply::of({{"playing", false}, {"url", FakeVelmoraApp::playedURLMark}}, 300ms)});
    send(playlist());
    // The count includes the unanswered ask of the first send, so two means the second send's ask
    // has gone out.
    runUntil([&] { return statusFrames() == 2; });
    await(sender->stopPlayback());
    // Twice the 300 ms delay of the answer, so it arrives while the loop is still running.
    settle(600ms);
    EXPECT_EQ(sender->status(), std::nullopt) << "the late answer was dropped";

    send(playlist());
    EXPECT_EQ(sender->phase(), Phase::playing());
    // Had stopping closed the link to abandon the ask, this third send would have needed a second
    // handshake.
    EXPECT_EQ(app->handshakes(), 1) << "the link stayed open under the unanswered ask";
}

TEST_F(SendControllerTest, TransportControlsPostAnEmptyObjectAndRefresh) {
    // Supplies a position, which skipBy needs as its starting point.
    app->queueStatus({StatusReply::of({{"playing", false}, {"url", FakeVelmoraApp::playedURLMark}, {"position", 4}})});
    send(playlist());
    runUntil([&] { return sender->status().has_value(); });
    ASSERT_EQ(sender->status()->position, 4);

    // The poller is parked after its first ask, so each later "GET /status" comes from the control
    // just called.
    std::size_t seen = app->httpRequests().size();
    await(sender->skipBy(-10));
    // Skipping seeks to an absolute time: 4 - 10 is -6, which is raised to 0.0.
    EXPECT_EQ(requestsFrom(seen), (std::vector<std::string>{R"(POST /seek {"seconds":0.0})", "GET /status"}));
    EXPECT_EQ(sender->status()->position, std::nullopt) << "what the TV reports now";

    seen = app->httpRequests().size();
    // The refresh after the last skip brought a status without a position, so there is nothing to
    // add 10 to.
    await(sender->skipBy(10));
    EXPECT_EQ(requestsFrom(seen), std::vector<std::string>{}) << "no position, no skip";
    // The last status says playing, so toggling posts a pause; after a paused status it posts a
    // resume.
    await(sender->togglePause());
    // seekTo sends the number as given, here -5.0; only skipBy keeps the target from going below
    // zero.
    await(sender->seekTo(-5));
    EXPECT_EQ(requestsFrom(seen), (std::vector<std::string>{"POST /pause {}", "GET /status",
                                                            R"(POST /seek {"seconds":-5.0})", "GET /status"}));

    app->queueStatus({StatusReply::of({{"playing", false}})});
    // Takes in the queued paused status, without which the next toggle would still see the TV
    // playing.
    ASSERT_TRUE(await(sender->refreshStatus()));
    seen = app->httpRequests().size();
    await(sender->togglePause());
    await(sender->stopPlayback());
    // Stop is the one control with no status ask after it, as it clears the current item.
    EXPECT_EQ(requestsFrom(seen), (std::vector<std::string>{"POST /resume {}", "GET /status", "POST /stop {}"}));
    EXPECT_EQ(sender->phase(), Phase::idle());
    EXPECT_EQ(sender->current(), std::nullopt);
    EXPECT_EQ(sender->status(), std::nullopt);

    seen = app->httpRequests().size();
    await(sender->togglePause());
    await(sender->skipBy(-10));
    await(sender->seekTo(3));
    EXPECT_FALSE(await(sender->refreshStatus()));
    EXPECT_EQ(requestsFrom(seen), std::vector<std::string>{}) << "nothing current, nothing sent";
}

TEST_F(SendControllerTest, StopForgetsTheItemEvenWhenTheTVIsGone) {
    send(playlist());
    ASSERT_EQ(sender->phase(), Phase::playing());
    // With the server gone the stop request can't get through, yet the controller has to forget
    // the item and end its polling.
    app.reset();
    await(sender->stopPlayback());
    EXPECT_EQ(sender->phase(), Phase::idle());
    EXPECT_EQ(sender->current(), std::nullopt);
    EXPECT_FALSE(sender->isPolling());
}

TEST_F(SendControllerTest, DismissingAFailureReturnsToWhatIsCurrent) {
    // Both calls are made with nothing to undo, so neither may notify observers.
    sender->dismissFailure();
    sender->resetPlayback();
    EXPECT_TRUE(changes.empty()) << "idle stays idle without a word";

    send((films / "Gone.mkv").string());
    // Nothing has played yet, so dismissing falls back to idle; further down, with the playlist
    // current, the same call falls back to playing.
    sender->dismissFailure();
    EXPECT_EQ(sender->phase(), Phase::idle());

    send(playlist());
    sender->dismissFailure();
    EXPECT_EQ(sender->phase(), Phase::playing());
    send((films / "Gone.mkv").string());
    EXPECT_EQ(sender->phase().which, Phase::Case::failed);
    EXPECT_EQ(sender->current()->address, playlistAddress()) << "a failed send leaves the item current";
    sender->dismissFailure();
    EXPECT_EQ(sender->phase(), Phase::playing());
}

TEST_F(SendControllerTest, RecentsKeepEightNewestFirstAcrossANewController) {
    EXPECT_TRUE(sender->recents().empty());
    EXPECT_EQ(sender->phase(), Phase::idle());
    std::vector<std::string> sources;
    for (int i = 0; i < 8; ++i) {
        const fs::path file = films / ("Clip " + std::to_string(i) + ".mkv");
        // The files have to exist, because loading the list in a new controller drops paths that
        // are gone.
        std::ofstream(file) << "x";
        sources.push_back(file.string());
    }
    sources.push_back("https://cdn.example/show/master.m3u8");
    sources.push_back(films.string() + "/Clip 0.mkv");  // again: moves to the front
    for (const auto& source : sources) {
        // Steps from 1000, so Clip 0 to Clip 7 get 1010 to 1080, the link 1090 and the repeated
        // Clip 0 1100.
        now += 10s;
        sender->rememberRecent(*SendSource::parse(source));
    }
    // The link was the 9th distinct send (the first Clip 0 fell off); Clip 0 came back at the front.
    ASSERT_EQ(sender->recents().size(), 8u);
    EXPECT_EQ(sender->recents()[0], (SendController::Recent{sources[0], 1100}));
    EXPECT_EQ(sender->recents()[1], (SendController::Recent{"https://cdn.example/show/master.m3u8", 1090}));
    // Clip 0's return pushes Clip 1 off the end, which leaves Clip 2 oldest, at 1000 + 3 * 10 =
    // 1030.
    EXPECT_EQ(sender->recents()[7], (SendController::Recent{sources[2], 1030}));

    const auto bytes = *defaults.data(recentSendsKey);
    const auto stored = nlohmann::json::parse(std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(stored.size(), 8u);
    EXPECT_EQ(stored[0], (nlohmann::json{{"path", sources[0]}, {"date", 1100.0}}));
    EXPECT_EQ(stored[7], (nlohmann::json{{"path", sources[2]}, {"date", 1030.0}}));

    fs::remove(films / "Clip 3.mkv");
    // Reads the list back from the shared `defaults`, while `sender` keeps its own eight in
    // memory.
    const auto again = makeSender();
    ASSERT_EQ(again->recents().size(), 7u) << "the deleted file is dropped, the link kept";
    // A link has no file whose existence could be checked, so it stays.
    EXPECT_EQ(again->recents()[1].path, "https://cdn.example/show/master.m3u8");
    EXPECT_EQ(std::count_if(again->recents().begin(), again->recents().end(),
                            [&](const auto& recent) { return recent.path == sources[3]; }),
              0);
}

TEST_F(SendControllerTest, StoredRecentsThatDontAllReadKeepTheGoodOnesAndTheStoredTextAside) {
    std::ofstream(films / "Kept.mkv") << "x";
    // The entries fail in different ways: Gone.mkv reads well but its file is missing, while a
    // numeric path and an entry with no path can't be read at all.
    const nlohmann::json stored = nlohmann::json::array({
        {{"path", (films / "Kept.mkv").string()}, {"date", 5.5}},
        {{"path", "https://cdn.example/a.mp4"}, {"date", 4}},
        {{"path", "/nowhere/Gone.mkv"}, {"date", 3}},
        {{"path", 12}, {"date", 2}},
        {{"date", 1}},
    });
    const std::string text = stored.dump();
    defaults.setData(recentSendsKey, std::vector<std::uint8_t>(text.begin(), text.end()));
    std::vector<std::string> logged;
    // Set up before the controller is made, since the stored list is read during its construction.
    const LogCapture capture([&](const std::string&, const std::string& line) { logged.push_back(line); });
    sender = makeSender();
    EXPECT_EQ(sender->recents(), (std::vector<SendController::Recent>{{(films / "Kept.mkv").string(), 5.5},
                                                                      {"https://cdn.example/a.mp4", 4}}));
    // Two entries are unreadable, but the whole load logs a single line.
    EXPECT_EQ(logged.size(), 1u);
    EXPECT_FALSE(defaults.object("recentSends.unreadable")) << "loading writes nothing";

    sender->rememberRecent(*SendSource::parse("https://cdn.example/b.mp4"));
    // The next save would overwrite the stored list, so that is when the full original is set
    // aside under its own key, including the entries that did read.
    EXPECT_EQ(defaults.object("recentSends.unreadable"), (nlohmann::json{{"json", stored}}));
    // The two entries that loaded plus the new link; the unreadable ones don't come back.
    EXPECT_EQ(sender->recents().size(), 3u);

    // An object in place of the list, or text that isn't JSON, must give an empty list without
    // stopping the controller from being made.
    for (const std::string bad : {"", "{\"path\":\"/x\"}", "not json"}) {
        defaults.setData(recentSendsKey, std::vector<std::uint8_t>(bad.begin(), bad.end()));
        EXPECT_TRUE(makeSender()->recents().empty()) << bad;
    }
}

TEST(RecentTitle, FilesShowTheirNameAndLinksTheirStreamTitle) {
    // A file shows its own name without the extension, so index.m3u8 stays "index" here although a
    // send announces its folder. For a link, a generic name such as master.m3u8 gives way to the
    // folder "show", and escapes are decoded, turning Big%20Film into "Big Film".
    const struct {
        std::string path;
        std::string title;
    } cases[] = {
        {"/films/Movie.Night.mkv", "Movie.Night"},
        {"/films/Holiday/index.m3u8", "index"},
        {"https://cdn.example/show/master.m3u8", "show"},
        {"https://cdn.example/Big%20Film.mp4", "Big Film"},
        {"not a url", "/"},
    };
    for (const auto& row : cases) EXPECT_EQ(recentTitle({row.path, 0}), row.title) << row.path;
}

}  // namespace send_controller_test
}  // namespace velmora
