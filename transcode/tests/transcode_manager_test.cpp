/*
 * Exercises the manager that maps sources to transcode sessions, keeps a registry of ids on disk
 * and sweeps the segment cache. Sessions are fakes that record stops, failures and idle checks,
 * and probing is replaced by a counted coroutine, so no ffmpeg is needed. A source and its plan
 * give an id; the id names the cache folder and the registry entry, from which a later manager can
 * make the session again. Managers of one test share root, registry file and probe cache, which is
 * how a restart is played. The last test pins down how ids are formed.
 */
#include "transcode/transcode_manager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "base/stored_file.h"
#include "base/support_folders.h"
#include "testing/files.h"
#include "testing/run_awaitable.h"
#include "testing/temporary_folder.h"
#include "transcode/session_id.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using test_support::runAwaitable;

// Stands in for an ffmpeg session: records what the manager asks of it.
class ManagerFakeSession final : public ManagedTranscodeSession {
public:
    // The name inside the parentheses is the parameter, which hides the member of the same name.
    explicit ManagerFakeSession(TranscodeSessionSetup setup) : setup(std::move(setup)) {}

    const TranscodeSessionSetup setup;
    // Tests overwrite this to age a session. The manager sees it through lastAccess() and
    // sessionSnapshot(), so both must report the same value.
    std::atomic<Clock::time_point> used{Clock::now()};
    std::atomic<int> stops{0};
    // This list and the next are appended to under mutex_. Tests read them without the lock, which
    // works because run() has finished the manager's operation by then.
    std::vector<std::string> failures;
    std::vector<double> idleChecks;

    const std::string& id() const override { return setup.id; }
    std::int64_t subtitleCount() const override { return 0; }
    // Playlists and segments are fixed stubs, as no test here asks a session for media.
    asio::awaitable<std::string> sessionMasterPlaylist(std::string) override { co_return "#EXTM3U\n"; }
    std::string sessionMediaPlaylist(Stream) const override { return "#EXTM3U\n"; }
    std::string subtitlePlaylist(std::int64_t) const override { return "#EXTM3U\n"; }
    asio::awaitable<fs::path> sessionInitSegmentURL(Stream) override { co_return fs::path(); }
    asio::awaitable<fs::path> sessionSegmentURL(Stream, std::int64_t) override { co_return fs::path(); }
    asio::awaitable<std::string> sessionSubtitleSegment(std::int64_t, std::int64_t) override { co_return ""; }

    asio::awaitable<Clock::time_point> lastAccess() override { co_return used.load(); }
    asio::awaitable<TranscodeSnapshot> sessionSnapshot() override {
        TranscodeSnapshot snapshot;
        snapshot.id = setup.id;
        snapshot.source = setup.source;
        snapshot.plan = setup.plan;
        snapshot.lastAccess = used.load();
        co_return snapshot;
    }
    asio::awaitable<void> stopRun() override {
        // A count rather than a flag, so that a second stop of the same session can be told from
        // the first.
        ++stops;
        co_return;
    }
    asio::awaitable<void> failWaiters(Failure failure) override {
        // The lock is held without any co_await after it, so the coroutine cannot be suspended
        // while owning the mutex.
        std::lock_guard lock(mutex_);
        failures.push_back(failure.sentence());
        co_return;
    }
    asio::awaitable<void> idleStopAndTrim(double idleSeconds) override {
        std::lock_guard lock(mutex_);
        idleChecks.push_back(idleSeconds);
        co_return;
    }
    const TranscodePlan& plan() const override { return setup.plan; }
    asio::awaitable<void> prewarmSession() override { co_return; }

private:
    std::mutex mutex_;
};

// Describes a clip with video but no audio. The same values go into direct requests and probe
// results, so both lead to the same plan and therefore the same id.
MediaInfo clipInfo() {
    MediaInfo info;
    info.formatName = "matroska,webm";
    info.duration = 30;
    info.video = MediaInfo::Video{};
    info.video->codec = "h264";
    info.video->profile = "High 4:4:4 Predictive";
    info.video->width = 1280;
    info.video->height = 720;
    info.video->fps = 25;
    return info;
}

// The two encoder names appear again, joined as libx264+libx265, in the ids which the tests
// compute themselves.
const FFmpegTools fakeTools{"/usr/bin/ffmpeg", "/usr/bin/ffprobe", "5.1", {"libx264", "libx265"}};

// Tests vary just the settings, such as quality or cache limit; tools and hardware stay equal, so
// a changed id cannot come from those.
TranscodeEnvironment readyEnvironment(TranscodeSettings settings = {}) {
    return {fakeTools, settings, HardwareSupport{.hevcEncoder = true, .h264Encoder = true, .hardwareDecoders = {}}};
}

// The pointer is taken by value, so the coroutine frame holds its own share of the counter for as
// long as it exists.
asio::awaitable<ProbeOutcome> countedProbe(std::shared_ptr<std::atomic<int>> count) {
    ++*count;
    co_return ProbeOutcome{clipInfo(), Verdict::transcode("High 4:4:4"), std::nullopt};
}

// Sets access and modification time alike, and for a symbolic link those of the link itself. A
// failed ASSERT_EQ leaves only this helper; the calling test goes on.
void setModified(const fs::path& path, std::int64_t seconds, long nanoseconds = 0) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class TranscodeManagerTest : public ::testing::Test {
protected:
    TranscodeManagerTest() { video = folder.write("videos/Clip One.mkv", std::string(5000, 'v')); }

    // A manager as after a start of the program, with tools located.
    std::unique_ptr<TranscodeManager> startManager(TranscodeSettings settings = {}) {
        // A second call builds another manager on the same root, registry file and probe cache.
        // Live sessions of the earlier one are unknown to it, so it has to go through the
        // registry.
        auto manager = std::make_unique<TranscodeManager>(
            io.get_executor(),
            TranscodeManagerSetup{root,
                                  registryFile,
                                  std::make_shared<SoftwareEncoder>(),
                                  [this](asio::any_io_executor, TranscodeSessionSetup setup) {
                                      // The fake is stored in made as well, so tests can still
                                      // inspect it after the manager has dropped the session. The
                                      // index in made is the order of creation.
                                      auto session = std::make_shared<ManagerFakeSession>(std::move(setup));
                                      made.push_back(session);
                                      return std::shared_ptr<ManagedTranscodeSession>(session);
                                  },
                                  {},
                                  {}},
            probes);
        // Without an environment the manager has no tools and refuses sources, so this must finish
        // before the manager is handed out.
        run(manager->setEnvironment(readyEnvironment(settings)));
        return manager;
    }

    template <typename T>
    T run(asio::awaitable<T> operation) {
        return runAwaitable(io, std::move(operation));
    }

    std::shared_ptr<TranscodeSession> sessionFor(TranscodeManager& manager, const fs::path& file) {
        return run(
            manager.transcodeSessionForSource(file.string(), std::make_shared<MediaInfo>(clipInfo()), std::nullopt));
    }

    // Reads the file itself rather than asking the manager, so it shows what a restart would find.
    // A missing or malformed file throws and fails the test.
    std::map<std::string, std::string> storedRegistry() const {
        auto text = test_support::readText(registryFile);
        return nlohmann::json::parse(text).get<std::map<std::string, std::string>>();
    }

    // Later members use earlier ones: the paths come from folder and the probe cache from io and
    // probeCount. Destruction runs in reverse, so io outlives the cache and the recorded sessions.
    asio::io_context io;
    test_support::TemporaryFolder folder;
    fs::path root = folder.path() / "HLS";
    fs::path registryFile = folder.path() / "sessions.json";
    fs::path video;
    std::shared_ptr<std::atomic<int>> probeCount = std::make_shared<std::atomic<int>>(0);
    ProbeCache probes{
        io.get_executor(), std::nullopt,
        ProbeCacheOptions{[count = probeCount](boost::urls::url, FFmpegTools) { return countedProbe(count); }, {}}};
    std::vector<std::shared_ptr<ManagerFakeSession>> made;

    // Runs after the constructors, also for the derived sweep fixture, so the probe cache has its
    // tools before any test body starts.
    void SetUp() override { run(probes.setTools(fakeTools)); }
};

TEST_F(TranscodeManagerTest, WithoutToolsEverySourceIsRefused) {
    // Built by hand instead of through startManager(), so no environment is ever set. The empty
    // session factory is no problem, because the refusal comes before a session is made.
    TranscodeManager manager(io.get_executor(), TranscodeManagerSetup{root, registryFile, nullptr, {}, {}, {}}, probes);
    try {
        sessionFor(manager, video);
        FAIL() << "made a session without ffmpeg";
    } catch (const TranscodeRefusal& refusal) {
        EXPECT_EQ(refusal.sentence(), noFFmpegTranscodeMessage);
    }
    // The refused source must not leave an entry behind either.
    EXPECT_FALSE(fs::exists(registryFile));
}

TEST_F(TranscodeManagerTest, TheSameSourceGivesTheSameSessionAndOneRegistryWrite) {
    auto manager = startManager();
    auto first = sessionFor(*manager, video);
    ASSERT_EQ(made.size(), 1u);
    // Ids are 10 bytes of a hash written as hex digits, hence 20 characters.
    EXPECT_EQ(first->id().size(), 20u);
    EXPECT_EQ(made[0]->setup.directory, root / first->id());
    EXPECT_TRUE(fs::is_directory(root / first->id()));
    // The title is the file name without its extension.
    EXPECT_EQ(made[0]->setup.plan.title, "Clip One");
    EXPECT_EQ(made[0]->setup.tools, fakeTools);
    EXPECT_EQ(storedRegistry(), (std::map<std::string, std::string>{{first->id(), video.string()}}));

    // With the file deleted, any further write would make it appear again, which is how the last
    // check notices one.
    fs::remove(registryFile);
    auto second = sessionFor(*manager, video);
    EXPECT_EQ(second, first);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_FALSE(fs::exists(registryFile)) << "an unchanged registry is written again";
}

TEST_F(TranscodeManagerTest, ANewQualityOrATouchedFileGivesANewSession) {
    auto manager = startManager();
    auto balanced = sessionFor(*manager, video);

    // The file stays the same, but the quality changes the plan, and the plan's fingerprint is
    // part of the id.
    run(manager->setEnvironment(readyEnvironment({.quality = TranscodeSettings::Quality::high})));
    auto high = sessionFor(*manager, video);
    EXPECT_NE(high->id(), balanced->id());
    EXPECT_EQ(run(manager->transcodeSnapshots()).size(), 2u) << "the old session stays live until swept";

    // Only the date changes here, and the date is part of the id too. The registry then holds
    // three entries for one path: balanced, high and touched.
    setModified(video, 1700000000, 250000000);
    auto touched = sessionFor(*manager, video);
    EXPECT_NE(touched->id(), high->id());
    EXPECT_EQ(storedRegistry().size(), 3u);
}

TEST_F(TranscodeManagerTest, SessionsComeBackByIDFromTheRegistry) {
    std::string id;
    {
        // The block ends the first manager and its live sessions. What the next one can build on
        // is the registry file and the shared probe cache.
        auto manager = startManager();
        id = sessionFor(*manager, video)->id();
    }
    auto restarted = startManager();
    auto revived = run(restarted->transcodeSessionForID(id));
    ASSERT_TRUE(revived);
    EXPECT_EQ(revived->id(), id);
    // One probe in all, counted over both managers.
    EXPECT_EQ(probeCount->load(), 1);
    EXPECT_EQ(run(restarted->transcodeSessionForID(id)), revived) << "a live session is not made again";
    EXPECT_EQ(made.size(), 2u);

    // An unknown id gives null, not an exception.
    EXPECT_EQ(run(restarted->transcodeSessionForID("00000000000000000000")), nullptr);
}

TEST_F(TranscodeManagerTest, AChangedOrMissingSourceGivesNoSession) {
    std::string id;
    {
        auto manager = startManager();
        id = sessionFor(*manager, video)->id();
    }
    // The new date makes the manager compute another id than the one asked for. Handing out that
    // session would answer an old id with different content, so the caller gets null.
    setModified(video, 1600000000);
    auto restarted = startManager();
    EXPECT_EQ(run(restarted->transcodeSessionForID(id)), nullptr);
    // The session for the touched file is made and kept under its own id.
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(made[1]->id(), id);
    EXPECT_EQ(storedRegistry().count(made[1]->id()), 1u);

    const int probesBefore = probeCount->load();
    // The id is still in the registry, but its file is gone. The manager must notice this before
    // probing, so the count stays as it was.
    fs::remove(video);
    auto again = startManager();
    EXPECT_EQ(run(again->transcodeSessionForID(id)), nullptr);
    EXPECT_EQ(probeCount->load(), probesBefore) << "a vanished file is probed";
}

TEST_F(TranscodeManagerTest, ALinkInTheRegistryIsProbedAndMadeAgain) {
    const std::string link = "https://example.com/shows/Pilot.mkv";
    const TranscodePlan plan =
        makeTranscodePlan("Pilot", clipInfo(), TranscodeSettings::Quality::balanced, true, readyEnvironment().hardware);
    // The id has to equal the one the manager computes after probing, so it is built from the same
    // clip info, quality, hardware and encoder names. A plan with another fingerprint would give
    // another id, and the lookup would return null.
    const std::string id = transcodeSessionID(link, plan, "libx264+libx265");
    test_support::writeText(registryFile, nlohmann::json({{id, link}}).dump());
    auto manager = startManager();
    auto revived = run(manager->transcodeSessionForID(id));
    ASSERT_TRUE(revived);
    EXPECT_EQ(revived->id(), id);
    EXPECT_EQ(made[0]->setup.source, link);
    // For a link the title comes from the last part of its path, again without the extension.
    EXPECT_EQ(made[0]->setup.plan.title, "Pilot");
    EXPECT_EQ(probeCount->load(), 1);
}

TEST_F(TranscodeManagerTest, RegistryValuesThatAreNoURLGiveNoSession) {
    test_support::writeText(registryFile,
                            R"({"aaaaaaaaaaaaaaaaaaaa":"not a url","bbbbbbbbbbbbbbbbbbbb":"relative/path.mkv"})");
    auto manager = startManager();
    EXPECT_EQ(run(manager->transcodeSessionForID("aaaaaaaaaaaaaaaaaaaa")), nullptr);
    EXPECT_EQ(run(manager->transcodeSessionForID("bbbbbbbbbbbbbbbbbbbb")), nullptr);
    // Neither value is an absolute path or a full URL, so both are turned down before any probe
    // starts.
    EXPECT_EQ(probeCount->load(), 0);
}

TEST_F(TranscodeManagerTest, SnapshotsComeMostRecentlyUsedFirst) {
    auto manager = startManager();
    const auto other = folder.write("videos/Other.mkv", "o");
    const auto third = folder.write("videos/Third.mkv", "t");
    sessionFor(*manager, video);
    sessionFor(*manager, other);
    sessionFor(*manager, third);
    const auto now = Clock::now();
    // The ages deliberately differ from the order of creation. The expected order 1, 2, 0 is
    // neither 0, 1, 2 nor its reverse, so a list sorted by creation would fail.
    made[0]->used = now - std::chrono::seconds(50);
    made[1]->used = now;
    made[2]->used = now - std::chrono::seconds(10);
    auto snapshots = run(manager->transcodeSnapshots());
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_EQ(snapshots[0].id, made[1]->id());
    EXPECT_EQ(snapshots[1].id, made[2]->id());
    EXPECT_EQ(snapshots[2].id, made[0]->id());
}

TEST_F(TranscodeManagerTest, StoppingEndsTheRunAndFailsWaitersButKeepsTheSession) {
    auto manager = startManager();
    const auto other = folder.write("videos/Other.mkv", "o");
    sessionFor(*manager, video);
    sessionFor(*manager, other);

    run(manager->stopTranscode(made[0]->id()));
    EXPECT_EQ(made[0]->stops.load(), 1);
    // Waiting requests are failed with a reason, so they do not hang until a timeout once the run
    // has ended.
    EXPECT_EQ(made[0]->failures, std::vector<std::string>{"ffmpeg stopped: stopped"});
    EXPECT_EQ(made[1]->stops.load(), 0);
    // Stopping an unknown id does nothing and does not throw.
    run(manager->stopTranscode("ffffffffffffffffffff"));
    EXPECT_EQ(run(manager->transcodeSnapshots()).size(), 2u);

    run(manager->stopAllTranscodes());
    // The session stopped before is still live and is stopped once more, so its count goes to 2
    // while the other one reaches 1.
    EXPECT_EQ(made[0]->stops.load(), 2);
    EXPECT_EQ(made[1]->stops.load(), 1);
    EXPECT_EQ(run(manager->transcodeSessionForID(made[0]->id())), made[0]);
}

TEST_F(TranscodeManagerTest, ClearingDeletesTheCacheAndForgetsSessionsButNotTheRegistry) {
    auto manager = startManager();
    auto session = sessionFor(*manager, video);
    // The cache gets a segment, a hidden file and a link to a folder outside. All three must go,
    // but the link has to be removed as a link, with its target left alone.
    folder.write("HLS/" + session->id() + "/v_0.m4s", std::string(4000, 's'));
    folder.write("HLS/.hidden", "h");
    const auto outside = folder.write("outside/keep.bin", "k");
    fs::create_directory_symlink(outside.parent_path(), root / "link");

    run(manager->clearSegmentCache());
    EXPECT_EQ(made[0]->stops.load(), 1);
    EXPECT_TRUE(fs::is_empty(root));
    EXPECT_TRUE(fs::exists(outside)) << "clearing followed a link out of the cache";
    EXPECT_TRUE(run(manager->transcodeSnapshots()).empty());

    // The registry survived, so the id leads to a session again. The old one is still held by this
    // test, so its address cannot be reused and the comparison below is meaningful.
    auto revived = run(manager->transcodeSessionForID(session->id()));
    ASSERT_TRUE(revived);
    EXPECT_NE(revived, session);
    EXPECT_EQ(probeCount->load(), 1);
}

TEST_F(TranscodeManagerTest, SavingDropsEntriesOfDeletedFilesOnly) {
    const auto gone = folder.write("videos/Gone.mkv", "g");
    // Each inner pair starts with a string, so the JSON library builds an object from the braces
    // and not an array.
    test_support::writeText(registryFile, nlohmann::json({{"aaaaaaaaaaaaaaaaaaaa", gone.string()},
                                                          {"bbbbbbbbbbbbbbbbbbbb", "https://example.com/a/b.m3u8"},
                                                          {"cccccccccccccccccccc", video.string()}})
                                              .dump());
    auto manager = startManager();
    // The file exists when the manager starts and vanishes before the save, so it is saving that
    // has to check for it. A link has no local file to look for and is kept.
    fs::remove(gone);
    run(manager->saveTranscodeRegistry());
    const std::map<std::string, std::string> expected{{"bbbbbbbbbbbbbbbbbbbb", "https://example.com/a/b.m3u8"},
                                                      {"cccccccccccccccccccc", video.string()}};
    EXPECT_EQ(storedRegistry(), expected);
    EXPECT_EQ(run(manager->registry()), expected);
    // JSON also allows a slash to be written with a backslash, which parsing would hide. The raw
    // text is searched to make sure that links are stored plainly.
    EXPECT_NE(test_support::readText(registryFile).find("\"https://example.com/a/b.m3u8\""), std::string::npos);
}

TEST_F(TranscodeManagerTest, ABadRegistryIsKeptAsideAndGoodEntriesStay) {
    struct Case {
        const char* name;
        std::string text;
        // The entries that must still be readable from the damaged text.
        std::map<std::string, std::string> known;
    };
    // Text that is no JSON object gives an empty registry. In the third case only the value that
    // is a number is lost. The entry /x.mkv stays although no test creates that file, since
    // reading does not check for files.
    const std::vector<Case> cases{
        {"not JSON", "{\"a", {}},
        {"an array", "[\"a\"]", {}},
        {"one value no text", R"({"aaaaaaaaaaaaaaaaaaaa":"/x.mkv","b":3})", {{"aaaaaaaaaaaaaaaaaaaa", "/x.mkv"}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // All cases use the same registry path, so copies from the case before must go, or the
        // check below could find the wrong one.
        test_support::removeUnreadableCopies(registryFile);
        test_support::writeText(registryFile, test.text);
        auto manager = startManager();
        EXPECT_EQ(run(manager->registry()), test.known);
        // The copy must hold the damaged text unchanged, including the parts which could not be
        // read.
        EXPECT_EQ(test_support::newestUnreadableCopyText(registryFile), test.text);
    }
}

// The cache root with three session folders of 64 KiB, used 3000, 2000 and
// 1000 seconds ago, a stray file and a link to a folder outside it.
class TranscodeSweepTest : public TranscodeManagerTest {
protected:
    void fillCache(TranscodeManager& manager) {
        const auto now = Clock::now();
        for (int i = 0; i < 3; ++i) {
            // A separate file per round gives a new id and thus a new session, so made.back()
            // below is the one just made.
            const auto file = folder.write("videos/V" + std::to_string(i) + ".mkv", "v");
            auto session = sessionFor(manager, file);
            folder.write("HLS/" + session->id() + "/v_0.m4s", std::string(65536, 's'));
            // For i = 0, 1 and 2 this gives 3000, 2000 and 1000 seconds, so made[0] is the oldest.
            made.back()->used = now - std::chrono::seconds(1000 * (3 - i));
        }
        folder.write("HLS/stray.tmp", std::string(65536, 'x'));
        // The stray file has no session, so its own date gives its age. With 2500 s it falls
        // between the first session (3000) and the second (2000).
        setModified(root / "stray.tmp", Clock::to_time_t(now) - 2500);
        outside = folder.write("outside/keep.bin", std::string(65536, 'k'));
        fs::create_directory_symlink(outside.parent_path(), root / "link");
    }

    // Lists only the top level. The link appears under its own name and is not entered.
    std::set<std::string> cacheNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(root)) names.insert(entry.path().filename().string());
        return names;
    }

    // Set by fillCache(); empty before that call.
    fs::path outside;
};

TEST_F(TranscodeSweepTest, WithinTheLimitOnlyIdleRunsStop) {
    auto manager = startManager();
    fillCache(*manager);
    const auto before = cacheNames();
    run(manager->sweepTranscodes());
    EXPECT_EQ(cacheNames(), before);
    for (const auto& session : made) {
        // One sweep asks every session exactly once, with a limit of 300 seconds. The fake only
        // notes the request, so the stop count shows stops ordered by the manager itself, of which
        // there must be none.
        EXPECT_EQ(session->idleChecks, std::vector<double>{300.0});
        EXPECT_EQ(session->stops.load(), 0);
    }
}

TEST_F(TranscodeSweepTest, OverTheLimitTheOldestGoFirstUntilTheCacheFits) {
    auto manager = startManager();
    fillCache(*manager);
    // Room for everything but the oldest session folder and the stray file.
    const std::int64_t oldest = directorySize(root / made[0]->id());
    std::int64_t stray = 0;
    {
        struct stat status {};
        ::lstat((root / "stray.tmp").c_str(), &status);
        // st_blocks counts units of 512 bytes, so this is the space taken on disk, which can
        // differ from the file's length of 65536.
        stray = static_cast<std::int64_t>(status.st_blocks) * 512;
    }
    // The limit is the whole cache minus the two oldest items. Once both are gone the cache just
    // fits, so a sweep that demands less than the limit would wrongly delete made[1] as well. The
    // sizes are taken before the sweep changes anything.
    run(manager->setEnvironment(readyEnvironment({.maxCacheBytes = directorySize(root) - oldest - stray})));
    run(manager->sweepTranscodes());

    EXPECT_EQ(cacheNames(), (std::set<std::string>{made[1]->id(), made[2]->id(), "link"}));
    // A swept session is stopped and its waiters are failed, just as with an explicit stop, before
    // it drops out of the snapshots.
    EXPECT_EQ(made[0]->stops.load(), 1);
    EXPECT_EQ(made[0]->failures, std::vector<std::string>{"ffmpeg stopped: stopped"});
    EXPECT_EQ(made[1]->stops.load(), 0);
    EXPECT_EQ(run(manager->transcodeSnapshots()).size(), 2u);
    EXPECT_EQ(storedRegistry().size(), 3u) << "the sweep changed the registry";
}

TEST_F(TranscodeSweepTest, ALimitOfZeroSparesOnlySessionsInUse) {
    auto manager = startManager();
    fillCache(*manager);
    // Used 30 s ago, the oldest session becomes the most recent. That still counts as in use,
    // while 2000 and 1000 s do not, so it stays although nothing fits into a limit of zero.
    made[0]->used = Clock::now() - std::chrono::seconds(30);
    run(manager->setEnvironment(readyEnvironment({.maxCacheBytes = 0})));
    run(manager->sweepTranscodes());

    // The stray file and the link have no session to protect them, so both go.
    EXPECT_EQ(cacheNames(), (std::set<std::string>{made[0]->id()}));
    EXPECT_TRUE(fs::exists(outside)) << "the sweep followed a link out of the cache";
    EXPECT_EQ(made[0]->stops.load(), 0);
    EXPECT_EQ(made[1]->stops.load(), 1);
    EXPECT_EQ(made[2]->stops.load(), 1);
    EXPECT_EQ(storedRegistry().size(), 3u);

    // A swept session is made again from the registry.
    auto revived = run(manager->transcodeSessionForID(made[1]->id()));
    ASSERT_TRUE(revived);
    // Three sessions from fillCache() and the revived one.
    EXPECT_EQ(made.size(), 4u);
}

TEST_F(TranscodeSweepTest, SessionsAllInUseKeepTheCacheOverTheLimit) {
    auto manager = startManager();
    fillCache(*manager);
    // A limit of zero would sweep these two, so they are removed first. What remains is the three
    // session folders, and the count below speaks for them alone.
    fs::remove(root / "stray.tmp");
    fs::remove(root / "link");
    for (auto& session : made) session->used = Clock::now();
    run(manager->setEnvironment(readyEnvironment({.maxCacheBytes = 0})));
    run(manager->sweepTranscodes());
    EXPECT_EQ(cacheNames().size(), 3u);
    for (const auto& session : made) EXPECT_EQ(session->stops.load(), 0);
}

TEST(TranscodeSessionID, HashesPathSizeDateFingerprintAndEncoder) {
    test_support::TemporaryFolder folder;
    TranscodePlan plan =
        makeTranscodePlan("Clip", clipInfo(), TranscodeSettings::Quality::balanced, true,
                          HardwareSupport{.hevcEncoder = true, .h264Encoder = true, .hardwareDecoders = {}});
    const std::string fingerprint = planFingerprint(plan);
    // The name contains the character that separates the parts of the id text. The expected text
    // below has it unescaped.
    const auto file = folder.write("a|b.mkv", std::string(1234, 'x'));
    struct Case {
        const char* name;
        std::int64_t seconds;
        long nanoseconds;
        // The date as it must appear in the id text: at least one decimal, and no trailing zeros
        // after it. The fractions .5 and .25 are exact in binary, so no rounding digits can creep
        // in.
        std::string time;
    };
    for (const auto& test : std::vector<Case>{{"whole second", 1700000000, 0, "1700000000.0"},
                                              {"half second", 1700000000, 500000000, "1700000000.5"},
                                              {"quarter second", 1700000001, 250000000, "1700000001.25"}}) {
        SCOPED_TRACE(test.name);
        // The date has to be set before the text is built, because size and date are read from the
        // file at that moment.
        setModified(file, test.seconds, test.nanoseconds);
        const std::string text = transcodeSessionIDText(file.string(), plan, "libx264+libx265");
        EXPECT_EQ(text, file.string() + "|1234|" + test.time + "|" + fingerprint + "|libx264+libx265");
        // The id is the hash of exactly this text, cut to 10 bytes.
        EXPECT_EQ(transcodeSessionID(file.string(), plan, "libx264+libx265"), sha256Prefix(text, 10));
    }
    // A link has no local size or date, so both are zero; its query remains part of the id. A
    // missing file below is treated the same way and does not throw.
    EXPECT_EQ(transcodeSessionIDText("https://example.com/v.mkv?a=1", plan, "VideoToolbox"),
              "https://example.com/v.mkv?a=1|0|0.0|" + fingerprint + "|VideoToolbox");
    EXPECT_EQ(transcodeSessionIDText((folder.path() / "missing.mkv").string(), plan, "x"),
              (folder.path() / "missing.mkv").string() + "|0|0.0|" + fingerprint + "|x");
    // The second argument counts bytes, not digits: 10 give 20 hex digits and 12 give 24. The
    // shorter result is the beginning of the longer one.
    EXPECT_EQ(sha256Prefix("abc", 10), "ba7816bf8f01cfea4141");
    EXPECT_EQ(sha256Prefix("abc", 12), "ba7816bf8f01cfea414140de");
    const std::string id = transcodeSessionID("https://example.com/v.mkv", plan, "libx264+libx265");
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(id.size(), 20u);
}

}  // namespace
}  // namespace velmora
