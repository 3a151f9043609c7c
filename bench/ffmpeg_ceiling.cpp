// The ceiling on ffmpeg transcode runs, with a fake ffmpeg (a shell script
// that copies prepared fragmented-MP4 chunks into the run's names, one slot
// every 0.25 s, as a real run would write them; no encoding, so the figures
// measure the sessions and the ceiling, not the encoder):
// - 50 sessions asked for their first slot at once: the most fake ffmpeg
//   processes alive at any sample (every 20 ms for 3 s), target at most
//   max(2, cores / 2);
// - a viewer of a session that already runs asks for its next 12 slots one
//   after another, alone and again while 50 other sessions wait behind the
//   ceiling: median answer time of each, three rounds alternating, medians of
//   the three; target ratio (queued / alone) <= 1.1.
// Run by hand: build/release/bench/bench_ffmpeg_ceiling.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "base/log.h"
#include "base/process_runner.h"
#include "testing/fake_ffmpeg.h"
#include "testing/temporary_folder.h"
#include "transcode/ffmpeg_session.h"
#include "transcode/video_encoding.h"

namespace {

using namespace velmora;
using bench::median;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int sessionsAtOnce = 50;
constexpr int slotsPerViewer = 12;

fs::path writeFakeFFmpeg(const fs::path& tools, const fs::path& prepared) {
    return test_support::writeScript(tools / "ffmpeg", R"(
start=0; previous=
for a; do
    case "$a" in r*_v_init.mp4) run="${a%_v_init.mp4}";; esac
    if [ "$previous" = "-ss" ]; then start=$(( ${a%.*} / 6 )); fi
    previous="$a"
done
prepared=")" + prepared.string() + R"("
cp "$prepared/v_init.mp4" "${run}_v_init.mp4"
n=0; slot=$start
while [ $slot -le 199 ]; do
    cp "$prepared/v_$slot.m4s" "${run}_v_$n.m4s.tmp"
    mv "${run}_v_$n.m4s.tmp" "${run}_v_$n.m4s"
    n=$((n + 1)); slot=$((slot + 1))
    sleep 0.25
done)");
}

// Live processes whose command line names the fake ffmpeg, less the shell's
// own short-lived forks (a copy of the shell until it execs cp, mv or sleep).
int runningFakes(const fs::path& fake) {
    std::map<int, int> parents;  // fake process → its parent
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        // A process may end while it is read.
        try {
            std::ifstream file(entry->path() / "cmdline", std::ios::binary);
            const std::string line((std::istreambuf_iterator<char>(file)), {});
            if (line.find(fake.string()) == std::string::npos) continue;
            std::ifstream stat(entry->path() / "stat");
            const std::string text((std::istreambuf_iterator<char>(stat)), {});
            const auto close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(text.substr(close + 2));
            char state = ' ';
            int parent = 0;
            fields >> state >> parent;
            if (state != 'Z') parents[std::stoi(entry->path().filename().string())] = parent;
        } catch (const std::exception&) {}
    }
    int count = 0;
    for (const auto& [pid, parent] : parents) count += !parents.contains(parent);
    return count;
}

struct Bench {
    Bench() : factory(ffmpegSessionFactory(launcher, limit)) {
        test_support::writePreparedChunks(folder.path() / "prepared", 200, {"v"});
        fake = writeFakeFFmpeg(folder.path() / "tools", folder.path() / "prepared");
        plan.title = "Bench";
        plan.duration = 1200;
    }

    std::shared_ptr<ManagedTranscodeSession> session(const std::string& name) {
        const std::string id = name + std::string(20 - name.size(), '0');
        TranscodeSessionSetup setup{id, "/videos/" + name + ".mkv",          plan, folder.path() / "HLS" / id,
                                    {}, std::make_shared<SoftwareEncoder>(), false};
        setup.tools.ffmpeg = fake;
        fs::create_directories(setup.directory);
        return factory(pool.get_executor(), setup);
    }

    std::future<fs::path> ask(const std::shared_ptr<ManagedTranscodeSession>& session, std::int64_t slot) {
        return asio::co_spawn(pool, session->sessionSegmentURL(Stream::video(), slot), asio::use_future);
    }

    void stop(const std::vector<std::shared_ptr<ManagedTranscodeSession>>& sessions) {
        for (const auto& session : sessions) {
            asio::co_spawn(pool, session->stopRun(), asio::use_future).get();
            asio::co_spawn(pool, session->failWaiters(TranscodeSession::Failure::ffmpeg("stopped")), asio::use_future)
                .get();
        }
    }

    // Median seconds from asking for the next slot to its answer, over a viewer's slots 1 to 12.
    double nextSlotSeconds(const std::shared_ptr<ManagedTranscodeSession>& viewer) {
        std::vector<double> seconds;
        for (std::int64_t slot = 1; slot <= slotsPerViewer; ++slot) {
            const auto asked = Clock::now();
            ask(viewer, slot).get();
            seconds.push_back(std::chrono::duration<double>(Clock::now() - asked).count());
        }
        return median(seconds);
    }

    std::vector<std::shared_ptr<ManagedTranscodeSession>> crowd(const std::string& prefix) {
        std::vector<std::shared_ptr<ManagedTranscodeSession>> sessions;
        for (int index = 0; index < sessionsAtOnce; ++index)
            sessions.push_back(session(prefix + std::to_string(index)));
        return sessions;
    }

    const std::size_t limit = std::max<std::size_t>(std::thread::hardware_concurrency() / 2, 2);
    test_support::TemporaryFolder folder;
    ChildLauncher launcher;
    TranscodeSessionFactory factory;
    asio::thread_pool pool{4};
    TranscodePlan plan;
    fs::path fake;
};

}  // namespace

int main() {
    // A line per run start; BENCH_VERBOSE=1 shows them.
    std::optional<LogCapture> quiet;
    if (!std::getenv("BENCH_VERBOSE")) quiet.emplace([](const std::string&, const std::string&) {});
    Bench bench;
    ::setenv("XDG_DATA_HOME", (bench.folder.path() / "data").c_str(), 1);

    // 50 at once.
    auto sessions = bench.crowd("c");
    std::vector<std::future<fs::path>> answers;
    for (const auto& session : sessions) answers.push_back(bench.ask(session, 0));
    int most = 0;
    for (int sample = 0; sample < 150; ++sample) {
        most = std::max(most, runningFakes(bench.fake));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    bench.stop(sessions);
    for (auto& answer : answers) answer.wait();
    std::printf("%d sessions asked at once: at most %d fake ffmpeg running (ceiling %zu) %s\n", sessionsAtOnce, most,
                bench.limit, most <= static_cast<int>(bench.limit) ? "ok" : "OVER");
    std::fflush(stdout);

    // The next slot of a running session, alone and behind a queue.
    std::vector<double> alone;
    std::vector<double> queued;
    for (int round = 0; round < 3; ++round) {
        {
            auto viewer = bench.session("a" + std::to_string(round));
            bench.ask(viewer, 0).get();
            alone.push_back(bench.nextSlotSeconds(viewer));
            bench.stop({viewer});
        }
        {
            auto viewer = bench.session("q" + std::to_string(round));
            bench.ask(viewer, 0).get();
            auto others = bench.crowd("q" + std::to_string(round) + "x");
            std::vector<std::future<fs::path>> waiting;
            for (const auto& other : others) waiting.push_back(bench.ask(other, 0));
            queued.push_back(bench.nextSlotSeconds(viewer));
            others.push_back(viewer);
            bench.stop(others);
            for (auto& answer : waiting) answer.wait();
        }
    }
    const double ratio = median(queued) / median(alone);
    std::printf(
        "next slot of a running session: alone %.3f s, behind %d waiting %.3f s, ratio %.3f (target <= 1.1) %s\n",
        median(alone), sessionsAtOnce, median(queued), ratio, ratio <= 1.1 ? "ok" : "OVER");
    return 0;
}
