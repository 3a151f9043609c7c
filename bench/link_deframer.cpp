// The link's deframer against memcpy: a 256 MiB stream of frames (bodies 100 B to
// 4 MiB) fed in 64 KiB pieces, as the channel reads them, beside memcpy of the same
// pieces, side by side in one run (medians of 3). Target: ratio >= 0.2.
//
// The bench programs link the server and media libraries only, so the frame code is
// compiled in here from its one source file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

#include "bench/bench_support.h"
#include "tv/link_frame.cpp"

namespace {

using velmora::bench::median;

constexpr std::size_t streamSize = 256u << 20;
constexpr std::size_t pieceSize = 64u << 10;

struct Stream {
    velmora::LinkBytes bytes;
    // Counted while encoding; the deframer must hand back exactly as many.
    std::size_t frames = 0;
};

const Stream& stream() {
    // Built on the first call only, which the benchmark makes before it starts timing.
    static const Stream made = [] {
        Stream result;
        std::mt19937_64 random(20261216);
        // Uniform in the logarithm, so small and large bodies both occur often: half fall below
        // about 20 KB, the geometric mean of the two bounds. A uniform size would make nearly all
        // of them megabytes long.
        std::uniform_real_distribution<double> exponent(std::log(100.0), std::log(4.0 * 1024 * 1024 - 64));
        // The loop ends with the first frame that reaches streamSize, so the stream may run past
        // it; the extra room is for that last frame.
        result.bytes.reserve(streamSize + velmora::maxLinkFrameLength + 4);
        while (result.bytes.size() < streamSize) {
            velmora::LinkFrame frame;
            frame.header.id = static_cast<std::int64_t>(result.frames + 1);
            frame.header.kind = velmora::LinkHeader::Kind::http;
            frame.header.status = 200;
            frame.body.assign(static_cast<std::size_t>(std::exp(exponent(random))), 0x5a);
            const auto encoded = frame.encoded();
            result.bytes.insert(result.bytes.end(), encoded.begin(), encoded.end());
            ++result.frames;
        }
        return result;
    }();
    return made;
}

double secondsOf(auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DeframerAgainstMemcpy(benchmark::State& state) {
    const auto& input = stream();
    const std::span<const std::uint8_t> all(input.bytes);
    // One piece long and overwritten by each copy, so memcpy's destination stays small while its
    // source moves through the whole stream.
    std::vector<std::uint8_t> sink(pieceSize);
    for (auto _ : state) {
        std::vector<double> memcpyTimes;
        std::vector<double> deframerTimes;
        for (int round = 0; round < 3; ++round) {
            memcpyTimes.push_back(secondsOf([&] {
                for (std::size_t offset = 0; offset < all.size(); offset += pieceSize) {
                    const std::size_t count = std::min(pieceSize, all.size() - offset);
                    std::memcpy(sink.data(), all.data() + offset, count);
                    // Makes the compiler assume that memory is read here, so that it keeps copies
                    // whose result is otherwise unused.
                    benchmark::ClobberMemory();
                }
            }));
            std::size_t frames = 0;
            deframerTimes.push_back(secondsOf([&] {
                // A new deframer each round starts with no bytes left from the round before. Its
                // construction and the freeing of the completed frames count towards its time.
                velmora::LinkDeframer deframer;
                for (std::size_t offset = 0; offset < all.size(); offset += pieceSize) {
                    const auto completed = deframer.feed(all.subspan(offset, std::min(pieceSize, all.size() - offset)));
                    frames += completed.size();
                    benchmark::DoNotOptimize(completed.data());
                }
            }));
            // The stream ends on a frame boundary, so every frame must have completed; a fast run
            // that drops some is reported as an error.
            if (frames != input.frames) state.SkipWithError("frames lost");
        }
        const double megabytes = static_cast<double>(all.size()) / (1 << 20);
        state.counters["memcpy_MiBps"] = megabytes / median(memcpyTimes);
        state.counters["deframer_MiBps"] = megabytes / median(deframerTimes);
        // Times are inverted to compare throughput: 20 ms for memcpy and 80 ms for the deframer
        // give 0.25, which meets the target.
        state.counters["ratio"] = median(memcpyTimes) / median(deframerTimes);
    }
    state.SetLabel(std::to_string(input.frames) + " frames; target ratio >= 0.2");
}
// One iteration is enough because the three rounds are inside it; a further one would overwrite
// the counters.
BENCHMARK(BM_DeframerAgainstMemcpy)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
