/*
 * Runs the probe cache against a fake probe and real files in a temporary folder, and judges it by
 * its answers and by how many probes it started. A question runs as a coroutine on a four-thread
 * pool while the test thread waits for the result. The fake answers with the file's content, or
 * with the link's own text, so an answer shows which content it came from, and a shared log tells
 * a kept answer from a new probe. Tests that inspect the store save explicitly or write the JSON
 * before the first question. The last tests check the file stamps that decide whether a stored
 * answer still holds.
 */
#include "media/probe_cache.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/process_runner.h"
#include "base/stored_file.h"
#include "media/media_probe.h"
#include "media/media_summary.h"
#include "testing/files.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::readText;

// A stand-in for ffprobe: answers from the file's content, records every run,
// and takes `length` per run so that runs overlap.
struct FakeProbeLog {
    // Guards the list of runs, which pool threads append to while the test thread may count it;
    // the two counters are atomic and need no lock.
    std::mutex mutex;
    std::vector<std::string> runs;  // in the order the probes started
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    // Zero lets a probe finish almost at once; the fixture raises it to 5 ms and the concurrency
    // test to 100 ms. Set it before asking, since probes read it without a lock.
    std::chrono::milliseconds length{0};

    // Expects the source in the form of its batch key: the plain path for a file, the full text
    // for a link.
    int runsOf(const std::string& source) {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count(runs.begin(), runs.end(), source));
    }
    int totalRuns() {
        std::lock_guard lock(mutex);
        return static_cast<int>(runs.size());
    }
};

// Takes both arguments by value, because the coroutine suspends and must keep the log and the
// source alive until it resumes.
asio::awaitable<ProbeOutcome> fakeProbeRun(std::shared_ptr<FakeProbeLog> log, boost::urls::url source) {
    int now = ++log->running;
    int most = log->mostAtOnce.load();
    // Raises the maximum without a lock: if another probe changed it first, the failed exchange
    // reloads the value and the loop compares again, so a higher count is not overwritten by a
    // lower one.
    while (now > most && !log->mostAtOnce.compare_exchange_weak(most, now)) {}
    asio::any_io_executor executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, log->length);
    // Suspends instead of blocking, so the pool's four threads do not limit how many fake probes
    // overlap.
    co_await timer.async_wait(asio::use_awaitable);
    // Comes before the throws below, so a failing probe is also counted as ended.
    --log->running;

    std::string path(source.path());
    // Read after the wait, so the answer reflects the file as it is when the probe ends. A link
    // has no content here and answers with its own text.
    std::string content =
        source.scheme_id() == boost::urls::scheme::file ? readText(path) : std::string(source.buffer());
    // The two failures stand for different things: the first is ffprobe's judgement of the file
    // and may be stored, the second means that no judgement was reached and must not be.
    if (content.starts_with("garbage")) throw MediaProbeFailure(path + ": Invalid data found when processing input");
    if (content.starts_with("crash")) throw ProbeInterruptedError("ffprobe ended without an answer (signal 9).");
    co_return ProbeOutcome{MediaInfo{}, Verdict::direct(content), std::nullopt};
}

ProbeFunction fakeProbe(std::shared_ptr<FakeProbeLog> log) {
    // A plain lambda, not a coroutine: the run is noted when the cache calls it, before the
    // returned coroutine starts, so the log keeps the order of the calls.
    return [log](boost::urls::url source, FFmpegTools) {
        {
            std::lock_guard lock(log->mutex);
            log->runs.push_back(ProbeCache::batchKey(source));
        }
        return fakeProbeRun(log, std::move(source));
    };
}

// A separate coroutine, so that a probe lambda can do its own work at the moment it is called and
// then return this one.
asio::awaitable<ProbeOutcome> probedOutcome() {
    co_return ProbeOutcome{MediaInfo{}, Verdict::direct("probed"), std::nullopt};
}

// Neither path needs to exist, since the probes used with these tools do not launch them.
FFmpegTools someTools() { return FFmpegTools{"/nowhere/ffmpeg", "/nowhere/ffprobe", "7.1", {}}; }

class ProbeCacheTest : public ::testing::Test {
protected:
    // Long enough for runs to overlap, short enough to keep the many single-question tests quick.
    void SetUp() override { log->length = 5ms; }
    void TearDown() override {
        // Drops a pending delayed save rather than waiting for it.
        pool.stop();
        // Waits for handlers already in progress, so that none still uses the folder or the log
        // when the members are destroyed.
        pool.join();
    }

    fs::path makeFile(const std::string& name, const std::string& content) { return temporary.write(name, content); }

    // Without a location the cache has no store file. Without tools it is left as constructed, for
    // tests that call setTools themselves, and an empty clock function leaves the choice of clock
    // to the cache.
    std::unique_ptr<ProbeCache> makeCache(std::optional<fs::path> location, bool withTools = true,
                                          std::function<std::chrono::steady_clock::time_point()> now = {}) {
        auto cache = std::make_unique<ProbeCache>(pool.get_executor(), std::move(location),
                                                  ProbeCacheOptions{fakeProbe(log), std::move(now)});
        if (withTools) await(cache->setTools(someTools()));
        return cache;
    }

    // Blocks the calling thread until the pool has finished the operation, and rethrows what it
    // threw. Call it from the test thread: on a pool thread it would hold one of the four workers
    // that the operation may need.
    template <typename T>
    T await(asio::awaitable<T> operation) {
        return asio::co_spawn(pool, std::move(operation), asio::use_future).get();
    }

    // Gives nothing if the cache gave no answer, so a missing answer cannot be mistaken for an
    // empty text.
    std::optional<std::string> verdictText(ProbeCache& cache, const fs::path& file) {
        auto outcome = await(cache.probeOutcome(file));
        if (!outcome) return std::nullopt;
        return outcome->verdict.text;
    }

    // A stored entry for `file` as it is now, answering `verdict`.
    static nlohmann::json storedEntry(const fs::path& file, const std::string& verdict) {
        // The entry matches only the file's present state: write the file first and leave it alone
        // afterwards, or the cache will take the entry for stale.
        const auto stamp = fileStamp(file);
        EXPECT_TRUE(stamp);
        return nlohmann::json{{"size", stamp ? stamp->size : 0},
                              {"modified", stamp ? stamp->modified : 0},
                              {"outcome", ProbeOutcome{MediaInfo{}, Verdict::direct(verdict), std::nullopt}}};
    }

    // Declared first because the paths below are built from it; it is also destroyed last, after
    // the pool that works on its files.
    test_support::TemporaryFolder temporary;
    asio::thread_pool pool{4};
    fs::path folder = temporary.path();
    fs::path store = folder / "probe-cache.json";
    std::shared_ptr<FakeProbeLog> log = std::make_shared<FakeProbeLog>();
};

// Changes the date and the size separately, to show that either one alone makes the stored answer
// stale.
TEST_F(ProbeCacheTest, AnswersFromTheStoreUntilTheFileChanges) {
    fs::path file = makeFile("movie.mp4", "first");
    auto cache = makeCache(store);
    EXPECT_EQ(verdictText(*cache, file), "first");
    EXPECT_EQ(verdictText(*cache, file), "first");
    EXPECT_EQ(log->runsOf(file.string()), 1);

    // Same size, new modification date.
    std::ofstream(file, std::ios::binary) << "again";
    // Both texts are five bytes long, so only the date can reveal the change. Moving it by 3
    // seconds makes it differ even where file times are coarse.
    fs::last_write_time(file, fs::last_write_time(file) + 3s);
    EXPECT_EQ(verdictText(*cache, file), "again");
    EXPECT_EQ(log->runsOf(file.string()), 2);

    // Another size, with the date put back.
    auto date = fs::last_write_time(file);
    std::ofstream(file, std::ios::binary) << "longer content";
    // Undoes the date change made by the rewrite, leaving the size, now 14 bytes instead of 5, as
    // the only difference.
    fs::last_write_time(file, date);
    EXPECT_EQ(verdictText(*cache, file), "longer content");
    EXPECT_EQ(log->runsOf(file.string()), 3);

    auto entries = await(cache->storedEntries());
    // Three probes of one path leave one entry: a new answer replaces the stale one.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->second.outcome.verdict, Verdict::direct("longer content"));
}

TEST_F(ProbeCacheTest, ANewCacheOverTheSameStoreAnswersWithoutProbing) {
    fs::path good = makeFile("good.mp4", "good");
    fs::path broken = makeFile("broken.mp4", "garbage bytes");
    {
        // The inner scope destroys the first cache before the second is made, so what the second
        // knows must come from the file.
        auto cache = makeCache(store);
        EXPECT_EQ(verdictText(*cache, good), "good");
        EXPECT_EQ(verdictText(*cache, broken), broken.string() + ": Invalid data found when processing input");
        // Saves at once instead of waiting for the delayed save.
        await(cache->saveProbeCache());
    }
    auto stored = nlohmann::json::parse(readText(store));
    EXPECT_EQ(stored["card"], probeCard());
    EXPECT_EQ(stored["entries"].size(), 2u);
    EXPECT_EQ(stored["entries"][good.string()]["size"], 4);
    // The date is stored with its fraction of a second; whole seconds would not match the stamp
    // taken from the file later.
    EXPECT_TRUE(stored["entries"][good.string()]["modified"].is_number_float());

    auto reopened = makeCache(store);
    EXPECT_EQ(await(reopened->cachedOutcome(good))->verdict, Verdict::direct("good"));
    auto unreadable = await(reopened->probeOutcome(broken));
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->verdict.kind, Verdict::Kind::unreadable);
    EXPECT_EQ(unreadable->info, MediaInfo{});
    EXPECT_EQ(unreadable->trace, std::nullopt);
    // Both runs belong to the first cache: an unreadable verdict is kept in the store just like a
    // good one.
    EXPECT_EQ(log->totalRuns(), 2);
}

TEST_F(ProbeCacheTest, AStoreOfOtherRulesOrUnreadableIsDiscardedWhole) {
    fs::path file = makeFile("movie.mp4", "fresh");
    // The stamp stays valid in every row because the file is not touched again, so only the card
    // or the shape of the store can turn the answer from old to fresh.
    const nlohmann::json entry = storedEntry(file, "old");
    // Swaps the first character for a 1, which makes a different card as long as the current one
    // does not start with 1.
    std::string otherCard = "1" + probeCard().substr(1);
    // Cuts the card at its last comma, leaving a shorter list with the same beginning.
    std::string fewerRules = probeCard().substr(0, probeCard().rfind(','));
    nlohmann::json missingSize = entry;
    missingSize.erase("size");
    // The first row is the control: it proves that the entry is usable, so the fresh answers below
    // come from the defect in each row.
    const std::vector<std::pair<std::string, std::string>> stores{
        {"current card", nlohmann::json{{"card", probeCard()}, {"entries", {{file.string(), entry}}}}.dump()},
        {"other leading number", nlohmann::json{{"card", otherCard}, {"entries", {{file.string(), entry}}}}.dump()},
        {"other rule list", nlohmann::json{{"card", fewerRules}, {"entries", {{file.string(), entry}}}}.dump()},
        {"entry without size",
         nlohmann::json{{"card", probeCard()}, {"entries", {{file.string(), missingSize}}}}.dump()},
        {"no entries key", nlohmann::json{{"card", probeCard()}}.dump()},
        {"not JSON", "{\"card\": "},
    };
    for (const auto& [name, content] : stores) {
        SCOPED_TRACE(name);
        writeFileAtomically(store, content);
        auto cache = makeCache(store);
        EXPECT_EQ(verdictText(*cache, file), name == "current card" ? "old" : "fresh");
        await(cache->saveProbeCache());
        auto saved = nlohmann::json::parse(readText(store));
        // After the save the store carries the current card and the single entry, whatever it held
        // before.
        EXPECT_EQ(saved["card"], probeCard());
        EXPECT_EQ(saved["entries"].size(), 1u);
    }
}

TEST_F(ProbeCacheTest, ABadEntryCostsOnlyItselfAndAStoreThatDoesNotReadIsKeptAside) {
    fs::path file = makeFile("movie.mp4", "fresh");
    const nlohmann::json entry = storedEntry(file, "old");
    // Written as text because the JSON library sorts object keys when it dumps, which would put
    // the card before the entries; the rows below need it after them.
    const std::string goodMember = nlohmann::json(file.string()).dump() + ":" + entry.dump();
    struct StoreCase {
        const char* name;
        std::string content;
        const char* answer;
        bool copyKept;  // an unreadable copy holds the content afterwards
    };
    // A copy is kept when content could not be read under the current card, even if the good entry
    // beside it still answers. A store with another card is dropped without a copy, however
    // malformed its entries are.
    const std::vector<StoreCase> stores{
        {"one bad entry beside a good one",
         nlohmann::json{{"card", probeCard()}, {"entries", {{file.string(), entry}, {"/gone.mkv", {{"size", "1"}}}}}}
             .dump(),
         "old", true},
        {"other card", nlohmann::json{{"card", "1|old"}, {"entries", 5}}.dump(), "fresh", false},
        // Key order carries no meaning: the card may follow the entries it judges.
        {"card after the entries, one entry not an object",
         "{\"entries\":{" + goodMember + ",\"/gone.mkv\":5},\"card\":" + nlohmann::json(probeCard()).dump() + "}",
         "old", true},
        {"other card after a bad entry", "{\"entries\":{\"/gone.mkv\":[1]," + goodMember + "},\"card\":\"1|old\"}",
         "fresh", false},
        {"top of the wrong type", "[]", "fresh", true},
        {"not JSON", "{\"card\": ", "fresh", true},
    };
    for (const auto& row : stores) {
        SCOPED_TRACE(row.name);
        // Clears the copies left by the previous row, which would otherwise make a row that
        // expects none fail.
        test_support::removeUnreadableCopies(store);
        writeFileAtomically(store, row.content);
        auto cache = makeCache(store);
        EXPECT_EQ(verdictText(*cache, file), row.answer);
        if (row.copyKept)
            EXPECT_EQ(test_support::newestUnreadableCopyText(store), row.content);
        else
            EXPECT_TRUE(unreadableCopies(store).empty());
    }
}

TEST_F(ProbeCacheTest, TheStoreIsReadAtTheFirstQuestionAndLeftoverTemporariesGoAtOnce) {
    const fs::path file = makeFile("movie.mp4", "fresh");
    const fs::path leftover = makeFile(".probe-cache.json.Ab12Cd", std::string(1000, 'x'));
    // Shares the prefix of a leftover but ends in seven characters with a hyphen instead of six
    // letters and digits, so the cleanup must not match on the prefix alone.
    const fs::path unrelated = makeFile(".probe-cache.json.keep-me", "x");
    auto cache = makeCache(store);
    // Checked before any question is asked: the cleanup does not wait for the store to be read.
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(unrelated));

    // Written after the cache was made and still read: nothing was read yet.
    const nlohmann::json entry = storedEntry(file, "stored");
    writeFileAtomically(store, nlohmann::json{{"card", probeCard()}, {"entries", {{file.string(), entry}}}}.dump());
    EXPECT_EQ(verdictText(*cache, file), "stored");
}

TEST_F(ProbeCacheTest, KeepsOnlyAnswersThatFFprobeGave) {
    fs::path crashing = makeFile("crash.mp4", "crash");
    auto cache = makeCache(store);
    // The caller still gets an unreadable verdict with the reason; it just does not enter the
    // store.
    auto outcome = await(cache->probeOutcome(crashing));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->verdict, Verdict::unreadable("ffprobe ended without an answer (signal 9)."));
    EXPECT_TRUE(await(cache->storedEntries()).empty());

    // The file is unchanged, yet it is asked again: a killed ffprobe said nothing about it.
    EXPECT_EQ(await(cache->probeOutcome(crashing))->verdict.kind, Verdict::Kind::unreadable);
    EXPECT_EQ(log->runsOf(crashing.string()), 2);
}

TEST_F(ProbeCacheTest, AProbeFunctionThatThrowsAtOnceLeavesNothingBehind) {
    fs::path file = makeFile("movie.mp4", "content");
    int calls = 0;
    // Not a coroutine, so it throws during the call itself, before there is anything to await. The
    // cache must handle that like a failure inside the probe.
    ProbeFunction throwing = [&calls](boost::urls::url, FFmpegTools) -> asio::awaitable<ProbeOutcome> {
        ++calls;
        throw ProcessRunner::Failure::launch("ffprobe", std::make_error_code(std::errc::permission_denied));
    };
    // Built directly because makeCache would install the fake probe.
    ProbeCache cache(pool.get_executor(), store, ProbeCacheOptions{throwing, {}});
    await(cache.setTools(someTools()));
    // The second attempt shows that the failed first one neither blocks the path nor counts as its
    // answer, hence the two calls expected below.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto outcome = await(cache.probeOutcome(file));
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->verdict.kind, Verdict::Kind::unreadable);
        EXPECT_TRUE(outcome->verdict.text.starts_with("Couldn't run ffprobe: ")) << outcome->verdict.text;
    }
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(await(cache.storedEntries()).empty());
}

TEST_F(ProbeCacheTest, WithoutToolsOnlyStoredAnswersAreGiven) {
    fs::path file = makeFile("movie.mp4", "content");
    auto cache = makeCache(store, false);
    // No answer at all, as opposed to an unreadable verdict, because nothing has been learned
    // about the file.
    EXPECT_EQ(await(cache->probeOutcome(file)), std::nullopt);
    EXPECT_TRUE(await(cache->storedEntries()).empty());
    EXPECT_EQ(log->totalRuns(), 0);

    await(cache->setTools(someTools()));
    EXPECT_EQ(verdictText(*cache, file), "content");
    // Taking the tools away, or replacing them with another version as below, does not invalidate
    // stored answers; the single run at the end covers all three questions.
    await(cache->setTools(std::nullopt));
    EXPECT_EQ(verdictText(*cache, file), "content");
    await(cache->setTools(FFmpegTools{"/other/ffmpeg", "/other/ffprobe", "6.0", {}}));
    EXPECT_EQ(verdictText(*cache, file), "content");
    EXPECT_EQ(log->totalRuns(), 1);
}

TEST_F(ProbeCacheTest, NeverProbesWhatIsNotARegularFile) {
    fs::path fifo = folder / "pipe.mp4";
    // Opening a pipe for reading blocks until someone writes to it, so a probe that read this one
    // would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder / "folder.mp4");
    auto cache = makeCache(store);
    // A pipe, a folder and a missing path are all refused without an answer and without starting a
    // probe.
    for (const fs::path& path : {fifo, folder / "folder.mp4", folder / "missing.mp4"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(await(cache->probeOutcome(path)), std::nullopt);
    }
    EXPECT_EQ(log->totalRuns(), 0);
}

TEST_F(ProbeCacheTest, ConcurrentQuestionsShareProbesWithinTheLimitInArrivalOrder) {
    // Long enough for all twenty questions to arrive while the first probes are still running.
    log->length = 100ms;
    std::vector<fs::path> files;
    for (int index = 0; index < 10; ++index)
        files.push_back(makeFile("movie" + std::to_string(index) + ".mp4", "video " + std::to_string(index)));
    auto cache = makeCache(store);

    // Asked from the cache's own strand so the order of arrival is the order of asking.
    std::vector<std::future<std::optional<ProbeOutcome>>> answers;
    // Each file is asked twice, ten questions apart: question 13 asks for file 3 again and must
    // share the probe of question 3.
    for (int question = 0; question < 20; ++question)
        answers.push_back(asio::co_spawn(cache->strand(), cache->probeOutcome(files[question % 10]), asio::use_future));
    for (int question = 0; question < 20; ++question) {
        auto outcome = answers[question].get();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->verdict.text, "video " + std::to_string(question % 10));
    }

    std::vector<std::string> expectedOrder;
    for (const auto& file : files) expectedOrder.push_back(file.string());
    // Read without the lock, since every answer has arrived and no probe is left to append. Ten
    // entries in file order mean ten probes for twenty questions.
    EXPECT_EQ(log->runs, expectedOrder);
    // Exactly four: fewer would mean that probes wait needlessly, more that the limit does not
    // hold.
    EXPECT_EQ(log->mostAtOnce.load(), 4);
    EXPECT_EQ(await(cache->storedEntries()).size(), 10u);
}

TEST_F(ProbeCacheTest, ToolRunsOfOtherProbesWaitWithinTheSameLimitAsFileProbes) {
    const fs::path starts = folder / "starts";
    const fs::path ends = folder / "ends";
    // Each run appends one line when it starts and one when it ends, so the line counts of the two
    // files tell how many runs are under way.
    const fs::path tool = test_support::writeScript(
        folder / "ffprobe", "echo start >> '" + starts.string() + "'\nsleep 0.3\necho end >> '" + ends.string() + "'");
    // A file probe that notes how many tool runs had ended when it began.
    auto endedBeforeProbe = std::make_shared<std::atomic<int>>(-1);
    // Returns another coroutine instead of being one, so the ended runs are counted at the moment
    // the cache calls it, when it has been given its place.
    ProbeFunction probe = [ends, endedBeforeProbe](boost::urls::url, FFmpegTools) -> asio::awaitable<ProbeOutcome> {
        endedBeforeProbe->store(static_cast<int>(test_support::readLines(ends).size()));
        return probedOutcome();
    };
    ProbeCache cache(pool.get_executor(), std::nullopt, ProbeCacheOptions{probe, {}});
    await(cache.setTools(someTools()));

    auto runTool = cache.limitedToolRunner();
    std::vector<std::future<ProcessRunner::Output>> runs;
    // Four runs fill the limit completely; with fewer, the file probe could start at once and the
    // test would prove nothing.
    for (int index = 0; index < 4; ++index)
        runs.push_back(asio::co_spawn(pool, runTool(tool, {}, 10s), asio::use_future));
    // Waits up to 5 seconds, 200 rounds of 25 ms, for all four scripts to report their start.
    // Asking earlier could let the file take a place before the tools do.
    for (int round = 0; round < 200 && test_support::readLines(starts).size() < 4; ++round)
        std::this_thread::sleep_for(25ms);
    ASSERT_EQ(test_support::readLines(starts).size(), 4u);

    // Every place is taken by a tool run: the file waits for one of them to end.
    const auto file = makeFile("movie.mp4", "x");
    EXPECT_EQ(verdictText(cache, file), "probed");
    // At least one, not exactly one, because further runs may end before the probe is called.
    EXPECT_GE(endedBeforeProbe->load(), 1);
    for (auto& run : runs) EXPECT_EQ(run.get().status, 0);
}

TEST_F(ProbeCacheTest, KeepsLinkAnswersInMemoryFor600Seconds) {
    // Atomic because the cache may read the clock on a pool thread while the test moves it. The
    // time is moved by hand, so ten minutes pass without waiting.
    auto clock = std::make_shared<std::atomic<std::chrono::steady_clock::duration>>(std::chrono::hours(1));
    auto cache = makeCache(store, true, [clock] { return std::chrono::steady_clock::time_point(clock->load()); });
    boost::urls::url link("https://media.test/show/video.mp4?token=abc");
    auto ask = [&] { return await(cache->probeOutcome(link))->verdict.text; };

    EXPECT_EQ(ask(), link.buffer());
    *clock = clock->load() + 599s;
    // At 599 seconds the answer is still kept; one second later, at exactly 600, the link is
    // probed again, so the limit itself already counts as expired.
    EXPECT_EQ(ask(), link.buffer());
    EXPECT_EQ(log->runsOf(std::string(link.buffer())), 1);
    *clock = clock->load() + 1s;
    EXPECT_EQ(ask(), link.buffer());
    EXPECT_EQ(log->runsOf(std::string(link.buffer())), 2);

    await(cache->saveProbeCache());
    // Link answers do not reach the store, so they are gone once the cache is.
    EXPECT_EQ(nlohmann::json::parse(readText(store))["entries"].size(), 0u);
}

TEST_F(ProbeCacheTest, OnlyWebLinksAreProbed) {
    auto cache = makeCache(store);
    for (const char* link : {"ftp://media.test/video.mp4", "rtsp://camera.test/stream", "data:video/mp4,xyz"}) {
        SCOPED_TRACE(link);
        auto outcome = await(cache->probeOutcome(boost::urls::url(link)));
        ASSERT_TRUE(outcome);
        // Other schemes get an explained verdict, not an empty answer, so the caller has something
        // to show.
        EXPECT_EQ(outcome->verdict, Verdict::unreadable("Only http and https links can be played."));
    }
    EXPECT_EQ(log->totalRuns(), 0);
}

TEST_F(ProbeCacheTest, BatchAnswersEverySourceUnderItsOwnKey) {
    fs::path one = makeFile("one.mp4", "one");
    fs::path two = makeFile("sub/two.mkv", "two");
    auto cache = makeCache(store);
    // Seven sources give five keys: the repeated file is merged and the missing one is left out.
    // The two links that differ only in their query remain separate.
    std::vector<boost::urls::url> sources{fileURL(one),
                                          fileURL(two),
                                          fileURL(folder / "missing.mp4"),
                                          boost::urls::url("http://first.test/video.mp4"),
                                          boost::urls::url("http://second.test/video.mp4"),
                                          boost::urls::url("http://first.test/video.mp4?part=2"),
                                          fileURL(one)};
    auto outcomes = await(cache->probeOutcomes(sources));

    std::map<std::string, std::string> texts;
    // Dereferences every outcome, which relies on the result holding no empty entry for the
    // missing file.
    for (const auto& [key, outcome] : outcomes) texts[key] = outcome->verdict.text;
    EXPECT_EQ(texts, (std::map<std::string, std::string>{
                         {one.string(), "one"},
                         {two.string(), "two"},
                         {"http://first.test/video.mp4", "http://first.test/video.mp4"},
                         {"http://second.test/video.mp4", "http://second.test/video.mp4"},
                         {"http://first.test/video.mp4?part=2", "http://first.test/video.mp4?part=2"},
                     }));
    EXPECT_EQ(log->runsOf(one.string()), 1);
    // The type is spelled out to pick the overload for paths; a bare pair of braces would not say
    // which batch is meant.
    EXPECT_TRUE(await(cache->probeOutcomes(std::vector<fs::path>{})).empty());
}

TEST_F(ProbeCacheTest, StampedBatchTrustsMatchingStampsAndProbesTheRest) {
    fs::path kept = makeFile("kept.mp4", "kept");
    fs::path changed = makeFile("changed.mp4", "changed");
    fs::path fresh = makeFile("fresh.mp4", "fresh");
    auto cache = makeCache(store);
    for (const auto& file : {kept, changed}) ASSERT_TRUE(await(cache->probeOutcome(file)));
    // Appending changes the file after its answer was stored, so a new probe can be told from the
    // old answer by its text.
    std::ofstream(changed, std::ios::app) << " again";

    const auto stampOf = [](const fs::path& file) { return fileStamp(file); };
    // The stamp given for the changed file has the stored size, 7 bytes, but not the stored date,
    // so a comparison of sizes alone would wrongly accept the old answer.
    std::vector<ProbeCache::StampedFile> files{
        {kept.string(), stampOf(kept)},   {changed.string(), FileStamp{7, 0}},  // a stamp the store does not hold
        {fresh.string(), stampOf(fresh)}, {(folder / "missing.mp4").string(), std::nullopt},
        {kept.string(), stampOf(kept)},
    };
    auto outcomes = await(cache->probeOutcomes(files));
    // Unlike the batch by source, this one answers by position: the missing file keeps an empty
    // place and the repeated file is answered twice.
    ASSERT_EQ(outcomes.size(), files.size());
    std::vector<std::string> texts;
    for (const auto& outcome : outcomes) texts.push_back(outcome ? outcome->verdict.text : "none");
    EXPECT_EQ(texts, (std::vector<std::string>{"kept", "changed again", "fresh", "none", "kept"}));
    EXPECT_EQ(log->runsOf(kept.string()), 1) << "a matching stamp is answered from the store";
    EXPECT_EQ(log->runsOf(changed.string()), 2);
    EXPECT_EQ(log->runsOf(fresh.string()), 1);
    EXPECT_TRUE(await(cache->probeOutcomes(std::vector<ProbeCache::StampedFile>{})).empty());
}

// A listing reads only the verdict's kind and the media's summary line: they
// must be what the whole outcome says, for answers read back from the store,
// answers just kept, and files probed for the question.
TEST_F(ProbeCacheTest, GlancesSayWhatTheOutcomesSay) {
    fs::path stored = makeFile("stored.mkv", "stored");
    fs::path again = makeFile("again.mkv", "again");
    fs::path bad = makeFile("bad.mp4", "garbage");
    ProbeOutcome video{MediaInfo{}, Verdict::transcode("needs a transcode"), std::nullopt};
    video.info.video = MediaInfo::Video{};
    video.info.video->codec = "hevc";
    video.info.video->width = 3840;
    video.info.video->height = 2160;
    video.info.video->colorTransfer = "smpte2084";
    // Borrows only the stamp; the outcome is replaced below by one with a video stream, so that
    // the summary line has something to say.
    nlohmann::json entry = storedEntry(stored, "unused");
    entry["outcome"] = video;
    writeFileAtomically(store, nlohmann::json{{"card", probeCard()}, {"entries", {{stored.string(), entry}}}}.dump());

    auto cache = makeCache(store);
    const std::vector<ProbeCache::StampedFile> files{{stored.string(), fileStamp(stored)},
                                                     {again.string(), fileStamp(again)},
                                                     {bad.string(), fileStamp(bad)},
                                                     {(folder / "missing.mkv").string(), std::nullopt}};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first asked" : "kept since");
        // Asked before the outcomes, so in the first round the glances themselves must read the
        // store and start the probes.
        const auto glances = await(cache->probeGlances(files));
        const auto outcomes = await(cache->probeOutcomes(files));
        ASSERT_EQ(glances.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            // A missing file has neither a glance nor an outcome; the two must agree before either
            // is dereferenced.
            ASSERT_EQ(glances[i].has_value(), outcomes[i] != nullptr) << files[i].path;
            if (!outcomes[i]) continue;
            EXPECT_EQ(*glances[i], (ProbeCache::Glance{outcomes[i]->verdict.kind, mediaSummaryLine(outcomes[i]->info)}))
                << files[i].path;
        }
    }
    // Compares with the outcome built by hand: the loop above would also pass if glances and
    // outcomes were wrong in the same way.
    EXPECT_EQ((await(cache->probeGlances({files[0]}))[0]),
              (ProbeCache::Glance{Verdict::Kind::transcode, mediaSummaryLine(video.info)}));
    EXPECT_EQ(log->runsOf(stored.string()), 0) << "a stored answer is read, not probed";
    // One run over two rounds and both kinds of question: the probe made for the first glance also
    // serves the outcomes.
    EXPECT_EQ(log->runsOf(again.string()), 1) << "an answer is kept for the next question";
}

// Files asked by name in their folder are looked up many at a time: over more
// than one batch, each keeps its own answer, whether stored, stale, fresh,
// unreadable or missing.
TEST_F(ProbeCacheTest, GlancesByNameInAFolderAreThoseByPath) {
    enum class Kind { stored, stale, fresh, garbage, missing };
    const std::vector<Kind> kinds{Kind::stored, Kind::stale, Kind::fresh, Kind::garbage, Kind::missing};
    // No store file, so the stored kind here means an answer already held in memory.
    auto cache = makeCache(std::nullopt);
    std::vector<std::string> names;
    std::vector<ProbeCache::StampedFile> byPath;
    // The five kinds alternate, so neighbours differ and an answer shifted by one place shows. As
    // 37 is no multiple of 5, the last round of kinds is cut short after two.
    for (int i = 0; i < 37; ++i) {
        const Kind kind = kinds[i % kinds.size()];
        const std::string name = "v" + std::to_string(i) + ".mkv";
        const fs::path path = folder / name;
        if (kind != Kind::missing) makeFile(name, kind == Kind::garbage ? "garbage" : name);
        // Probed before the stale files are changed below, so the cache holds an answer for their
        // earlier state.
        if (kind == Kind::stored || kind == Kind::stale) {
            ASSERT_TRUE(await(cache->probeOutcome(path)));
        }
        if (kind == Kind::stale) std::ofstream(path, std::ios::app) << " changed";
        names.push_back(name);
        // Stamped after the change, so a stale file carries its new stamp and a missing one
        // carries none.
        byPath.push_back({path.string(), fileStamp(path)});
    }
    std::vector<ProbeCache::StampedName> byName;
    for (std::size_t i = 0; i < names.size(); ++i) byName.push_back({names[i], byPath[i].stamp});

    // Joining an empty name gives the folder a trailing separator, so that folder and name
    // together form the same path as in the other list.
    const auto glances = await(cache->probeGlances((folder / "").string(), byName));
    const auto outcomes = await(cache->probeOutcomes(byPath));
    ASSERT_EQ(glances.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Kind kind = kinds[i % kinds.size()];
        ASSERT_EQ(glances[i].has_value(), kind != Kind::missing) << names[i];
        ASSERT_EQ(outcomes[i] != nullptr, kind != Kind::missing) << names[i];
        if (kind == Kind::missing) continue;
        EXPECT_EQ(*glances[i], (ProbeCache::Glance{outcomes[i]->verdict.kind, mediaSummaryLine(outcomes[i]->info)}))
            << names[i];
        EXPECT_EQ(glances[i]->kind, kind == Kind::garbage ? Verdict::Kind::unreadable : Verdict::Kind::direct)
            << names[i];
        // A stale file was probed once in the setup and once for the glances; the outcomes asked
        // afterwards add no run for any kind.
        EXPECT_EQ(log->runsOf(byPath[i].path), kind == Kind::stale ? 2 : 1)
            << names[i] << ": a stored answer with the same stamp is not probed again";
    }
}

TEST_F(ProbeCacheTest, SavingDropsVanishedFilesButKeepsThoseOfVanishedFolders) {
    fs::path kept = makeFile("kept.mp4", "kept");
    fs::path deleted = makeFile("deleted.mp4", "deleted");
    fs::path onDrive = makeFile("drive/movie.mp4", "on drive");
    auto cache = makeCache(store);
    // The answers are ignored; the questions only fill the store.
    for (const auto& file : {kept, deleted, onDrive}) verdictText(*cache, file);
    fs::remove(deleted);
    // Removes the folder along with the file. A missing file in an existing folder counts as
    // deleted, while a missing folder may come back, as that of an unplugged drive does, so its
    // entry stays.
    fs::remove_all(folder / "drive");
    await(cache->saveProbeCache());

    auto entries = await(cache->storedEntries());
    // The save also drops the deleted file from the entries in memory, not just from what it
    // writes.
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries.contains(kept.string()));
    EXPECT_TRUE(entries.contains(onDrive.string()));
    EXPECT_EQ(nlohmann::json::parse(readText(store))["entries"].size(), 2u);
}

TEST_F(ProbeCacheTest, WritesTheStoreOnceForABurstOfChanges) {
    auto cache = makeCache(store);
    // Taken before the first change, so the time measured until the write includes the three
    // probes.
    auto started = std::chrono::steady_clock::now();
    for (int index = 0; index < 3; ++index) verdictText(*cache, makeFile(std::to_string(index) + ".mp4", "x"));

    // Each write replaces the file, so each shows as a new inode.
    std::set<ino_t> writes;
    std::chrono::steady_clock::duration firstSeen{};
    // Keeps watching well past the first write, since a second one would show only later.
    while (std::chrono::steady_clock::now() - started < 4500ms) {
        struct stat status {};
        // The insertion succeeds only for an inode not seen before, so the time is noted when a
        // write appears and not at every poll.
        if (::stat(store.c_str(), &status) == 0 && writes.insert(status.st_ino).second)
            firstSeen = std::chrono::steady_clock::now() - started;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(writes.size(), 1u);
    // The lower bound shows that the write was held back to gather the burst, and did not follow
    // the first change at once.
    EXPECT_GE(firstSeen, 1900ms);
    EXPECT_EQ(nlohmann::json::parse(readText(store))["entries"].size(), 3u);
}

TEST(FileStamp, ReadsBackExactlyThroughTheStoreForm) {
    test_support::TemporaryFolder folder;
    const fs::path file = folder.write("a.mp4", "12345");
    // Leaves the access time alone and sets the modification date down to the nanosecond, so the
    // fraction must survive into the stamp.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    auto stamp = fileStamp(file);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->size, 5);
    // The stamp counts seconds from 978307200 in Unix time, which gives about 721692800.123 here.
    // Doubles of that size lie roughly 1.2e-7 apart, so the tolerance allows for rounding only.
    EXPECT_NEAR(stamp->modified, 1700000000.123456789 - 978307200.0, 1e-6);
    double reread = nlohmann::json::parse(nlohmann::json(stamp->modified).dump()).get<double>();
    // Exact equality on purpose: a store that rounded the number would make an unchanged file look
    // changed.
    EXPECT_EQ(reread, stamp->modified);
}

// A listing stamps its videos from the date it keeps; a stamp that differs in
// the last bit from the one stored would probe every video again.
TEST(FileStamp, FromAKeptDateEqualsTheStatusOne) {
    // Covers both sides of zero. The nanoseconds always count forward, so -1 with 999999999 is one
    // nanosecond before the Unix epoch, where a conversion that subtracts the fraction would go
    // wrong.
    const struct timespec dates[] = {{1700000000, 123456789}, {0, 0}, {-1, 999999999}, {-86401, 1}, {978307200, 1},
                                     {4102444800, 999999999}};
    for (const auto& date : dates) {
        struct stat status {};
        // Fills the status by hand, so dates that a file system might not accept can be tested;
        // the mode marks it as a regular file.
        status.st_mode = S_IFREG | 0644;
        status.st_size = 42;
        status.st_mtim = date;
        const auto kept =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(date.tv_sec) + std::chrono::nanoseconds(date.tv_nsec)));
        // Both ways of making a stamp must round alike, since the comparison with a stored stamp
        // is exact.
        EXPECT_EQ(fileStamp(42, kept), fileStamp(status)) << date.tv_sec << "." << date.tv_nsec;
    }
}

}  // namespace
}  // namespace velmora
