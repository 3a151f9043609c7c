// The verdict of ffprobe's JSON: media information, rule decision and remux plan
// over every ffprobe fixture. Target: under 20 µs per video.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "media/probe_outcome.h"

namespace {

// Times probeOutcomeFromJSON over JSON fixtures, once from trees parsed beforehand and once from
// text parsed in the loop, so the gap between the two is the cost of parsing. fixtures() loads the
// set once and keeps both forms of each file, and setPerVideo turns the time of a whole pass into
// time per fixture.
struct Fixture {
    std::string path;
    std::string text;
    nlohmann::json probe;
};

const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> all = [] {
        std::vector<Fixture> loaded;
        const auto folder = std::filesystem::path(VELMORA_SOURCE_DIR) / "media/tests/data/ffprobe";
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // Skips other files in the folder, and an unreadable one below.
            if (entry.path().extension() != ".json") continue;
            auto text = velmora::readFile(entry.path());
            if (!text) continue;
            auto probe = nlohmann::json::parse(*text);
            // The text is moved only after it has been parsed above.
            loaded.push_back({entry.path().stem().string(), std::move(*text), std::move(probe)});
        }
        return loaded;
    }();
    return all;
}

void setPerVideo(benchmark::State& state) {
    // The inverted rate is time divided by iterations times fixtures: 1000 passes over 50 fixtures
    // in 0.5 s show as 10 µs.
    state.counters["per_video"] =
        benchmark::Counter(static_cast<double>(fixtures().size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(std::to_string(fixtures().size()) + " videos; target per_video < 20us");
}

void BM_OutcomeFromParsedJSON(benchmark::State& state) {
    for (auto _ : state)
        for (const Fixture& fixture : fixtures())
            benchmark::DoNotOptimize(velmora::probeOutcomeFromJSON(fixture.probe, fixture.path));
    setPerVideo(state);
}
BENCHMARK(BM_OutcomeFromParsedJSON);

// What a probe does after ffprobe exits: parse its output, then decide.
void BM_OutcomeFromFFprobeText(benchmark::State& state) {
    for (auto _ : state)
        for (const Fixture& fixture : fixtures())
            benchmark::DoNotOptimize(velmora::probeOutcomeFromJSON(nlohmann::json::parse(fixture.text), fixture.path));
    setPerVideo(state);
}
BENCHMARK(BM_OutcomeFromFFprobeText);

}  // namespace

BENCHMARK_MAIN();
