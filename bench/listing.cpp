// The JSON listing of a folder of 10,000 videos whose probe outcomes are all
// cached, against reading the same folder with stat alone. Target: the
// listing takes at most 3 times as long.
#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "media/probe_cache.h"
#include "server/listing_directory.h"
#include "server/listing_json.h"
#include "testing/run_awaitable.h"
#include "testing/temporary_folder.h"

namespace {

using namespace velmora;
using test_support::runAwaitable;
constexpr int videoCount = 10000;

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

struct Fixture {
    test_support::TemporaryFolder temporary;
    std::filesystem::path folder = temporary.path();
    asio::io_context io;
    std::unique_ptr<ProbeCache> probes;

    Fixture() {
        for (int i = 0; i < videoCount; ++i) std::ofstream(folder / ("video " + std::to_string(i) + ".mkv")) << i;
        ProbeCacheOptions options;
        options.probe = [](boost::urls::url source, FFmpegTools tools) {
            return directProbe(std::move(source), tools);
        };
        probes = std::make_unique<ProbeCache>(io.get_executor(), std::nullopt, std::move(options));
        runAwaitable(io, probes->setTools(FFmpegTools{"/bin/true", "/bin/true", "bench", {}}));
        runAwaitable(io, jsonListing(folder, *probes));  // every outcome is cached from here on
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_JSONListingCached(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(runAwaitable(f.io, jsonListing(f.folder, *f.probes)));
    state.SetItemsProcessed(state.iterations() * videoCount);
}

void BM_StatFolder(benchmark::State& state) {
    Fixture& f = fixture();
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
    state.SetItemsProcessed(state.iterations() * videoCount);
}

BENCHMARK(BM_JSONListingCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatFolder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
