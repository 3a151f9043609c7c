// Probe cache costs:
// - ColdProbe: 200 generated files probed through ProbeCache, against the same
//   files through "xargs -P4 ffprobe" in the same run; target ratio <= 1.1.
// - WarmPass: 10,000 stored entries answered again; target under 50 ms in all.
// - Save/N: writing the store of N entries; should grow linearly.
#include "media/probe_cache.h"

#include <benchmark/benchmark.h>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "media/media_probe.h"
#include "testing/run_awaitable.h"
#include "testing/temporary_folder.h"

namespace {

using namespace velmora;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using test_support::runAwaitable;

const FFmpegTools debianTools{"/usr/bin/ffmpeg", "/usr/bin/ffprobe", "debian", {}};

// A folder of `count` copies of one small H.264/AAC MP4, made once per process.
struct Samples {
    test_support::TemporaryFolder temporary;
    fs::path folder = temporary.path();
    std::vector<fs::path> files;
    ProbeOutcome outcome;

    explicit Samples(int count) {
        fs::path original = folder / "original.mp4";
        std::string command =
            "/usr/bin/ffmpeg -v error -f lavfi -i testsrc=size=64x64:rate=25:duration=1 -f lavfi -i sine=duration=1 "
            "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" +
            original.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed");
        for (int index = 0; index < count; ++index) {
            files.push_back(folder / ("video" + std::to_string(index) + ".mp4"));
            fs::copy_file(original, files.back());
        }
        asio::thread_pool pool(1);
        outcome = runAwaitable(pool, probeMedia(fileURL(original), debianTools));
    }

    // A store holding a valid entry for each of the first `count` files.
    void writeStore(const fs::path& store, std::size_t count) const {
        nlohmann::json entries = nlohmann::json::object();
        for (std::size_t index = 0; index < count; ++index) {
            FileStamp stamp = *fileStamp(files[index]);
            entries[files[index].string()] = {{"size", stamp.size}, {"modified", stamp.modified}, {"outcome", outcome}};
        }
        writeFileAtomically(store, nlohmann::json{{"card", probeCard()}, {"entries", entries}}.dump());
    }
};

Samples& coldSamples() {
    static Samples samples(200);
    return samples;
}

Samples& warmSamples() {
    static Samples samples(10000);
    return samples;
}

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

void ColdProbe(benchmark::State& state) {
    Samples& samples = coldSamples();
    std::string xargs = "cd '" + samples.folder.string() +
                        "' && ls video*.mp4 | xargs -P4 -n1 /usr/bin/ffprobe -v error -hide_banner -of json "
                        "-show_format -show_streams -i > /dev/null";
    double cacheSeconds = 0;
    double xargsSeconds = 0;
    for (auto _ : state) {
        asio::thread_pool pool(4);
        ProbeCache cache(pool.get_executor(), std::nullopt);
        runAwaitable(pool, cache.setTools(debianTools));
        auto start = SteadyClock::now();
        auto outcomes = runAwaitable(pool, cache.probeOutcomes(samples.files));
        cacheSeconds += secondsSince(start);
        if (outcomes.size() != samples.files.size()) state.SkipWithError("a probe gave no outcome");

        start = SteadyClock::now();
        if (std::system(xargs.c_str()) != 0) state.SkipWithError("xargs ffprobe failed");
        xargsSeconds += secondsSince(start);
    }
    state.counters["cache_s"] = cacheSeconds / state.iterations();
    state.counters["xargs_s"] = xargsSeconds / state.iterations();
    state.counters["ratio"] = cacheSeconds / xargsSeconds;
}
BENCHMARK(ColdProbe)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void WarmPass(benchmark::State& state) {
    Samples& samples = warmSamples();
    fs::path store = samples.folder / "probe-cache.json";
    samples.writeStore(store, samples.files.size());
    asio::thread_pool pool(4);
    ProbeCache cache(pool.get_executor(), store);
    runAwaitable(pool, cache.setTools(debianTools));
    for (auto _ : state) {
        auto outcomes = runAwaitable(pool, cache.probeOutcomes(samples.files));
        if (outcomes.size() != samples.files.size()) state.SkipWithError("a stored answer was missed");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.files.size()));
}
BENCHMARK(WarmPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void Save(benchmark::State& state) {
    Samples& samples = warmSamples();
    fs::path store = samples.folder / "probe-cache.json";
    samples.writeStore(store, static_cast<std::size_t>(state.range(0)));
    asio::thread_pool pool(4);
    ProbeCache cache(pool.get_executor(), store);
    for (auto _ : state) runAwaitable(pool, cache.saveProbeCache());
    state.counters["bytes"] = static_cast<double>(fs::file_size(store));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Save)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
