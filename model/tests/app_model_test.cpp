#include "model/app_model.h"

#include <boost/asio/co_spawn.hpp>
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
#include <thread>

#include "base/event_loop.h"
#include "base/growing_pool.h"
#include "base/user_defaults.h"
#include "media/probe_cache.h"
#include "model/main_executor.h"
#include "server/client_tracker.h"
#include "server/companion_server.h"
#include "server/sent_files.h"
#include "server/share_registry.h"
#include "streams/dash_sessions.h"
#include "testing/files.h"
#include "testing/temporary_folder.h"
#include "testing/test_client.h"
#include "transcode/thumbnailer.h"
#include "transcode/transcode_manager.h"
#include "tv/dns_sd_advertiser.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using servertest::ClientResponse;

// A port nobody listens on right now.
std::uint16_t freePort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    return ntohs(address.sin_port);
}

// What the model published, in order.
class RecordingAdvertiser final : public ServiceAdvertiser {
public:
    struct Publication {
        std::string name;
        std::uint16_t port;
        std::map<std::string, std::string> txt;
    };
    void publish(const std::string& name, std::uint16_t port, const std::map<std::string, std::string>& txt) override {
        publications.push_back({name, port, txt});
        registered = true;
    }
    void stop() override { registered = false; }
    std::optional<std::int32_t> failure() const override { return std::nullopt; }

    std::vector<Publication> publications;
    bool registered = false;
};

// A session that answers its master playlist at once and runs nothing.
class QuietSession final : public ManagedTranscodeSession {
public:
    explicit QuietSession(TranscodeSessionSetup setup) : setup(std::move(setup)) {}
    const std::string& id() const override { return setup.id; }
    std::int64_t subtitleCount() const override { return 0; }
    asio::awaitable<std::string> sessionMasterPlaylist(std::string uriPrefix) override {
        co_return "#EXTM3U\n" + uriPrefix + "v.m3u8\n";
    }
    std::string sessionMediaPlaylist(Stream) const override { return "#EXTM3U\n"; }
    std::string subtitlePlaylist(std::int64_t) const override { return "#EXTM3U\n"; }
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
    asio::awaitable<TranscodeSnapshot> sessionSnapshot() override { co_return TranscodeSnapshot{}; }
    asio::awaitable<void> stopRun() override { co_return; }
    asio::awaitable<void> failWaiters(Failure) override { co_return; }
    asio::awaitable<void> idleStopAndTrim(double) override { co_return; }
    const TranscodePlan& plan() const override { return setup.plan; }
    asio::awaitable<void> prewarmSession() override { co_return; }

    const TranscodeSessionSetup setup;
};

const FFmpegTools someTools{"/bin/true", "/bin/true", "test", {"libx264", "libx265"}};

// "direct" plays as it is; "transcode" is a 4:4:4 HEVC video the TV can't decode.
asio::awaitable<ProbeOutcome> verdictProbe(boost::urls::url source, FFmpegTools) {
    ProbeOutcome outcome;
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
    AppModelTest() : ioWork_(asio::make_work_guard(io)), mainWork_(asio::make_work_guard(main)) {
        for (int i = 0; i < 2; ++i) ioThreads_.emplace_back([this] { io.run(); });
        machine.computerName = [] { return std::optional<std::string>("Den"); };
        machine.localHostName = [] { return std::optional<std::string>("den"); };
        machine.interfaces = [] { return std::vector<NetworkInfo::Interface>{}; };
        machine.now = [] { return std::chrono::system_clock::now(); };
        machine.sleep = [this](std::chrono::milliseconds length) -> asio::awaitable<void> {
            return asio::co_spawn(io, wait(io.get_executor(), length), asio::use_awaitable);
        };
        machine.locateTools = [this](std::string folder) -> asio::awaitable<std::optional<FFmpegTools>> {
            return asio::co_spawn(io, locate(io.get_executor(), this, std::move(folder)), asio::use_awaitable);
        };
        bindMainExecutorToThisThread();
    }

    ~AppModelTest() override {
        if (model) {
            run(model->shutdown());
            model.reset();
        }
        unbindMainExecutor();
        connections.join();
        listings.join();
        ioWork_.reset();
        io.stop();
        for (auto& thread : ioThreads_) thread.join();
        for (int round = 0; round < 4; ++round) {
            io.dropWork();
            connections.dropWork();
            listings.dropWork();
            main.dropWork();
        }
    }

    static asio::awaitable<void> wait(asio::any_io_executor executor, std::chrono::milliseconds length) {
        asio::steady_timer timer(executor, length);
        co_await timer.async_wait(asio::use_awaitable);
    }

    static asio::awaitable<std::optional<FFmpegTools>> locate(asio::any_io_executor executor, AppModelTest* test,
                                                              std::string folder) {
        ++test->toolSearches;
        if (test->toolSearchTime > 0ms) co_await wait(executor, test->toolSearchTime);
        if (folder == "/nowhere") co_return std::nullopt;
        co_return someTools;
    }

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
                                           },
                                           machine, advertiser);
        watch = model->observe([this](AppModel::Change change) { changes.push_back(change); });
        model->launch();
        return *model;
    }

    template <typename T>
    T run(asio::awaitable<T> operation) {
        auto future = asio::co_spawn(main, std::move(operation), asio::use_future);
        while (future.wait_for(0s) != std::future_status::ready) main.run_one_for(10ms);
        return future.get();
    }

    // Runs the model's loop until `done` holds, for `limit` at most.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            main.run_one_for(10ms);
        }
        return true;
    }

    // A request from another thread while the model's loop runs here; status 0 when refused.
    ClientResponse get(std::uint16_t port, const std::string& target) {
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
        for (int round = 0; round < 100; ++round) {
            if (get(port, target).status == status) return true;
            runUntil([] { return false; }, 50ms);
        }
        return false;
    }

    std::string lastSharing() const {
        return advertiser.publications.empty() ? "" : advertiser.publications.back().txt.at("sharing");
    }

    // The destructor drops each loop's leftover work before any loop goes.
    EventLoop main{1};
    ConnectionThreads connections{2};
    EventLoop io;
    test_support::TemporaryFolder folder;
    MemoryUserDefaults defaults;
    // Before the settings and the library read them.
    bool prepared = [this] {
        test_support::writeText(folder.path() / "Movies" / "clip.mp4", "direct");
        test_support::writeText(folder.path() / "Movies" / "clip444.mkv", "transcode");
        defaults.set("port", freePort());
        defaults.set("shares", nlohmann::json{{"json", {{{"id", "8F0C9E58-8B0E-4B4E-9A57-0E8F5B3C7D11"},
                                                         {"name", "Movies"},
                                                         {"path", (folder.path() / "Movies").string()}}}}});
        return true;
    }();
    MachineFacts machine;
    std::atomic<int> toolSearches{0};
    std::chrono::milliseconds toolSearchTime{0};
    std::vector<AppModel::Change> changes;

    GrowingPool listings{"listing", 2};
    SettingsStore settings{defaults};
    HardwareSupport hardware;
    ClientTracker clients{io.get_executor(), std::nullopt};
    Thumbnailer thumbnailer{io.get_executor(), folder.path() / "Thumbnails"};
    CompanionServer server{io.get_executor(), connections,
                           CompanionServer::Options{asio::ip::make_address("127.0.0.1")}};
    RecordingAdvertiser advertiser;
    std::unique_ptr<ProbeCache> probes = [this] {
        ProbeCacheOptions options;
        options.probe = [](boost::urls::url source, FFmpegTools tools) {
            return verdictProbe(std::move(source), std::move(tools));
        };
        options.waitsForTools = true;
        return std::make_unique<ProbeCache>(io.get_executor(), std::nullopt, std::move(options));
    }();
    ShareRegistry shares{io.get_executor()};
    SentFiles sent{io.get_executor(), std::nullopt};
    DASHSessions streams{io.get_executor(), std::nullopt, DASHFetcher::over(std::make_shared<HttpClient>(1))};
    std::atomic<int> sessionsMade{0};
    TranscodeManager transcoder{io.get_executor(),
                                TranscodeManagerSetup{
                                    .root = folder.path() / "HLS",
                                    .registryFile = std::nullopt,
                                    .encoder = nullptr,
                                    .makeSession =
                                        [this](asio::any_io_executor, TranscodeSessionSetup setup) {
                                            ++sessionsMade;
                                            return std::make_shared<QuietSession>(std::move(setup));
                                        },
                                    .hardware = {},
                                    .now = {},
                                    .walkExecutor = listings.executor(),
                                    .waitsForEnvironment = true,
                                },
                                *probes};
    LibraryModel library{main.get_executor(), listings.executor(), defaults, *probes};
    std::unique_ptr<AppModel> model;
    ObservationToken watch;

private:
    asio::executor_work_guard<asio::io_context::executor_type> ioWork_;
    asio::executor_work_guard<asio::io_context::executor_type> mainWork_;
    std::vector<std::thread> ioThreads_;
};

TEST_F(AppModelTest, LaunchListensAnnouncesAndFindsTheTools) {
    AppModel& app = launch();
    ASSERT_TRUE(runUntil([&] { return app.toolsChecked() && app.serverPort(); }));
    EXPECT_EQ(app.serverPort(), settings.port());
    EXPECT_EQ(app.tools(), someTools);
    EXPECT_FALSE(app.serverError());
    ASSERT_EQ(advertiser.publications.size(), 1u);
    EXPECT_EQ(advertiser.publications[0].name, "Velmora Companion on Den");
    EXPECT_EQ(lastSharing(), "1");
    EXPECT_EQ(get(*app.serverPort(), "/api/info").status, 200u);

    app.launch();
    runUntil([] { return false; }, 100ms);
    EXPECT_EQ(toolSearches, 1) << "a second launch does nothing";
}

TEST_F(AppModelTest, ANewPortMovesTheServerAndAnnouncesItAgain) {
    AppModel& app = launch();
    ASSERT_TRUE(runUntil([&] { return app.serverPort().has_value(); }));
    const std::uint16_t first = *app.serverPort();
    const std::uint16_t second = freePort();
    const std::uint16_t third = freePort();
    changes.clear();

    const auto asked = std::chrono::steady_clock::now();
    settings.setPort(second);
    // Asked again while the first restart runs: the restarts queue, they never overlap.
    settings.setPort(third);
    ASSERT_TRUE(runUntil([&] { return app.serverPort() == third; }, 2s)) << "moves within 2 s";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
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
    ASSERT_TRUE(runUntil([&] { return toolSearches == 2; })) << "the quality looks for the tools again";
    ASSERT_TRUE(runUntil([&] {
        const auto environment = run(transcoder.environment());
        return environment.settings.quality == TranscodeSettings::Quality::high &&
               environment.settings.maxCacheBytes == (std::int64_t{7} << 30);
    }));

    // The next session is planned with it.
    ASSERT_TRUE(answers(*app.serverPort(), "/Movies/clip444.m3u8", 200));
    EXPECT_EQ(sessionsMade, 1);
}

TEST_F(AppModelTest, AnFFmpegFolderWithoutToolsDropsTheToolsEverywhere) {
    AppModel& app = launch();
    ASSERT_TRUE(runUntil([&] { return app.tools().has_value(); }));
    changes.clear();
    settings.setFfmpegFolder("/nowhere");
    ASSERT_TRUE(runUntil([&] { return !app.tools().has_value(); }));
    EXPECT_EQ(changes, std::vector<AppModel::Change>{AppModel::Change::tools}) << "toolsChecked was true already";
    ASSERT_TRUE(runUntil([&] { return !run(transcoder.environment()).tools; }));
    EXPECT_EQ(get(*app.serverPort(), "/Movies/clip444.m3u8").status, 404u) << "nothing is probed, nor transcoded";
}

TEST_F(AppModelTest, AMasterPlaylistAskedAsThePortOpensWaitsForTheToolCheck) {
    toolSearchTime = 800ms;
    AppModel& app = launch();
    ASSERT_TRUE(runUntil([&] { return app.serverPort().has_value(); }));
    ASSERT_FALSE(app.toolsChecked()) << "the port opens before the tools are found";
    const ClientResponse early = get(*app.serverPort(), "/Movies/clip444.m3u8");
    EXPECT_EQ(early.status, 200u) << early.body;
    EXPECT_TRUE(early.body.starts_with("#EXTM3U")) << early.body;
    EXPECT_TRUE(app.toolsChecked());
    EXPECT_EQ(sessionsMade, 1);
}

#ifndef NDEBUG
TEST_F(AppModelTest, AModelEntryPointCalledFromAnotherThreadAborts) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    AppModel& app = launch();
    EXPECT_DEATH(std::thread([&] { app.refreshShares(); }).join(), "Model code called off the main executor");
}
#endif

}  // namespace
}  // namespace velmora
