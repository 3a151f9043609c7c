// Sending one shared file to the fake Velmora app on 127.0.0.1, its probe outcome cached,
// beside the bare play request over the same link, in one run: three rounds of 200 sends
// and 200 plays, the median of each round, then the median of the three. Target: a send
// takes at most 5 ms more than the play request it ends with.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "bench/bench_support.h"
#include "base/child_process.h"
#include "base/growing_pool.h"
#include "base/http_fetch.h"
#include "base/log.h"
#include "base/process_runner.h"
#include "base/user_defaults.h"
#include "http/connection_threads.h"
#include "media/probe_cache.h"
#include "model/send_controller.h"
#include "server/client_tracker.h"
#include "server/companion_router.h"
#include "server/companion_server.h"
#include "server/sent_files.h"
#include "server/share_registry.h"
#include "streams/dash_sessions.h"
#include "testing/fake_velmora_app.h"
#include "testing/temporary_folder.h"
#include "transcode/ffmpeg_session.h"
#include "transcode/transcode_manager.h"
#include "tv/link_identity.h"
#include "tv/tv_link_service.h"

namespace {

using namespace velmora;
using bench::installedTools;
using bench::median;
using bench::runOn;
using Stopwatch = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Builds the companion's services and HTTP server in one process, pairs a link with a fake TV app,
// and compares a full send with the play request alone. The services run on a thread pool, while
// the links and the sender run on a separate io_context that runOn drives. Setup order matters:
// the tools, the share and the cached probe must be in place before the first send. Each round
// times the sends and then the plays, and the exit status tells whether the difference met the
// target.
constexpr int callsPerRound = 200;
constexpr double targetExtraMilliseconds = 5;

}  // namespace

int main() {
    // Takes the log lines and drops them until main returns, so writing them out isn't part of
    // what is timed.
    const LogCapture quiet([](const std::string&, const std::string&) {});  // a line per send
    test_support::TemporaryFolder folder;
    const fs::path films = folder.path() / "Films";
    fs::create_directories(films);
    const fs::path clip = films / "Clip.mp4";
    // The services as the program has them, on threads of their own.
    asio::thread_pool pool(3);
    // A two-second clip is enough, as the bench times the request path and not playback.
    const auto made =
        runOn(pool, ProcessRunner::runTool("/usr/bin/ffmpeg",
                                           {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                            "testsrc2=size=320x180:rate=25:duration=2", "-c:v", "libx264", "-preset",
                                            "ultrafast", "-pix_fmt", "yuv420p", clip.string()}));
    if (made.status != 0) throw std::runtime_error("ffmpeg failed: " + made.stderrText());

    HttpClient web(2);
    ProbeCache probes(pool.get_executor(), folder.path() / "probe-cache.json");
    ShareRegistry shares(pool.get_executor());
    SentFiles sent(pool.get_executor(), folder.path() / "sent-files.json");
    ClientTracker clients(pool.get_executor(), folder.path() / "apple-tvs.json");
    // The shared pointer has an empty owner and only points to web, so it never deletes it. That
    // requires web to outlive streams, which holds because web is declared first and locals are
    // destroyed in reverse order.
    DASHSessions streams(pool.get_executor(), folder.path() / "dash-streams.json",
                         DASHFetcher{std::shared_ptr<HttpClient>(std::shared_ptr<HttpClient>{}, &web)});
    ChildLauncher launcher;
    // Declared before the transcoder, which is given this pool's executor, so the pool is
    // destroyed after it. The same goes for the launcher above.
    GrowingPool walks{"walk", 1};
    TranscodeManager transcoder(pool.get_executor(),
                                TranscodeManagerSetup{
                                    .root = folder.path() / "HLS",
                                    .registryFile = folder.path() / "sessions.json",
                                    .encoder = std::make_shared<SoftwareEncoder>(),
                                    .makeSession = ffmpegSessionFactory(launcher),
                                    .hardware = HardwareSupport{},
                                    .now = {},
                                    .walkExecutor = walks.executor(),
                                },
                                probes);
    ConnectionThreads connections{2};
    CompanionServer server(pool.get_executor(), connections,
                           CompanionServer::Options{asio::ip::make_address("127.0.0.1")});
    runOn(pool, probes.setTools(installedTools()));
    // The share's name becomes the first part of the URL path, so it must match the /Films/ in the
    // address played below.
    runOn(pool, shares.update({Share{makeShareID(), "Films", films.string()}}, true));
    // The port is read through a lambda because the server hasn't started when the router is made;
    // until then it yields 0.
    auto router = std::make_shared<CompanionRouter>(CompanionRouter::Services{shares,
                                                                              probes,
                                                                              transcoder,
                                                                              sent,
                                                                              clients,
                                                                              [] { return std::string("Bench"); },
                                                                              streams,
                                                                              "bench",
                                                                              [&] { return server.port().value_or(0); },
                                                                              {}});
    // Port 0 lets the system pick a free one, so the bench doesn't clash with a running program.
    // The number returned is used in every address below.
    const std::uint16_t port = runOn(pool, server.start(0, router));
    runOn(pool, probes.probeOutcome(clip));  // cached from now on

    // The TV: the fake app, paired over its link.
    test_support::FakeVelmoraApp app;
    // Has no thread of its own: links and sender make progress only while the main thread drives
    // it.
    asio::io_context main;
    // Shared because the identity lambda and the seams both hold it.
    auto keys = std::make_shared<MemorySecretStore>();
    MemorySecretStore secrets;
    MemoryUserDefaults defaults;
    TVLinkService::Seams seams{[keys] { return loadLinkIdentity(*keys, linkIdentityService, linkCommonName); }, keys,
                               [] { return std::string("Bench"); }};
    const auto links = std::make_shared<TVLinkService>(main.get_executor(), seams);
    const AppleTV tv{"Den", "127.0.0.1", app.port(), true, true};
    // Pairing must succeed before anything is timed, since both the sends and the plays go over
    // this link.
    if (runOn(main, links->pair(tv, "1234")) != LinkHeader::Outcome::paired) throw std::runtime_error("not paired");

    SendEnvironment environment{
        [port]() -> std::optional<std::uint16_t> { return port; }, probes, transcoder, shares, sent, streams, web};
    // Fixed answers stand in for the network lookups: the first gives the loopback address
    // whatever it is asked, the second gives nothing. The result doesn't depend on the machine's
    // interfaces.
    SendNetwork network{[](const std::string&) { return std::optional<std::string>("127.0.0.1"); },
                        [] { return std::optional<std::string>(); }};
    const auto sender = std::make_shared<SendController>(main.get_executor(), environment, links, secrets, defaults,
                                                         SendClock::standard(), network);
    const SendSource source = SendSource::file(clip);
    const auto client = TVClient::make(tv, links, secrets, web);
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/Films/Clip.mp4";

    // Returns one time per send, measured from the call until its coroutine has finished.
    auto timeSends = [&] {
        std::vector<double> millis;
        for (int i = 0; i < callsPerRound; ++i) {
            const auto started = Stopwatch::now();
            runOn(main, sender->send(source, tv));
            millis.push_back(std::chrono::duration<double, std::milli>(Stopwatch::now() - started).count());
            // Checked after the time is taken, so the check costs the figure nothing. A send that
            // failed early would look fast, so it stops the bench instead of lowering the median.
            if (sender->phase() != SendController::Phase::playing())
                throw std::runtime_error("the send failed: " + sender->phase().text);
        }
        // The last poller's asks stay out of the plays that follow.
        sender->resetPlayback();
        return millis;
    };
    // The baseline: the same link and TV, with the address ready made, so none of the sender's
    // preparation is included.
    auto timePlays = [&] {
        std::vector<double> millis;
        for (int i = 0; i < callsPerRound; ++i) {
            const auto started = Stopwatch::now();
            runOn(main, client->play(address));
            millis.push_back(std::chrono::duration<double, std::milli>(Stopwatch::now() - started).count());
        }
        return millis;
    };

    timePlays();  // the link is open, as in a running program
    std::vector<double> sendMedians;
    std::vector<double> playMedians;
    // Sends and plays alternate by round, so a slow spell on the machine tends to touch both
    // figures rather than only one.
    for (int round = 0; round < 3; ++round) {
        sendMedians.push_back(median(timeSends()));
        playMedians.push_back(median(timePlays()));
        std::printf("round %d: send to playing %.3f ms, bare play %.3f ms\n", round + 1, sendMedians.back(),
                    playMedians.back());
    }
    // The median of the round medians ignores one disturbed round: 4.1, 9.0 and 4.3 ms give 4.3.
    const double sendMedian = median(sendMedians);
    const double playMedian = median(playMedians);
    // A send ends with a play request of its own, so the difference is what the sender adds: 4.3
    // ms against 1.1 ms is 3.2 ms, within the target of 5.
    const double extra = sendMedian - playMedian;
    const bool met = extra <= targetExtraMilliseconds;
    std::printf("send to playing median %.3f ms, bare play median %.3f ms: %.3f ms more (target <= %.0f ms): %s\n",
                sendMedian, playMedian, extra, targetExtraMilliseconds, met ? "met" : "MISSED");
    if (app.playedURL() != address) throw std::runtime_error("the app was told another address");

    // The links close on the context they were made with, and the server stops on the pool, while
    // both can still run the work.
    runOn(main, links->closeLinks());
    runOn(pool, server.stop());
    // A missed target gives exit status 1, so a script can tell without reading the output.
    return met ? 0 : 1;
}
