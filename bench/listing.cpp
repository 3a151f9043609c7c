// The JSON listing of a folder of videos whose probe outcomes are all cached,
// against `find -printf` walking the same folder (a program that reads each
// item's status and writes a line for it), for 10,000 and 100,000 videos.
// Targets: the 10,000-video listing takes at most as long as find; the
// 100,000-video listing's CPU time is at most 11 times the 10,000-video one's.
// A listing repeated unchanged comes from the folder memo ("Cached"); "Read"
// keeps the memo from serving, so that each listing reads the folder, and a
// bare loop of fstatat over the folder shows the floor of that. On a shared
// machine, run with --benchmark_repetitions=3
// --benchmark_enable_random_interleaving=true: a burst of load then falls on
// both sizes alike instead of on one row.
#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "media/probe_cache.h"
#include "server/folder_memo.h"
#include "server/listing_directory.h"
#include "server/listing_json.h"
#include "testing/run_awaitable.h"
#include "testing/temporary_folder.h"

extern char** environ;

namespace {

using namespace velmora;
using test_support::runAwaitable;

asio::awaitable<ProbeOutcome> directProbe(boost::urls::url, FFmpegTools) {
    ProbeOutcome outcome;
    outcome.info.video = MediaInfo::Video{};
    outcome.info.video->codec = "h264";
    outcome.info.video->width = 1920;
    outcome.info.video->height = 1080;
    outcome.verdict = Verdict::direct("Plays as it is.");
    co_return outcome;
}

asio::awaitable<std::string> jsonListing(std::filesystem::path folder, ProbeCache& probes) {
    std::vector<std::filesystem::path> roots{std::filesystem::canonical(folder)};
    co_return listingJSON(co_await listDirectory(folder, probes, std::move(roots)));
}

// A folder of `count` small videos, every one probed once.
struct Fixture {
    test_support::TemporaryFolder temporary;
    std::filesystem::path folder = temporary.path();
    asio::io_context io;
    std::unique_ptr<ProbeCache> probes;

    explicit Fixture(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string name = "video " + std::to_string(i) + ".mkv";
            const int file = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (file < 0 || ::write(file, name.data(), name.size()) < 0) std::abort();
            ::close(file);
        }
        ProbeCacheOptions options;
        options.probe = [](boost::urls::url source, FFmpegTools tools) {
            return directProbe(std::move(source), tools);
        };
        probes = std::make_unique<ProbeCache>(io.get_executor(), std::nullopt, std::move(options));
        runAwaitable(io, probes->setTools(FFmpegTools{"/bin/true", "/bin/true", "bench", {}}));
        runAwaitable(io, jsonListing(folder, *probes));  // every outcome is cached from here on
    }
};

Fixture& fixture(int count) {
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto& made = fixtures[count];
    if (!made) made = std::make_unique<Fixture>(count);
    return *made;
}

void BM_JSONListingCached(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(runAwaitable(f.io, jsonListing(f.folder, *f.probes)));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_JSONListingRead(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    FolderMemo::shared().setKeptFor(std::chrono::seconds(0));
    for (auto _ : state) benchmark::DoNotOptimize(runAwaitable(f.io, jsonListing(f.folder, *f.probes)));
    FolderMemo::shared().setKeptFor(FolderMemo::keptFor);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// find's own CPU time goes to a child: its wall time is what it costs.
void BM_FindPrintf(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    const std::string folder = f.folder.string();
    std::vector<std::string> arguments{"find", folder, "-maxdepth", "1", "-printf", "%f %s %T@\\n"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t child = 0;
        if (posix_spawnp(&child, "find", &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("find did not start");
            break;
        }
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StatFolder(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        DIR* directory = opendir(f.folder.c_str());
        std::int64_t bytes = 0;
        while (const dirent* item = readdir(directory)) {
            struct stat status {};
            if (fstatat(dirfd(directory), item->d_name, &status, 0) == 0) bytes += status.st_size;
        }
        closedir(directory);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_JSONListingCached)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JSONListingRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindPrintf)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StatFolder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
