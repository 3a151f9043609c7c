// The application model's share-status pass beside a bare transcodeSnapshots call, in one
// run, with 50 Apple TVs checked in (each also a recent client) and 20 live transcode
// sessions: three rounds of 1000 passes and 1000 bare calls, the median call of each
// round, then the median of the three. Target: a pass takes at most 4x the bare call
// (a pass makes three calls).
//
// The sessions are the program's own (ffmpegSessionFactory), made for sources that are
// never requested, so no ffmpeg runs and each snapshot is of an idle session.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "base/child_process.h"
#include "base/growing_pool.h"
#include "base/log.h"
#include "media/media_info.h"
#include "media/probe_cache.h"
#include "model/share_status.h"
#include "server/client_tracker.h"
#include "testing/temporary_folder.h"
#include "transcode/ffmpeg_session.h"
#include "transcode/transcode_manager.h"
#include "transcode/video_encoding.h"
#include "tv/apple_tv.h"

namespace {

using namespace velmora;
using bench::installedTools;
using bench::median;
using bench::runOn;
using Stopwatch = std::chrono::steady_clock;

constexpr int passesPerRound = 1000;
constexpr int rounds = 3;
constexpr int checkInCount = 50;
constexpr int sessionCount = 20;
constexpr double targetRatio = 4;
constexpr double recentClientWindow = 120;  // as the model asks

// A 4:4:4 HEVC film: the TV can't decode it, so it gets a transcode plan.
std::shared_ptr<const MediaInfo> filmInfo() {
    auto info = std::make_shared<MediaInfo>();
    info->formatName = "matroska";
    info->duration = 5400;
    MediaInfo::Video video;
    video.codec = "hevc";
    video.width = 1920;
    video.height = 1080;
    video.fps = 24;
    video.pixFmt = "yuv444p";
    info->video = video;
    return info;
}

std::string addressOf(int tv) { return "192.168.1." + std::to_string(10 + tv); }

struct PassState {
    TranscodeManager& transcoder;
    ClientTracker& clients;
    // What the browser knows: every fifth check-in's address, some running Velmora.
    std::vector<AppleTV> tvs;
    std::chrono::system_clock::time_point announcedSince;
    // Kept like the model's fields, so a pass pays for the same moves and compares.
    std::vector<TranscodeSnapshot> sessions;
    std::vector<ClientTracker::Client> recent;
    ShareStatus status = ShareStatus::waiting();
};

// AppModel::refreshShareStatus's work without the model's other services: three
// actor calls, the check-ins newest first, their display names and the status.
asio::awaitable<void> sharePass(PassState& state) {
    std::vector<TranscodeSnapshot> sessions = co_await state.transcoder.transcodeSnapshots();
    state.sessions = std::move(sessions);
    std::vector<ClientTracker::Client> recent = co_await state.clients.recentClients(recentClientWindow);
    state.recent = std::move(recent);
    const std::map<std::string, ClientTracker::CheckIn> byID = co_await state.clients.checkIns();

    std::vector<const ClientTracker::CheckIn*> checkIns;
    checkIns.reserve(byID.size());
    for (const auto& entry : byID) checkIns.push_back(&entry.second);
    std::stable_sort(checkIns.begin(), checkIns.end(),
                     [](const auto* a, const auto* b) { return a->lastSeen > b->lastSeen; });
    ShareStatusInputs inputs;
    inputs.sharingEnabled = true;
    inputs.folderCount = 3;
    inputs.checkIns.reserve(checkIns.size());
    for (const auto* checkIn : checkIns) inputs.checkIns.push_back(checkInDisplayName(*checkIn, state.tvs));
    inputs.announcedSince = state.announcedSince;
    inputs.now = std::chrono::system_clock::now();
    for (const auto& tv : state.tvs) {
        if (tv.velmoraSeen) inputs.velmoraTVs.push_back(tv.name);
    }
    ShareStatus status = shareStatusFor(inputs);
    if (!(state.status == status)) state.status = std::move(status);
}

asio::awaitable<std::size_t> bareSnapshots(TranscodeManager& transcoder) {
    const std::vector<TranscodeSnapshot> sessions = co_await transcoder.transcodeSnapshots();
    co_return sessions.size();
}

}  // namespace

int main() {
    const LogCapture quiet([](const std::string&, const std::string&) {});
    test_support::TemporaryFolder folder;
    // The services on threads of their own, as the program has them.
    asio::thread_pool pool(3);
    ChildLauncher launcher;
    GrowingPool walks{"walk", 1};
    ProbeCache probes(pool.get_executor(), std::nullopt);
    ClientTracker clients(pool.get_executor(), std::nullopt);
    TranscodeManager transcoder(pool.get_executor(),
                                TranscodeManagerSetup{
                                    .root = folder.path() / "HLS",
                                    .registryFile = std::nullopt,
                                    .encoder = std::make_shared<SoftwareEncoder>(),
                                    .makeSession = ffmpegSessionFactory(launcher),
                                    .hardware = HardwareSupport{},
                                    .now = {},
                                    .walkExecutor = walks.executor(),
                                },
                                probes);
    runOn(pool, transcoder.setEnvironment(
                    {installedTools(), TranscodeSettings{}, transcodeHardware(installedTools(), HardwareSupport{})}));
    const auto info = filmInfo();
    for (int i = 0; i < sessionCount; ++i) {
        const std::string source = "/srv/films/Film " + std::to_string(i) + ".mkv";
        runOn(pool, transcoder.transcodeSessionForSource(source, info, std::nullopt));
    }

    PassState state{transcoder, clients, {}, std::chrono::system_clock::now() - std::chrono::minutes(5)};
    for (int i = 0; i < checkInCount; ++i) {
        // Half send a name; a TV that checks in also asks for listings.
        std::optional<std::string> name;
        if (i % 2 == 0) name = "Living Room " + std::to_string(i);
        runOn(pool, clients.checkIn(name, addressOf(i), i % 3 != 0));
        clients.noteRequest(addressOf(i), "AppleCoreMedia/1.0.0.21K69 (Apple TV; U; CPU OS 17_2 like Mac OS X)", "/Films/");
        if (i % 5 == 0) state.tvs.push_back(AppleTV{"Den " + std::to_string(i), addressOf(i), 7000, false, i % 10 == 0});
    }

    asio::io_context main;
    runOn(main, sharePass(state));
    if (state.sessions.size() != sessionCount || state.recent.size() != checkInCount ||
        state.status.which != ShareStatus::Case::shared)
        throw std::runtime_error("the state is not what the bench sets up: " + std::to_string(state.sessions.size()) +
                                 " sessions, " + std::to_string(state.recent.size()) + " clients, status " +
                                 rawValue(state.status.which));
    for (const auto& session : state.sessions) {
        if (session.state != TranscodeSnapshot::State::idle) throw std::runtime_error("a session ran ffmpeg");
    }

    // Each call timed alone and a round's median kept, so that a burst of other load on the
    // machine moves a figure less. The two share each round so that both see the same
    // machine, and take turns going first so that neither always gets the warmer caches.
    std::vector<double> passMicros, bareMicros;
    auto timeRound = [&](std::vector<double>& medians, auto call) {
        std::vector<double> micros;
        micros.reserve(passesPerRound);
        for (int i = 0; i < passesPerRound; ++i) {
            const auto started = Stopwatch::now();
            call();
            micros.push_back(std::chrono::duration<double, std::micro>(Stopwatch::now() - started).count());
        }
        medians.push_back(median(std::move(micros)));
    };
    auto timePasses = [&] { timeRound(passMicros, [&] { runOn(main, sharePass(state)); }); };
    auto timeBare = [&] {
        timeRound(bareMicros, [&] {
            if (runOn(main, bareSnapshots(transcoder)) != sessionCount) throw std::runtime_error("a session went");
        });
    };
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            timePasses();
            timeBare();
        } else {
            timeBare();
            timePasses();
        }
        std::printf("round %d: pass %.1f us, bare transcodeSnapshots %.1f us\n", round + 1, passMicros.back(),
                    bareMicros.back());
    }
    const double pass = median(passMicros);
    const double bare = median(bareMicros);
    const double ratio = pass / bare;
    std::printf("share-status pass (%d sessions, %d check-ins): median %.1f us per pass, median of %d rounds of %d\n",
                sessionCount, checkInCount, pass, rounds, passesPerRound);
    std::printf("bare transcodeSnapshots: median %.1f us per call\n", bare);
    std::printf("ratio %.2fx, target at most %.0fx the bare call (a pass makes three calls): %s\n", ratio, targetRatio,
                ratio <= targetRatio ? "PASS" : "FAIL");

    runOn(pool, transcoder.stopAllTranscodes());
    pool.stop();
    pool.join();
    return ratio <= targetRatio ? 0 : 1;
}
