#include "model/app_model.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "base/event_loop.h"
#include "base/log.h"
#include "base/growing_pool.h"
#include "base/user_defaults.h"
#include "media/probe_cache.h"
#include "model/main_executor.h"
#include "server/client_tracker.h"
#include "server/companion_server.h"
#include "server/sent_files.h"
#include "server/share_registry.h"
#include "streams/dash_sessions.h"
#include "model/locations_model.h"
#include "model/send_controller.h"
#include "model/updates.h"
#include "testing/discovered_tvs.h"
#include "testing/fake_tv_links.h"
#include "testing/files.h"
#include "testing/https_file_server.h"
#include "testing/local_http_server.h"
#include "testing/loopback_only.h"
#include "testing/recording_advertiser.h"
#include "testing/temporary_folder.h"
#include "testing/test_client.h"
#include "testing/update_feed.h"
#include "transcode/thumbnailer.h"
#include "transcode/transcode_manager.h"
#include "tv/dns_sd_advertiser.h"
#include "tv/tv_browser.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using servertest::ClientResponse;
using test_support::DiscoveredTV;
using test_support::RecordingAdvertiser;
using State = TranscodeSnapshot::State;

// A session that answers its master playlist at once and runs nothing.
class QuietSession final : public ManagedTranscodeSession {
public:
    // The state is kept by reference: a test that stores a new value changes what existing
    // sessions report at their next snapshot, with no access to the sessions themselves.
    QuietSession(TranscodeSessionSetup setup, const std::atomic<State>& state)
        : setup(std::move(setup)), state_(state) {}
    const std::string& id() const override { return setup.id; }
    std::int64_t subtitleCount() const override { return 0; }
    asio::awaitable<std::string> sessionMasterPlaylist(std::string uriPrefix) override {
        co_return "#EXTM3U\n" + uriPrefix + "v.m3u8\n";
    }
    std::string sessionMediaPlaylist(Stream) const override { return "#EXTM3U\n"; }
    std::string subtitlePlaylist(std::int64_t) const override { return "#EXTM3U\n"; }
    // With no co_return or co_await in its body this is a plain function, so the exception leaves
    // at the call itself and not when the result is awaited. The segment methods below do the
    // same.
    asio::awaitable<std::filesystem::path> sessionInitSegmentURL(Stream) override { throw Failure::noSuchSegment(); }
    asio::awaitable<std::filesystem::path> sessionSegmentURL(Stream, std::int64_t) override {
        throw Failure::noSuchSegment();
    }
    asio::awaitable<std::string> sessionSubtitleSegment(std::int64_t, std::int64_t) override {
        throw Failure::noSuchSegment();
    }
    asio::awaitable<std::chrono::system_clock::time_point> lastAccess() override {
        co_return std::chrono::system_clock::now();
    }
    asio::awaitable<TranscodeSnapshot> sessionSnapshot() override {
        TranscodeSnapshot snapshot;
        snapshot.id = setup.id;
        snapshot.state = state_.load();
        co_return snapshot;
    }
    asio::awaitable<void> stopRun() override { co_return; }
    asio::awaitable<void> failWaiters(Failure) override { co_return; }
    asio::awaitable<void> idleStopAndTrim(double) override { co_return; }
    const TranscodePlan& plan() const override { return setup.plan; }
    asio::awaitable<void> prewarmSession() override { co_return; }

    const TranscodeSessionSetup setup;

private:
    // Refers to the fixture's atomic, which is read on other threads than the one that writes it
    // and has to outlive the session.
    const std::atomic<State>& state_;
};

// The paths name a program that exits at once with success; the probe and the sessions are faked,
// so the tools serve as a value that tests compare with app.tools().
const FFmpegTools someTools{"/bin/true", "/bin/true", "test", {"libx264", "libx265"}};

// "direct" plays as it is; "transcode" is a 4:4:4 HEVC video the TV can't decode.
asio::awaitable<ProbeOutcome> verdictProbe(boost::urls::url source, FFmpegTools) {
    ProbeOutcome outcome;
    // The file's text chooses the outcome: a share file holding "transcode" gives a transcode
    // verdict and other text a direct one. The parameters are taken by value because the coroutine
    // may run after its caller's arguments are gone.
    const std::string content = test_support::readText(std::string(source.path()));
    outcome.info.formatName = "matroska";
    outcome.info.duration = 60;
    MediaInfo::Video video;
    video.codec = "hevc";
    video.width = 1920;
    video.height = 1080;
    video.fps = 24;
    video.pixFmt = content == "transcode" ? "yuv444p" : "yuv420p";
    outcome.info.video = video;
    outcome.verdict =
        content == "transcode" ? Verdict::transcode("4:4:4 needs a transcode.") : Verdict::direct("Plays as it is.");
    co_return outcome;
}

// The real services and server on 127.0.0.1 (probes and sessions faked), the
// model on a one-thread loop run by the test's thread, as the program runs it.
class AppModelTest : public ::testing::Test {
protected:
    // The work guards keep both loops from running dry between handlers. The threads start in the
    // body, after the members are constructed, so no io handler can meet a half-built fixture.
    AppModelTest() : ioWork_(asio::make_work_guard(io)), mainWork_(asio::make_work_guard(main)) {
        for (int i = 0; i < 2; ++i) ioThreads_.emplace_back([this] { io.run(); });
        // The three facts below are read under factsLock because a test changes them while the
        // model runs, and the read may come from another thread than the test's.
        machine.computerName = [this] {
            std::lock_guard lock(factsLock);
            return computer;
        };
        machine.localHostName = [this] {
            std::lock_guard lock(factsLock);
            return hostName;
        };
        machine.interfaces = [this] {
            std::lock_guard lock(factsLock);
            return interfaces;
        };
        // The model's time moves when a test stores a new value, so hours can pass in one line
        // while the sleeps below still take real time.
        machine.now = [this] { return clock.load(); };
        // The timer runs on the io loop and the awaiting coroutine resumes on its own executor.
        // The lambda returns an awaitable without being a coroutine itself, so no coroutine frame
        // depends on the lambda's capture.
        machine.sleep = [this](std::chrono::milliseconds length) -> asio::awaitable<void> {
            return asio::co_spawn(io, wait(io.get_executor(), length), asio::use_awaitable);
        };
        machine.locateTools = [this](std::string folder) -> asio::awaitable<std::optional<FFmpegTools>> {
            return asio::co_spawn(io, locate(io.get_executor(), this, std::move(folder)), asio::use_awaitable);
        };
        // The test's thread becomes the main executor's thread here, before a test body calls
        // model code; the last test shows that such a call from another thread aborts.
        bindMainExecutorToThisThread();
    }

    // The order matters. The model shuts down while its loop can still be turned and the services
    // live, then the pools are joined, and the io threads end before the work left in the loops is
    // dropped. A test may finish without launching, hence the check for a null model.
    ~AppModelTest() override {
        if (model) {
            run(model->shutdown());
            model.reset();
        }
        unbindMainExecutor();
        connections.join();
        listings.join();
        ioWork_.reset();
        // Without stop, a pending timer would keep io.run() going after the work guard is
        // released, and the joins below would wait for it.
        io.stop();
        for (auto& thread : ioThreads_) thread.join();
        // Coroutines still queued refer to the fixture's members, so they are destroyed here while
        // those members exist.
        loops_.dropWork();
    }

    // Static and with the executor by value: the coroutine's frame owns what it needs, whatever
    // becomes of the lambda that started it.
    static asio::awaitable<void> wait(asio::any_io_executor executor, std::chrono::milliseconds length) {
        asio::steady_timer timer(executor, length);
        co_await timer.async_wait(asio::use_awaitable);
    }

    // Runs on the io threads. It counts the search before the optional delay, so toolSearches
    // tells how many searches began, not how many ended. The folder "/nowhere" stands for one
    // without tools, and other folders give someTools.
    static asio::awaitable<std::optional<FFmpegTools>> locate(asio::any_io_executor executor, AppModelTest* test,
                                                              std::string folder) {
        ++test->toolSearches;
        if (test->toolSearchTime > 0ms) co_await wait(executor, test->toolSearchTime);
        if (folder == "/nowhere") co_return std::nullopt;
        co_return someTools;
    }

    // Called once by a test, after its own changes to toolSearchTime, machine or updates. The
    // facts behind factsLock, the clock and sessionState can still change afterwards, since they
    // are read through callbacks or a reference.
    AppModel& launch() {
        model = std::make_unique<AppModel>(main.get_executor(),
                                           AppModel::Services{
                                               .settings = settings,
                                               .hardware = hardware,
                                               .clientTracker = clients,
                                               .thumbnailer = thumbnailer,
                                               .server = server,
                                               .probes = *probes,
                                               .shareRegistry = shares,
                                               .sentFiles = sent,
                                               .streams = streams,
                                               .transcoder = transcoder,
                                               .library = library,
                                               .listingWorkers = listings.executor(),
                                               .tvs = *tvs,
                                               .sender = *sender,
                                               .links = *links,
                                               .updates = *updates,
                                               .locations = *locations,
                                           },
                                           machine, advertiser);
        // The observer is in place before launch, so changes told during launch are recorded too;
        // tests that look for later ones clear the list first.
        watch = model->observe([this](AppModel::Change change) { changes.push_back(change); });
        model->launch();
        return *model;
    }

    // Spawns the operation on the model's loop and turns that loop here until the result is in.
    // Blocking on the future alone would hang, because this thread is the one that runs the loop.
    // There is no time limit, and an exception thrown by the operation comes out of get().
    template <typename T>
    T run(asio::awaitable<T> operation) {
        auto future = asio::co_spawn(main, std::move(operation), asio::use_future);
        while (future.wait_for(0s) != std::future_status::ready) main.run_one_for(10ms);
        return future.get();
    }

    // Runs the model's loop until `done` holds, for `limit` at most.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        // The condition is tested before the loop turns, so one that already holds returns true
        // without running a handler. A condition that stays false makes this a plain wait: tests
        // pass one to let the model run for a fixed time.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            main.run_one_for(10ms);
        }
        return true;
    }

    // A request from another thread while the model's loop runs here; status 0 when refused.
    ClientResponse get(std::uint16_t port, const std::string& target) {
        // The request has its own thread because the answer may depend on the model's loop, as
        // when a playlist waits for the tool check. A blocking fetch on this thread would stop
        // that loop and never be answered.
        auto answer = std::async(std::launch::async, [port, target] {
            try {
                return servertest::fetch(port, "GET", target);
            } catch (const std::exception&) {
                return ClientResponse{};
            }
        });
        while (answer.wait_for(0s) != std::future_status::ready) main.run_one_for(10ms);
        return answer.get();
    }

    // Asks until the answer's status is `status`, for 5 seconds at most.
    bool answers(std::uint16_t port, const std::string& target, unsigned status) {
        // A changed setting takes some turns of the loop to reach the server, so one early answer
        // proves nothing. A hundred pauses of 50 ms make up the 5 seconds, the requests' own time
        // aside.
        for (int round = 0; round < 100; ++round) {
            if (get(port, target).status == status) return true;
            runUntil([] { return false; }, 50ms);
        }
        return false;
    }

    // The last publication is what the network is being told now. With none made yet the result is
    // empty, which matches neither "0" nor "1".
    std::string lastSharing() const {
        return advertiser.publications.empty() ? "" : advertiser.publications.back().txt.at("sharing");
    }

    // Members destroyed after the destructor's body (a timer, a cancelled wait) may still
    // hand coroutines to a loop: the loops go last, and drop that work once more first.
    struct Loops {
        EventLoop main{1};
        ConnectionThreads connections{2};
        EventLoop io;
        GrowingPool listings{"listing", 2};
        void dropWork() {
            // Dropping a coroutine on one loop can hand work to another that was already emptied
            // in the same round, for example from main back to io. Several rounds let such chains
            // run out.
            for (int round = 0; round < 8; ++round) {
                io.dropWork();
                connections.dropWork();
                listings.dropWork();
                main.dropWork();
            }
        }
        // The listing threads are joined first so that none of them adds work while the queues are
        // dropped. This runs after the other members are gone, for what their destructors queued.
        ~Loops() {
            listings.join();
            dropWork();
        }
    } loops_;
    // The references give the loops short names in the tests, while the struct decides when they
    // are destroyed. They are declared before the services because the initialisers below use
    // them.
    EventLoop& main = loops_.main;
    ConnectionThreads& connections = loops_.connections;
    EventLoop& io = loops_.io;
    GrowingPool& listings = loops_.listings;
    test_support::TemporaryFolder folder;
    MemoryUserDefaults defaults;
    // Before the settings and the library read them.
    bool prepared = [this] {
        // The texts are what verdictProbe reads: clip.mp4 will play directly and clip444.mkv will
        // need a transcode. An initialiser is used, not the constructor's body, since the body
        // would run after settings and library have been built.
        test_support::writeText(folder.path() / "Movies" / "clip.mp4", "direct");
        test_support::writeText(folder.path() / "Movies" / "clip444.mkv", "transcode");
        // A port found free at this moment keeps the server off fixed numbers that another
        // program, or another run of the tests, may hold.
        defaults.set("port", testhttp::closedPort());
        // One stored share called Movies, pointing at the temporary folder, is what makes the two
        // clips reachable under /Movies/ on the server.
        defaults.set("shares", nlohmann::json{{"json", {{{"id", "8F0C9E58-8B0E-4B4E-9A57-0E8F5B3C7D11"},
                                                         {"name", "Movies"},
                                                         {"path", (folder.path() / "Movies").string()}}}}});
        return true;
    }();
    MachineFacts machine;
    // Guards computer, hostName and interfaces. A test takes it to change one and lets go before
    // it turns the loop, since the callbacks take the same lock.
    std::mutex factsLock;
    std::optional<std::string> computer = "Den";
    std::optional<std::string> hostName = "den";
    std::vector<NetworkInfo::Interface> interfaces;
    // Atomic because the test's thread sets it while other threads may read it. It stands still
    // between two stores, so a test can read it after an event and use the value as the time of
    // that event.
    std::atomic<std::chrono::system_clock::time_point> clock{std::chrono::system_clock::now()};
    std::atomic<State> sessionState{State::idle};
    std::atomic<int> toolSearches{0};
    // Read on the io threads without a lock, so it is set before launch and left alone afterwards.
    std::chrono::milliseconds toolSearchTime{0};
    std::vector<AppModel::Change> changes;

    SettingsStore settings{defaults};
    HardwareSupport hardware;
    // The tracker gets the same clock as the model, so times it takes and times the model takes
    // stay comparable when a test jumps ahead.
    ClientTracker clients{io.get_executor(), std::nullopt, [this] { return clock.load(); }};
    Thumbnailer thumbnailer{io.get_executor(), folder.path() / "Thumbnails"};
    CompanionServer server{io.get_executor(), connections,
                           CompanionServer::Options{asio::ip::make_address("127.0.0.1")}};
    RecordingAdvertiser advertiser;
    std::unique_ptr<ProbeCache> probes = [this] {
        ProbeCacheOptions options;
        options.probe = [](boost::urls::url source, FFmpegTools tools) {
            return verdictProbe(std::move(source), std::move(tools));
        };
        // Set here, as waitsForEnvironment is for the transcoder below, because the port can open
        // before the tool search has ended and a request may come in between.
        options.waitsForTools = true;
        return std::make_unique<ProbeCache>(io.get_executor(), std::nullopt, std::move(options));
    }();
    ShareRegistry shares{io.get_executor()};
    SentFiles sent{io.get_executor(), std::nullopt};
    DASHSessions streams{io.get_executor(), std::nullopt, DASHFetcher::over(std::make_shared<HttpClient>(1))};
    // Counts the sessions built, which tells a playlist served from an existing session from one
    // that started another.
    std::atomic<int> sessionsMade{0};
    TranscodeManager transcoder{io.get_executor(),
                                TranscodeManagerSetup{
                                    .root = folder.path() / "HLS",
                                    .registryFile = std::nullopt,
                                    .encoder = nullptr,
                                    .makeSession =
                                        [this](asio::any_io_executor, TranscodeSessionSetup setup) {
                                            ++sessionsMade;
                                            return std::make_shared<QuietSession>(std::move(setup), sessionState);
                                        },
                                    .hardware = {},
                                    .now = {},
                                    .walkExecutor = listings.executor(),
                                    .waitsForEnvironment = true,
                                },
                                *probes};
    LibraryModel library{main.get_executor(), listings.executor(), defaults, *probes};
    // Points into the browser that tvs owns, so it is usable while tvs lives. It has to be
    // declared before tvs: the initialiser below fills it in, and a later declaration would set it
    // back to null.
    FakeDnsSdBrowser* dnsSd = nullptr;
    std::unique_ptr<TVBrowser> tvs = [this] {
        auto backend = std::make_unique<FakeDnsSdBrowser>();
        dnsSd = backend.get();
        return std::make_unique<TVBrowser>(std::move(backend), defaults,
                                           [] { return std::vector<NetworkInfo::Interface>{}; });
    }();
    std::shared_ptr<test_support::FakeTVLinks> links = [] {
        auto made = std::make_shared<test_support::FakeTVLinks>();
        made->linkFailure = TVLinkFailure::noLink();
        return made;
    }();
    MemorySecretStore secrets;
    // The TVs' addresses are made up: nothing is sent beyond this computer.
    std::shared_ptr<HttpClient> web = [] {
        auto client = std::make_shared<HttpClient>(1);
        client->confineTo(test_support::isLoopbackURL);
        return client;
    }();
    // The port is a function, not a number: the server has none until it starts and gets another
    // when the setting changes. The model, the sender and the locations share the same links
    // object.
    std::shared_ptr<SendController> sender = std::make_shared<SendController>(
        main.get_executor(),
        SendEnvironment{.port = [this] { return server.port(); },
                        .probes = *probes,
                        .transcoder = transcoder,
                        .shares = shares,
                        .sent = sent,
                        .streams = streams,
                        .web = *web},
        links, secrets, defaults);
    std::shared_ptr<LocationsModel> locations = LocationsModel::make(main.get_executor(), links, secrets, *web);
    // A test may put its own in before `launch`.
    std::optional<Updates> updates{
        std::in_place, main.get_executor(), io.get_executor(), defaults,
        Updates::Setup{.updater = {.feedURL = {}, .publicKey = {}, .caFile = {}, .version = "1.0",
                                   .appFolder = folder.path(), .executable = folder.path() / "program"},
                       .build = "7", .beforeRelaunch = [] {}, .relaunch = [](const auto&) {}}};
    // Null until launch, and reset in the destructor's body, ahead of the services it was given.
    std::unique_ptr<AppModel> model;
    ObservationToken watch;

private:
    // Without a guard an io_context stops once it has nothing to do: the io threads would end
    // early, and run_one_for on the main loop would return at once without running later handlers.
    asio::executor_work_guard<asio::io_context::executor_type> ioWork_;
    asio::executor_work_guard<asio::io_context::executor_type> mainWork_;
    std::vector<std::thread> ioThreads_;
};

// What waits for the server's start (a send asked for as the program
// launches) waits for the run under way, and starts no other.
TEST(SerialRuns, IdleWaitsForTheRunUnderWayAndAsksForNone) {
    asio::io_context context;
    std::vector<std::string> events;
    // The 50 ms timer suspends the run half way, which gives the third coroutine time to ask for
    // idle while the run is under way.
    SerialRuns runs([&]() -> asio::awaitable<void> {
        events.push_back("run begins");
        asio::steady_timer timer(context, 50ms);
        co_await timer.async_wait(asio::use_awaitable);
        events.push_back("run ends");
    });
    // The lambda is a coroutine that reads its captures through the lambda object, so it is kept
    // in a named variable that lives until context.run() returns.
    const auto idle = [&](std::string name) -> asio::awaitable<void> {
        co_await runs.idle();
        events.push_back(name);
    };
    // One thread runs the three in the order they were spawned. The first finds no run and passes
    // at once, the second begins and suspends, and the third has to wait for its end. Had idle
    // started a run, "run begins" would show up twice.
    asio::co_spawn(context, idle("idle before any run"), asio::detached);
    asio::co_spawn(context, runs.run(), asio::detached);
    asio::co_spawn(context, idle("idle during the run"), asio::detached);
    context.run();
    EXPECT_EQ(events, (std::vector<std::string>{"idle before any run", "run begins", "run ends",
                                                "idle during the run"}));
}

TEST_F(AppModelTest, LaunchListensAnnouncesAndFindsTheTools) {
    std::vector<std::string> lines;
    // The capture starts before launch because the updater's line is logged inside it; the checks
    // right after launch come before the loop has turned at all.
    LogCapture capture([&](const std::string& category, const std::string& message) {
        if (category == "updates") lines.push_back(message);
    });
    AppModel& app = launch();
    EXPECT_FALSE(dnsSd->running().empty()) << "discovery started";
    EXPECT_EQ(lines, (std::vector<std::string>{"Updater didn't start: no update feed is set (\"updateFeedURL\")"}));
    EXPECT_FALSE(updates->canCheck());
    // The port and the tool check finish independently and in no fixed order, so the test waits
    // for both before looking at either.
    ASSERT_TRUE(runUntil([&] { return app.toolsChecked() && app.serverPort(); }));
    EXPECT_EQ(app.serverPort(), settings.port());
    EXPECT_EQ(app.tools(), someTools);
    EXPECT_FALSE(app.serverError());
    ASSERT_EQ(advertiser.publications.size(), 1u);
    EXPECT_EQ(advertiser.publications[0].name, "Velmora Companion on Den");
    EXPECT_EQ(lastSharing(), "1");
    EXPECT_EQ(get(*app.serverPort(), "/api/info").status, 200u);

    // The second call gets 100 ms of loop time, so a repeated tool search would have begun and
    // raised the count.
    app.launch();
    runUntil([] { return false; }, 100ms);
    EXPECT_EQ(toolSearches, 1) << "a second launch does nothing";
}

TEST_F(AppModelTest, ANewPortMovesTheServerAndAnnouncesItAgain) {
    AppModel& app = launch();
    ASSERT_TRUE(runUntil([&] { return app.serverPort().has_value(); }));
    const std::uint16_t first = *app.serverPort();
    // Three different ports: the system may hand the same free port out twice.
    std::uint16_t second = testhttp::closedPort();
    for (int round = 0; round < 20 && second == first; ++round) second = testhttp::closedPort();
    std::uint16_t third = testhttp::closedPort();
    for (int round = 0; round < 20 && (third == first || third == second); ++round) third = testhttp::closedPort();
    changes.clear();
    int listensOnThird = 0;
    // Counts how often the third port is opened. A queued restart that closed and reopened it
    // would log the line twice, which the port number alone would not show.
    LogCapture capture([&](const std::string& category, const std::string& message) {
        if (category == "server" && message == "Listening on port " + std::to_string(third)) ++listensOnThird;
    });

    const auto asked = std::chrono::steady_clock::now();
    // The loop doesn't turn between the two calls, so both changes are in before a restart gets
    // going. The test therefore asks where the server ends up and makes no claim about the second
    // port.
    settings.setPort(second);
    // Asked again while the first restart runs: the restarts queue, they never overlap.
    settings.setPort(third);
    ASSERT_TRUE(runUntil([&] { return app.serverPort() == third; }, 2s)) << "moves within 2 s";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    // The queued start finds the port already open and leaves it open.
    runUntil([] { return false; }, 300ms);
    EXPECT_EQ(listensOnThird, 1);
    EXPECT_EQ(get(third, "/api/info").status, 200u);
    EXPECT_EQ(get(first, "/api/info").status, 0u) << "the old port is closed";
    EXPECT_EQ(advertiser.publications.back().port, third);
    EXPECT_TRUE(advertiser.registered);
    EXPECT_EQ(std::count(changes.begin(), changes.end(), AppModel::Change::serverError), 0)
        << "serverError stayed none, so it was not told";
}

TEST_F(AppModelTest, SharingOffRefusesTheSharesAndSaysSoAndOnBringsThemBack) {
    AppModel& app = launch();
    ASSERT_TRUE(runUntil([&] { return app.serverPort() && app.toolsChecked(); }));
    const std::uint16_t port = *app.serverPort();
    ASSERT_TRUE(answers(port, "/Movies/clip.mp4", 200));
    EXPECT_EQ(lastSharing(), "1");

    settings.setSharingEnabled(false);
    // Asked repeatedly because the server hears of the setting through the model's loop; the port
    // is checked afterwards to show that the same listener gave the new answer.
    EXPECT_TRUE(answers(port, "/Movies/clip.mp4", 403)) << "\"Folder sharing is off in Velmora Companion.\"";
    EXPECT_EQ(lastSharing(), "0");
    EXPECT_EQ(app.serverPort(), port) << "no restart";

    settings.setSharingEnabled(true);
    EXPECT_TRUE(answers(port, "/Movies/clip.mp4", 200));
    EXPECT_EQ(lastSharing(), "1");
}

TEST_F(AppModelTest, TranscodeSettingsReachTheTranscodersNextSession) {
    AppModel& app = launch();
    ASSERT_TRUE(runUntil([&] { return app.toolsChecked(); }));
    settings.setQuality(TranscodeSettings::Quality::high);
    settings.setMaxCacheGB(7);
    // The first search belongs to launch and the second to the changed quality.
    ASSERT_TRUE(runUntil([&] { return toolSearches == 2; })) << "the quality looks for the tools again";
    // The condition turns the loop itself through run(). That is allowed because runUntil calls it
    // between its own turns, not from inside a handler.
    ASSERT_TRUE(runUntil([&] {
        const auto environment = run(transcoder.environment());
        // The setting is in units of 2^30 bytes: 7 becomes 7 × 1,073,741,824 = 7,516,192,768. The
        // shift is done on a 64-bit value because the result doesn't fit in 32 bits.
        return environment.settings.quality == TranscodeSettings::Quality::high &&
               environment.settings.maxCacheBytes == (std::int64_t{7} << 30);
    }));

    // The next session is planned with it.
    ASSERT_TRUE(answers(*app.serverPort(), "/Movies/clip444.m3u8", 200));
    // One session, even if the playlist had to be asked for more than once before it answered 200.
    EXPECT_EQ(sessionsMade, 1);
}

TEST_F(AppModelTest, AnFFmpegFolderWithoutToolsDropsTheToolsEverywhere) {
    AppModel& app = launch();
    ASSERT_TRUE(runUntil([&] { return app.tools().has_value(); }));
    changes.clear();
    settings.setFfmpegFolder("/nowhere");
    ASSERT_TRUE(runUntil([&] { return !app.tools().has_value(); }));
    // The one-second pass can fall between the clear and this point, so the two kinds it reports
    // are taken out before the list is compared exactly.
    std::erase_if(changes, [](AppModel::Change change) {
        return change == AppModel::Change::sessions || change == AppModel::Change::clients;  // told every second
    });
    EXPECT_EQ(changes, std::vector<AppModel::Change>{AppModel::Change::tools}) << "toolsChecked was true already";
    // The model drops its tools first and the transcoder hears of it afterwards, so this is waited
    // for before the playlist is asked for.
    ASSERT_TRUE(runUntil([&] { return !run(transcoder.environment()).tools; }));
    EXPECT_EQ(get(*app.serverPort(), "/Movies/clip444.m3u8").status, 404u) << "nothing is probed, nor transcoded";
}

TEST_F(AppModelTest, AMasterPlaylistAskedAsThePortOpensWaitsForTheToolCheck) {
    // Long enough for the port to open while the search is still running; the assertion on
    // toolsChecked below confirms that the test really got that window.
    toolSearchTime = 800ms;
    AppModel& app = launch();
    ASSERT_TRUE(runUntil([&] { return app.serverPort().has_value(); }));
    ASSERT_FALSE(app.toolsChecked()) << "the port opens before the tools are found";
    // get keeps turning the model's loop, which lets the search end and the held request be
    // answered. By the time it returns, toolsChecked is true.
    const ClientResponse early = get(*app.serverPort(), "/Movies/clip444.m3u8");
    EXPECT_EQ(early.status, 200u) << early.body;
    EXPECT_TRUE(early.body.starts_with("#EXTM3U")) << early.body;
    EXPECT_TRUE(app.toolsChecked());
    EXPECT_EQ(sessionsMade, 1);
}

// Ten ports in a row that something else holds on 127.0.0.1; the first of them.
class TakenPorts {
public:
    // The process id spreads the starting points, so test processes running side by side rarely
    // compete. Process 12345 gives 12345 % 2000 × 10 = 3450 and starts at 23450; if one port of
    // the ten is busy it moves on to 23460, and so on below 60000. If no block is free, first
    // stays 0.
    TakenPorts() {
        for (std::uint16_t first = 20000 + static_cast<std::uint16_t>(::getpid() % 2000 * 10); first < 60000;
             first += 10) {
            if (takeAll(first)) {
                this->first = first;
                return;
            }
        }
    }
    ~TakenPorts() { release(); }
    // Clears the list after closing, so a second call, such as the destructor's after a test's
    // own, closes nothing. Closing the same numbers again could hit descriptors the process has
    // since reused.
    void release() {
        for (const int socket : sockets_) ::close(socket);
        sockets_.clear();
    }
    std::uint16_t first = 0;

private:
    // Takes ten ports or none: on a failure the current socket and those already held are closed,
    // so the next attempt starts empty. If socket() itself fails, its -1 makes bind fail and the
    // same path is taken.
    bool takeAll(std::uint16_t from) {
        for (std::uint16_t port = from; port < from + 10; ++port) {
            const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port);
            if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(socket, 1) != 0) {
                ::close(socket);
                release();
                return false;
            }
            sockets_.push_back(socket);
        }
        return true;
    }
    std::vector<int> sockets_;
};

TEST_F(AppModelTest, WithTheTenPortsTakenNothingStaysPublishedUntilALaterStartListens) {
    TakenPorts taken;
    ASSERT_NE(taken.first, 0);
    // Set before launch, so the first start already meets the taken ports. If the block starts at
    // 23450, the expected sentence reads "Ports 23450–23459 are all in use."
    settings.setPort(taken.first);
    AppModel& app = launch();
    const std::string sentence =
        "Ports " + std::to_string(taken.first) + "\u2013" + std::to_string(taken.first + 9) + " are all in use.";
    ASSERT_TRUE(runUntil([&] { return app.serverError().has_value(); }));
    EXPECT_EQ(app.serverError(), sentence);
    EXPECT_FALSE(app.serverPort());
    EXPECT_TRUE(advertiser.publications.empty());
    EXPECT_FALSE(advertiser.registered);

    taken.release();
    // Freeing the ports doesn't start the server in this test; it asks for the start itself. The
    // single publication checked below shows that the failed start had announced nothing.
    run(app.startServer());
    EXPECT_EQ(app.serverPort(), taken.first);
    EXPECT_FALSE(app.serverError());
    ASSERT_EQ(advertiser.publications.size(), 1u);
    EXPECT_TRUE(advertiser.registered);
}

TEST_F(AppModelTest, ANewNameOrAddressPublishesAgainAndNothingElseDoes) {
    AppModel& app = launch();
    ASSERT_TRUE(runUntil([&] { return advertiser.publications.size() == 1; }));
    // The facts are looked at about once a second, so 2.5 seconds cover two passes. The waits of 3
    // seconds below leave room for the pass that finds each change.
    runUntil([] { return false; }, 2500ms);
    EXPECT_EQ(advertiser.publications.size(), 1u) << "two passes without a change";

    // 70 user-perceived characters, each a letter and a combining mark.
    std::string longName;
    for (int i = 0; i < 70; ++i) longName += "e\u0301";
    {
        std::lock_guard lock(factsLock);
        computer = longName;
    }
    ASSERT_TRUE(runUntil([&] { return advertiser.publications.size() == 2; }, 3s)) << "the name";
    EXPECT_EQ(advertiser.publications[1].name, "Velmora Companion on " + longName);
    // The TXT name is cut to 63 characters as a reader counts them, not to 63 bytes. Each is one
    // byte for the letter and two for the mark, so 63 × 3 = 189 bytes remain of 210, and no mark
    // is parted from its letter. The service name keeps the full text.
    EXPECT_EQ(advertiser.publications[1].txt.at("name"), longName.substr(0, 63 * 3));

    {
        std::lock_guard lock(factsLock);
        interfaces = {{"eth0", "192.0.2.10", "255.255.255.0"}};
    }
    ASSERT_TRUE(runUntil([&] { return advertiser.publications.size() == 3; }, 3s)) << "an address";
    EXPECT_EQ(advertiser.publications[2].txt.at("ip"), "192.0.2.10");
    {
        std::lock_guard lock(factsLock);
        // With no host name the "host" entry falls back to the address, which makes the text
        // differ from the last publication and so causes a new one.
        hostName.reset();
    }
    ASSERT_TRUE(runUntil([&] { return advertiser.publications.size() == 4; }, 3s)) << "the host name";
    EXPECT_EQ(advertiser.publications[3].txt.at("host"), "192.0.2.10");

    run(app.startServer());
    runUntil([] { return false; }, 1500ms);
    EXPECT_EQ(advertiser.publications.size(), 4u) << "a restart on the same port with the same sharing flag";
}

TEST_F(AppModelTest, TheShareStatusWaitsFifteenSecondsOnTheModelsClockThenTellsWhatToDo) {
    AppModel& app = launch();
    ASSERT_TRUE(runUntil([&] { return !advertiser.publications.empty(); }));
    // The clock hasn't moved since launch, so its value now is also the moment of publication.
    const auto published = clock.load();
    clock = published + 14s;
    std::vector<AppModel::Change> seen;
    // Just over a second, so one pass sees the clock at 14 seconds and still reports waiting. At
    // exactly 15 seconds the status changes.
    runUntil([] { return false; }, 1200ms);
    EXPECT_EQ(app.shareStatus(), ShareStatus::waiting());

    clock = published + 15s;
    ASSERT_TRUE(runUntil([&] { return app.shareStatus().which == ShareStatus::Case::byHand; }, 3s));
    EXPECT_EQ(app.shareStatus().sentence,
              "No Apple TV has picked this computer up yet. Open Velmora on the Apple TV, or add this computer by "
              "hand:");

    // The advertiser raises no event here; the next pass reads the code and works it into the
    // sentence.
    advertiser.failureCode = -65548;
    ASSERT_TRUE(runUntil([&] { return app.shareStatus().sentence.find("-65548") != std::string::npos; }, 3s));

    run(clients.checkIn(std::string("Den"), "192.0.2.40", true));
    ASSERT_TRUE(runUntil([&] { return app.shareStatus() == ShareStatus::shared({"Den"}); }, 3s));

    // The status has settled, so over the next pass the model should report sessions and clients
    // but leave shareStatus out.
    changes.clear();
    runUntil([] { return false; }, 1200ms);
    EXPECT_EQ(std::count(changes.begin(), changes.end(), AppModel::Change::shareStatus), 0) << "only real changes";
    EXPECT_GE(std::count(changes.begin(), changes.end(), AppModel::Change::sessions), 1) << "every pass";
    EXPECT_GE(std::count(changes.begin(), changes.end(), AppModel::Change::clients), 1) << "every pass";

    settings.setSharingEnabled(false);
    ASSERT_TRUE(runUntil([&] { return app.shareStatus() == ShareStatus::off(); }, 3s));
}

TEST_F(AppModelTest, PlayPicksTheChosenTVThenARunningVelmoraThenTheFirstOrKeepsTheFileWaiting) {
    std::vector<std::string> starts;
    // Notes the TV named when a send begins. A send passes through other phases and texts as well,
    // so the filter on the prefix keeps one entry for each start.
    const ObservationToken phases = sender->observe([&](SendController::Change change) {
        const auto& phase = sender->phase();
        if (change == SendController::Change::phase && phase.which == SendController::Phase::Case::preparing &&
            phase.text.starts_with("Starting on "))
            starts.push_back(phase.text);
    });
    AppModel& app = launch();
    ASSERT_TRUE(runUntil([&] { return app.serverPort().has_value(); }));
    const std::string link = "http://127.0.0.1:1/show/index.m3u8";

    // No TV at all: the file waits, a later play replaces it, choosing a TV sends it there.
    app.play(link);
    EXPECT_EQ(app.pendingFile(), link);
    app.play("http://127.0.0.1:1/other/index.m3u8");
    EXPECT_EQ(app.pendingFile(), "http://127.0.0.1:1/other/index.m3u8");
    // Discovery doesn't send the waiting file by itself: with two TVs and no choice the model
    // can't tell which is meant. Loft is the one the cases below count as running Velmora.
    ASSERT_TRUE(test_support::discover(*dnsSd, {"Den", "192.0.2.30", 8080, false}, 0));
    ASSERT_TRUE(test_support::discover(*dnsSd, {"Loft", "192.0.2.31", 8090, true}, 1));
    const std::vector<AppleTV> known = tvs->allTVs();
    ASSERT_EQ(known.size(), 2u);
    EXPECT_EQ(app.selectedTV(), std::nullopt) << "two TVs, none chosen";
    changes.clear();
    // The waiting file is cleared within the call, before the loop turns, and the one change
    // recorded is pendingFile. The send itself starts later.
    app.selectTV(known[0]);
    EXPECT_EQ(app.pendingFile(), std::nullopt);
    EXPECT_EQ(changes, std::vector<AppModel::Change>{AppModel::Change::pendingFile});
    ASSERT_TRUE(runUntil([&] { return starts.size() == 1; }, 10s));
    EXPECT_EQ(starts.back(), "Starting on Den\u2026");
    EXPECT_EQ(app.selectedTV(), known[0]);

    struct Case {
        const char* message;
        std::optional<std::string> selected;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"the chosen TV wins over a running Velmora", known[0].id(), "Den"},
        {"none chosen: the TV that runs Velmora", std::nullopt, "Loft"},
        {"a stale choice: the TV that runs Velmora", "192.0.2.99:8080", "Loft"},
    };
    for (const auto& row : cases) {
        settings.setSelectedTVID(row.selected);
        // Starts pile up over the rows, so each row waits for exactly one more than it found and
        // then looks at the last.
        const std::size_t before = starts.size();
        app.play(link);
        ASSERT_TRUE(runUntil([&] { return starts.size() == before + 1; }, 10s)) << row.message;
        EXPECT_EQ(starts.back(), "Starting on " + row.expected + "\u2026") << row.message;
    }
    EXPECT_EQ(app.pendingFile(), std::nullopt) << "playing with a TV known leaves nothing waiting";
    app.play("not a file or a link");
    EXPECT_EQ(app.pendingFile(), std::nullopt);
}

TEST_F(AppModelTest, OneKnownTVCountsAsChosenEvenWithAStaleChoice) {
    AppModel& app = launch();
    settings.setSelectedTVID("192.0.2.99:8080");
    // With no TV known the stored ID leads nowhere. Once a single TV is found it is selected,
    // although the stored ID still names another.
    EXPECT_EQ(app.selectedTV(), std::nullopt);
    ASSERT_TRUE(test_support::discover(*dnsSd, {"Den", "192.0.2.30", 8080, false}, 0));
    ASSERT_TRUE(app.selectedTV());
    EXPECT_EQ(app.selectedTV()->name, "Den");
}

TEST_F(AppModelTest, TheAddressesNeedAServerAvoidANameNobodyAnswersAndThePreviewEncodesTheTitle) {
    AppModel& app = launch();
    TranscodeSnapshot session;
    session.id = "AB12";
    session.title = "Who? #1; 100%";
    // The loop hasn't turned since launch, so the server has no port yet and none of the three
    // addresses can be formed.
    EXPECT_EQ(app.serverURL(), std::nullopt);
    EXPECT_EQ(app.ipURL(), std::nullopt);
    EXPECT_EQ(app.previewURL(session), std::nullopt);
    ASSERT_TRUE(runUntil([&] { return app.serverPort().has_value(); }));
    const std::string port = std::to_string(*app.serverPort());
    EXPECT_EQ(app.serverURL(), "http://den.local:" + port);
    EXPECT_EQ(app.ipURL(), std::nullopt) << "no interface";
    advertiser.failureCode = -65548;
    EXPECT_EQ(app.serverURL(), "http://den.local:" + port) << "avahi-daemon still answers for the name";
    const auto preview = app.previewURL(session);
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->starts_with("http://127.0.0.1:" + port + "/hls/AB12/")) << *preview;
    // The search begins at "/hls/". The title's "?", "#", ";" and spaces have to be
    // percent-encoded, since a bare "?" or "#" would end the path; "%" is left out of the list
    // because the encoding itself uses it.
    EXPECT_EQ(preview->find_first_of("?#; ", preview->find("/hls/")), std::string::npos) << *preview;
    {
        std::lock_guard lock(factsLock);
        hostName.reset();
        interfaces = {{"tun0", "10.8.0.2", "255.255.255.0"}, {"eth0", "192.0.2.10", "255.255.255.0"}};
    }
    EXPECT_EQ(app.serverURL(), "http://10.8.0.2:" + port) << "the first interface, whatever its name";
    EXPECT_EQ(app.ipURL(), "http://10.8.0.2:" + port);
    {
        std::lock_guard lock(factsLock);
        hostName = "den";
    }
    // The two failure codes are treated differently: -65548 above kept den.local in the address,
    // while this one moves it to the first interface's address, though the host name is known
    // again.
    advertiser.failureCode = -65555;
    EXPECT_EQ(app.serverURL(), "http://10.8.0.2:" + port) << "without avahi-daemon nobody answers for den.local";

    // With sharing off the status reads the same whatever the failure; the card still reads the address again.
    settings.setSharingEnabled(false);
    ASSERT_TRUE(runUntil([&] { return app.shareStatus().which == ShareStatus::Case::off; }));
    changes.clear();
    advertiser.failureCode.reset();
    // The status stays off, yet shareStatus is reported again when the failure goes away, because
    // the address shown beside it changes back to den.local.
    EXPECT_TRUE(
        runUntil([&] { return std::count(changes.begin(), changes.end(), AppModel::Change::shareStatus) > 0; }));
    EXPECT_EQ(app.serverURL(), "http://den.local:" + port);
}

TEST_F(AppModelTest, AnUpdateWaitsForNoTranscodeNoSendAndNothingServedFor900Seconds) {
    AppModel& app = launch();
    ASSERT_TRUE(runUntil([&] { return app.serverPort() && app.toolsChecked(); }));
    EXPECT_TRUE(run(app.isIdleForUpdate())) << "nothing served yet";

    // Set before the playlist is asked for, so the session reports paused from its first snapshot.
    sessionState = State::paused;
    ASSERT_TRUE(answers(*app.serverPort(), "/Movies/clip444.m3u8", 200));
    const auto served = clock.load();
    run(app.refreshShareStatus());
    EXPECT_EQ(app.activeTranscodeCount(), 1u) << "a paused transcode counts";
    // Two hours is far beyond the 900 seconds, so the paused transcode is the one thing left that
    // can hold the update back.
    clock = served + 2h;
    EXPECT_FALSE(run(app.isIdleForUpdate()));

    // refreshShareStatus recounts the sessions, so it runs after each change of state; without it
    // the count would be the one from the earlier state.
    for (const State state : {State::idle, State::finished, State::failed}) {
        sessionState = state;
        run(app.refreshShareStatus());
        EXPECT_EQ(app.activeTranscodeCount(), 0u) << rawValue(state);
    }
    struct Case {
        std::chrono::milliseconds sinceServed;
        bool idle;
    };
    // The limit itself still counts as busy: at 900 s the answer is no, and at 900.5 s it is yes.
    for (const Case row : {Case{899s, false}, Case{900s, false}, Case{900500ms, true}}) {
        clock = served + row.sinceServed;
        EXPECT_EQ(run(app.isIdleForUpdate()), row.idle) << row.sinceServed.count() << " ms after the last request";
    }
}

TEST_F(AppModelTest, TheMaintenancePassInstallsASignedUpdateOnceNothingRunsNorWasServedFor900Seconds) {
    test_support::HttpsFileServer feed;
    const std::filesystem::path program = folder.path() / "Velmora Companion" / "program";
    test_support::writeText(program, "version 1.0");
    test_support::writeText(folder.path() / "update" / "program", "version 1.1");
    // The feed offers the update only once the program is busy: until then each pass finds no feed.
    defaults.set("updateFeedURL", feed.url("/feed.json"));
    std::vector<std::string> relaunched;
    // Replaces the fixture's Updates before launch is given a reference to it. The program and its
    // folder sit in the temporary folder, so the installation rewrites test files and the relaunch
    // merely notes a path.
    updates.emplace(main.get_executor(), io.get_executor(), defaults,
                    Updates::Setup{.updater = {.feedURL = {},
                                               .publicKey = feed.publicKey(),
                                               .caFile = feed.caFile(),
                                               .version = "1.0",
                                               .appFolder = program.parent_path(),
                                               .executable = program},
                                   .build = "7",
                                   .beforeRelaunch = [] {},
                                   .relaunch = [&](const std::filesystem::path& path) {
                                       relaunched.push_back(path.string());
                                   }});
    // The 30 s maintenance pass every 100 ms; the 1 s pass as it is.
    machine.sleep = [real = machine.sleep](std::chrono::milliseconds length) {
        return real(length == 30s ? 100ms : length);
    };
    sessionState = State::paused;
    AppModel& app = launch();
    ASSERT_TRUE(runUntil([&] { return app.serverPort() && app.toolsChecked(); }));
    ASSERT_TRUE(answers(*app.serverPort(), "/Movies/clip444.m3u8", 200)) << "a paused transcode, and a request served";
    const auto served = clock.load();
    run(app.refreshShareStatus());
    ASSERT_EQ(app.activeTranscodeCount(), 1u);
    // Published once the paused transcode is counted; offered earlier, it could have been
    // installed while the model was still idle.
    test_support::publishUpdate(feed, test_support::offerUpdate(feed, folder.path() / "update", "1.1"));
    ASSERT_TRUE(runUntil([&] { return updates->ready() == "1.1"; }, 20s)) << "fetched, checked and staged";

    struct Case {
        const char* message;
        State state;
        std::chrono::seconds sinceServed;
    };
    // Each row leaves a single obstacle: the paused transcode long after the last request, then no
    // transcode but a request 899 seconds old.
    for (const Case row : {Case{"a paused transcode", State::paused, 2h},
                           Case{"served 899 s ago", State::idle, 899s}}) {
        sessionState = row.state;
        clock = served + row.sinceServed;
        // Long enough for one pass of the 1 s loop, which picks up the new state, and for several
        // shortened maintenance passes that would install if they were allowed to.
        runUntil([] { return false; }, 1500ms);
        EXPECT_TRUE(relaunched.empty()) << row.message;
        EXPECT_EQ(test_support::readText(program), "version 1.0") << row.message;
    }

    // With the state still idle from the last row, two more seconds on the clock take the wait
    // past 900 and the staged update goes in.
    clock = served + 901s;
    ASSERT_TRUE(runUntil([&] { return !relaunched.empty(); }, 5s)) << "idle now";
    EXPECT_EQ(relaunched, std::vector<std::string>{program.string()});
    EXPECT_EQ(test_support::readText(program), "version 1.1");
    // The replaced folder is kept beside the new one under the same name with ".previous" added,
    // and still holds the old program.
    EXPECT_EQ(test_support::readText(program.parent_path().string() + ".previous/program"), "version 1.0");
    // Room for several more shortened passes, which find the update already installed and must not
    // relaunch again.
    runUntil([] { return false; }, 500ms);
    EXPECT_EQ(relaunched.size(), 1u) << "installed once";
}

#ifndef NDEBUG
// The "threadsafe" style runs the test afresh in a new process, since forking a process that
// already has the fixture's threads could leave locks held for good. The call aborts inside that
// process, so its join is never passed.
TEST_F(AppModelTest, AModelEntryPointCalledFromAnotherThreadAborts) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    AppModel& app = launch();
    EXPECT_DEATH(std::thread([&] { app.refreshShares(); }).join(), "Model code called off the main executor");
}
#endif

}  // namespace
}  // namespace velmora
