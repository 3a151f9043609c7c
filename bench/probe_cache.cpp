// Probe cache costs:
// - ColdProbe: 200 generated files probed through ProbeCache, against the same
//   files through "xargs -P4 ffprobe" in the same run; target ratio <= 1.1.
// - WarmPass: 10,000 stored entries answered again; target under 50 ms in all.
// - Save/N: writing the store of N entries; should grow linearly.
// - StoreMemory/100000: resident size that reading a store of 100,000 varied
//   entries adds, per entry; target at most 1.5 KB.
// - StartUp: the program started with an empty store and with one of 300,000
//   entries, side by side: seconds to the first HTTP answer on its port
//   (target within 1 s) and resident size per stored entry once the store is
//   read (target at most 1.5 KB). Medians of 3 starts.
#include "bench/bench_support.h"
#include "media/probe_cache.h"

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "media/media_probe.h"
#include "testing/run_awaitable.h"
#include "testing/temporary_folder.h"

namespace {

using namespace velmora;
using bench::median;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using test_support::runAwaitable;

// Measures the probe cache in-process and, from outside, in a spawned companion program. Samples
// makes real MP4 copies and one true outcome; ColdProbe probes the copies with no store, while
// WarmPass and Save first write a store beside them. storeText makes synthetic entries instead,
// which StoreMemory loads in a forked child and StartUp puts in a spawned program's data folder.
// The sample sets are function statics shared within the process, and WarmPass and Save rewrite
// the same store path, so each writes its store before it builds its cache.
const FFmpegTools debianTools{"/usr/bin/ffmpeg", "/usr/bin/ffprobe", "debian", {}};

// A folder of `count` copies of one small H.264/AAC MP4, made once per process.
struct Samples {
    // Must stay declared before folder, whose initialiser calls temporary.path(); members are
    // initialised in declaration order.
    test_support::TemporaryFolder temporary;
    fs::path folder = temporary.path();
    std::vector<fs::path> files;
    // One outcome stands for every file, since the files are byte-for-byte copies of the original
    // that was probed.
    ProbeOutcome outcome;

    // Encodes a single one-second clip and copies it, so ffmpeg runs once however large count is.
    // Throws when ffmpeg fails, which leaves no half-made set behind the function statics.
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
        // Probes the original directly, without a ProbeCache, so making the samples warms no cache
        // that is measured later.
        outcome = runAwaitable(pool, probeMedia(fileURL(original), debianTools));
    }

    // A store holding a valid entry for each of the first `count` files.
    void writeStore(const fs::path& store, std::size_t count) const {
        // Entries are keyed by the file's full path. The index isn't checked, so count must not
        // exceed files.size(), and each file must exist because its stamp is dereferenced.
        nlohmann::json entries = nlohmann::json::object();
        for (std::size_t index = 0; index < count; ++index) {
            FileStamp stamp = *fileStamp(files[index]);
            entries[files[index].string()] = {{"size", stamp.size}, {"modified", stamp.modified}, {"outcome", outcome}};
        }
        writeFileAtomically(store, nlohmann::json{{"card", probeCard()}, {"entries", entries}}.dump());
    }
};

// Built on the first call and kept until the process exits, so a run filtered to other benchmarks
// doesn't make these files.
Samples& coldSamples() {
    static Samples samples(200);
    return samples;
}

// Shared by WarmPass and both sizes of Save, so the 10,000 copies are made only once.
Samples& warmSamples() {
    static Samples samples(10000);
    return samples;
}

// Uses the steady clock, so a change of the system time during a run can't bend the figure.
double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Runs the two sides back to back in each iteration, so both meet much the same machine load, and
// adds up their times separately.
void ColdProbe(benchmark::State& state) {
    Samples& samples = coldSamples();
    // The pattern video*.mp4 leaves out original.mp4, so xargs probes the same 200 files as the
    // cache does. It starts one ffprobe per file, four at a time, and drops the output.
    std::string xargs = "cd '" + samples.folder.string() +
                        "' && ls video*.mp4 | xargs -P4 -n1 /usr/bin/ffprobe -v error -hide_banner -of json "
                        "-show_format -show_streams -i > /dev/null";
    double cacheSeconds = 0;
    double xargsSeconds = 0;
    for (auto _ : state) {
        // The pool and the cache are new in each iteration and the cache has no store path, so no
        // answer carries over from the iteration before.
        asio::thread_pool pool(4);
        ProbeCache cache(pool.get_executor(), std::nullopt);
        // The tools are set before the clock starts, so this step isn't charged to the cache.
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
    // The ratio of the sums equals the ratio of the averages: 6.0 s against 6.3 s over three
    // iterations gives 0.95, as does 2.0 s against 2.1 s.
    state.counters["ratio"] = cacheSeconds / xargsSeconds;
}
// Real time is needed here because the work happens on pool threads and in child processes, whose
// CPU time isn't counted for the benchmark's own thread.
BENCHMARK(ColdProbe)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Writes a store with an entry for each file, then asks one cache for all of them in every
// iteration. The stamps come from the files themselves, so the files must not change after
// writeStore.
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
    // Counts files rather than passes, so the report also gives a rate per file: 50 ms for 10,000
    // files is 5 µs each, or 200,000 files a second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.files.size()));
}
BENCHMARK(WarmPass)->Unit(benchmark::kMillisecond)->UseRealTime();

// The argument is the number of entries. The files are the warm samples, of which there are
// 10,000, so a larger argument would index past their end.
void Save(benchmark::State& state) {
    Samples& samples = warmSamples();
    fs::path store = samples.folder / "probe-cache.json";
    // Replaces whatever WarmPass or an earlier size left at this path, so the cache sees only the
    // entries asked for.
    samples.writeStore(store, static_cast<std::size_t>(state.range(0)));
    asio::thread_pool pool(4);
    ProbeCache cache(pool.get_executor(), store);
    for (auto _ : state) runAwaitable(pool, cache.saveProbeCache());
    state.counters["bytes"] = static_cast<double>(fs::file_size(store));
    // Makes linear growth easy to see: 1,000 entries in 2 ms and 10,000 in 20 ms both give 500,000
    // items a second, while a falling rate means worse than linear.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Save)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Memory and start-up with a large store ---

// Resident size in bytes of a process (self when pid is 0).
long residentBytes(pid_t pid = 0) {
    // In a forked child, /proc/self names the child, so the default argument measures the process
    // that calls.
    std::ifstream status(pid ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Skips the six characters of the label; stol passes over the blanks and stops at the
        // unit. The kernel counts in units of 1024 bytes, so "VmRSS:  2048 kB" gives 2,097,152.
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6)) * 1024;
    }
    // Reached when the status can't be opened or has no such line, as for a process that has
    // already ended.
    return 0;
}

// A library as a store holds it: episodes of shows, a few codecs, sizes and
// languages, each with its own duration, rates and now and then its own title.
ProbeOutcome variedOutcome(std::mt19937& random, int index) {
    // All the variety comes from the generator passed in, so the order of the draws matters:
    // adding or moving one changes every later entry of a store.
    static const char* codecs[] = {"h264", "hevc", "av1", "mpeg2video"};
    static const char* languages[] = {"eng", "deu", "fra", "spa", "jpn"};
    static const std::int64_t widths[] = {1280, 1920, 3840};
    const std::string codec = codecs[random() % 4];
    const std::int64_t width = widths[random() % 3];
    MediaInfo info;
    info.formatName = random() % 2 ? "matroska,webm" : "mov,mp4,m4a,3gp,3g2,mj2";
    // Gives 1200 to 7199.999 seconds, in steps of a millisecond, so few entries share a duration.
    info.duration = 1200 + (random() % 6'000'000) / 1000.0;
    info.bitRate = 2'000'000 + static_cast<std::int64_t>(random() % 20'000'000);
    // The height follows from the width at 16:9: 1280 gives 720, 1920 gives 1080 and 3840 gives
    // 2160. Only hevc gets 10-bit depth and the colour texts, so entries differ in which optional
    // strings they hold. The total rate is at least 2,000,000, so the video's share stays positive
    // after 400,000 is taken off.
    info.video = MediaInfo::Video{0,
                                  codec,
                                  codec == "hevc" ? "Main 10" : "High",
                                  width,
                                  width * 9 / 16,
                                  random() % 2 ? 23.976023976023978 : 25.0,
                                  codec == "hevc" ? "yuv420p10le" : "yuv420p",
                                  codec == "hevc" ? 10 : 8,
                                  codec == "hevc" ? std::optional<std::string>("smpte2084") : std::nullopt,
                                  codec == "hevc" ? std::optional<std::string>("bt2020") : std::nullopt,
                                  codec == "hevc" ? std::optional<std::string>("bt2020nc") : std::nullopt,
                                  std::nullopt,
                                  0,
                                  std::optional<std::int64_t>(*info.bitRate - 400'000)};
    const int audioTracks = 1 + static_cast<int>(random() % 3);
    for (int track = 0; track < audioTracks; ++track) {
        std::optional<std::string> title;
        // About one track in eight has a title, and the index in it makes the text differ between
        // entries.
        if (random() % 8 == 0) title = "Commentary " + std::to_string(index);
        // Stream numbers run on from the video's 0: audio starts at 1 and subtitles follow the
        // last audio track. With two audio tracks, the first subtitle is stream 3. The first audio
        // track is six-channel eac3, later ones are stereo aac.
        info.audio.push_back(MediaInfo::Audio{track + 1, track ? "aac" : "eac3",
                                              track ? std::optional<std::string>("LC") : std::nullopt, track ? 2 : 6,
                                              std::string(languages[random() % 5]), title, track == 0,
                                              static_cast<std::int64_t>(128'000 + random() % 512'000)});
    }
    const int subtitles = static_cast<int>(random() % 4);
    for (int track = 0; track < subtitles; ++track)
        info.subtitles.push_back(MediaInfo::Subtitle{audioTracks + 1 + track, "subrip", languages[random() % 5],
                                                     std::nullopt, false, track == 1, false});
    const std::string size = std::to_string(width) + "×" + std::to_string(width * 9 / 16);
    // Half of the four codecs get a direct verdict and half a transcode one, so both kinds of text
    // are in the store.
    Verdict verdict = codec == "h264" || codec == "hevc"
                          ? Verdict::direct((codec == "h264" ? "H.264 " : "HEVC ") + size)
                          : Verdict::transcode("The Apple TV can't play " + codec + " as it is.");
    return ProbeOutcome{std::move(info), std::move(verdict),
                        "mkv_remux → " + codec + "_main → eac3_passthrough → native"};
}

// The text of a store of `count` entries for files that need not exist, written entry by entry.
std::string storeText(std::size_t count) {
    // The fixed seed gives the same entries in each call, so figures from different repetitions
    // and runs describe the same store.
    std::mt19937 random(7);
    // The outer object is put together as text, so only one entry's JSON tree is alive at a time,
    // even for 300,000 entries.
    std::string text = "{\"card\":" + nlohmann::json(probeCard()).dump() + ",\"entries\":{";
    for (std::size_t index = 0; index < count; ++index) {
        // The comma goes before every entry but the first, so a count of 0 still yields valid JSON
        // with an empty entries object; StartUp relies on that for its baseline.
        if (index) text += ',';
        // Index 4321 becomes Show 21, Season 6, Episode 4321. The episode number is the index
        // itself, so no two paths are equal.
        const std::string path = "/home/viewer/Videos/Show " + std::to_string(index / 200) + "/Season " +
                                 std::to_string(index / 20 % 10) + "/Episode " + std::to_string(index) + ".mkv";
        text += nlohmann::json(path).dump() + ':';
        // Dividing by 7 gives most stamps a long fraction, so their numbers take up room in the
        // text as real modification times do.
        text += nlohmann::json{{"size", 1'000'000'000 + static_cast<std::int64_t>(index)},
                               {"modified", 780'000'000.0 + static_cast<double>(index) / 7},
                               {"outcome", variedOutcome(random, static_cast<int>(index))}}
                    .dump();
    }
    return text + "}}";
}

// Measured in a child process each time, so no run starts on a heap that an earlier one grew.
double residentBytesPerEntry(const fs::path& store, std::size_t count) {
    // The child sends its one figure back through this pipe; the parent reads from channel[0].
    int channel[2];
    if (pipe(channel) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child == 0) {
        // Stays negative until the store has loaded with the expected count, and the parent takes
        // a negative figure as failure.
        double perEntry = -1;
        {
            asio::thread_pool pool(1);
            // Read once the pool exists but before the cache does, so the pool's own setup isn't
            // charged to the entries.
            const long before = residentBytes();
            auto cache = std::make_unique<ProbeCache>(pool.get_executor(), store);
            runAwaitable(pool, cache->loadStore());
            // Taken before storedEntries is called, so whatever that call allocates for its result
            // stays out of the figure.
            perEntry = static_cast<double>(residentBytes() - before) / static_cast<double>(count);
            if (runAwaitable(pool, cache->storedEntries()).size() != count) perEntry = -1;
        }
        [[maybe_unused]] auto written = write(channel[1], &perEntry, sizeof perEntry);
        // Leaves without running static destructors or exit handlers. The child has copies of the
        // parent's statics, such as the sample sets, and must not tear down what the parent still
        // uses.
        _exit(0);
    }
    // Must come before the read. While the parent held a write end open, a child that died without
    // writing would leave the read waiting for ever instead of seeing the end of the pipe.
    close(channel[1]);
    double perEntry = -1;
    const auto got = read(channel[0], &perEntry, sizeof perEntry);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A short read means the child ended before it wrote; a negative figure means a wrong entry
    // count or a resident size that shrank.
    if (got != sizeof perEntry || perEntry < 0) throw std::runtime_error("the store did not load whole");
    return perEntry;
}

void StoreMemory(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    test_support::TemporaryFolder temporary;
    const fs::path store = temporary.path() / "probe-cache.json";
    // Written before the loop, so the time shown covers the child's run and not the making of the
    // text.
    writeFileAtomically(store, storeText(count));
    double perEntry = 0;
    for (auto _ : state) {
        try {
            perEntry = residentBytesPerEntry(store, count);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
    state.counters["bytes_per_entry"] = perEntry;
    state.counters["store_bytes"] = static_cast<double>(fs::file_size(store));
    state.SetLabel("target: at most 1536 bytes an entry");
}
// Each repetition calls the whole function again, with a new folder and a new child, so the three
// figures are independent loads of equal stores.
BENCHMARK(StoreMemory)->Arg(100000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The program beside this benchmark in the build tree.
fs::path companionProgram() {
    // Goes by the benchmark's own location, not the working directory: build/bench/probe_cache
    // leads to build/app/velmora-companion.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "velmora-companion";
}

// One run of the program in a home of its own, with `store` as its probe store.
struct StartMeasure {
    // Zero means no answer yet; startProgram tests for it both to keep asking and to report
    // failure.
    double firstAnswerSeconds = 0;
    long residentAfterStore = 0;
};

// Any well-formed HTTP response counts, whatever its status. A refused connection throws and
// becomes false, so the caller can simply ask again while the program starts.
bool answers(std::uint16_t port) {
    namespace http = boost::beast::http;
    try {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), port});
        http::request<http::empty_body> request(http::verb::get, "/api/info", 11);
        request.set(http::field::host, "127.0.0.1");
        http::write(socket, request);
        boost::beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(socket, buffer, response);
        return response.result_int() > 0;
    } catch (const std::exception&) {
        return false;
    }
}

// Starts the program, polls its log and port until it has answered and read its store, measures
// its memory, then ends it. Each call needs a home of its own, since the store, settings, cache
// and log all go there.
StartMeasure startProgram(const fs::path& home, const std::string& store) {
    fs::create_directories(home / "data/Velmora Companion");
    fs::create_directories(home / "config/Velmora Companion");
    fs::create_directories(home / "cache");
    // The store has to be in place before the spawn, under the folder that XDG_DATA_HOME names
    // below.
    writeFileAtomically(home / "data/Velmora Companion/probe-cache.json", store);
    const fs::path log = home / "log";
    const std::string program = companionProgram().string();
    // This is the program's whole environment; nothing is inherited, so the user's own folders and
    // settings don't affect the run. The bus address points to a path in the new home that nothing
    // here creates.
    std::vector<std::string> environment = {"HOME=" + home.string(),
                                            "XDG_DATA_HOME=" + (home / "data").string(),
                                            "XDG_CONFIG_HOME=" + (home / "config").string(),
                                            "XDG_CACHE_HOME=" + (home / "cache").string(),
                                            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (home / "no-bus").string(),
                                            "PATH=/usr/bin:/bin"};
    // Holds pointers into the strings above, so environment must not change or go away before
    // posix_spawn returns. The null pointer marks the end of the list.
    std::vector<char*> envp;
    for (auto& item : environment) envp.push_back(item.data());
    envp.push_back(nullptr);
    std::string argument0 = program;
    char* argv[] = {argument0.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters: standard output is opened on the log first, then standard error is made a
    // duplicate of it, so both streams land in the one file that is polled.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    // Starts just before the spawn, so creating the process and loading the program count towards
    // the first answer.
    const auto start = SteadyClock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("couldn't start " + program);

    // Reads the whole log afresh each time; a log that doesn't exist yet gives an empty string.
    auto logText = [&] {
        std::ifstream file(log);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    StartMeasure measure;
    std::optional<std::uint16_t> port;
    const std::regex listening("Listening on port ([0-9]+)");
    bool storeRead = false;
    // Bounded: a program that never answers ends the run after 120 seconds.
    while (secondsSince(start) < 120) {
        const std::string text = logText();
        // The port is learned from the program's own log line and kept once found.
        if (!port) {
            std::smatch match;
            if (std::regex_search(text, match, listening)) port = static_cast<std::uint16_t>(std::stoi(match[1]));
        }
        // Asked only until the first success, so the time is set once. With the 5 ms pause between
        // rounds, it can be a few milliseconds late.
        if (port && measure.firstAnswerSeconds == 0 && answers(*port)) measure.firstAnswerSeconds = secondsSince(start);
        storeRead = text.find("stored probe answers") != std::string::npos;
        // The answer and the store line can come in either order, so the loop waits for both.
        if (measure.firstAnswerSeconds > 0 && storeRead) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Settled: ffmpeg located and the share scans started.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Must be read while the program still runs; after the kill there would be no resident size to
    // find.
    measure.residentAfterStore = residentBytes(pid);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // Checked after the program is ended and reaped, so a failed run leaves no process behind. The
    // log goes into the message because its folder is temporary.
    if (measure.firstAnswerSeconds == 0 || !storeRead)
        throw std::runtime_error("the program did not answer or did not read its store:\n" + logText());
    return measure;
}

void StartUp(benchmark::State& state) {
    constexpr std::size_t entries = 300'000;
    if (!fs::exists(companionProgram())) {
        state.SkipWithError("build velmora-companion first");
        return;
    }
    // Built once and kept, so making the text for 300,000 entries isn't repeated if the function
    // is entered again.
    static const std::string store = storeText(entries);
    std::vector<double> emptyAnswer, fullAnswer, perEntry;
    for (auto _ : state) {
        test_support::TemporaryFolder temporary;
        try {
            // The empty store gives the program's own resident size, which is taken off below so
            // that only the entries remain.
            const StartMeasure empty = startProgram(temporary.path() / "empty", storeText(0));
            const StartMeasure full = startProgram(temporary.path() / "full", store);
            emptyAnswer.push_back(empty.firstAnswerSeconds);
            fullAnswer.push_back(full.firstAnswerSeconds);
            // For example, 500 MB with the full store and 50 MB with the empty one leave
            // 450,000,000 bytes, or 1500 for each of the 300,000 entries.
            perEntry.push_back(static_cast<double>(full.residentAfterStore - empty.residentAfterStore) /
                               static_cast<double>(entries));
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
    // With three starts the median is the middle one, so a single slow start doesn't move the
    // result.
    state.counters["empty_answer_s"] = median(emptyAnswer);
    state.counters["full_answer_s"] = median(fullAnswer);
    state.counters["bytes_per_entry"] = median(perEntry);
    state.counters["store_MB"] = static_cast<double>(store.size()) / 1e6;
    state.SetLabel("300,000 entries, medians of 3; targets: answer within 1 s, at most 1536 bytes an entry");
}
BENCHMARK(StartUp)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
