// Drives transcode sessions with fake ffmpeg scripts: one copies prepared
// chunks into the run's names, one fails, one writes nothing.

#include "transcode/ffmpeg_session.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "testing/fake_ffmpeg.h"
#include "testing/files.h"
#include "testing/run_awaitable.h"
#include "testing/temporary_folder.h"
#include "transcode/ffmpeg_registry.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::chunkOfSlot;
using test_support::initSegment;
using test_support::readText;
using test_support::writeScript;
using test_support::writeText;
using State = TranscodeSnapshot::State;

// The state letter of a process in /proc ('T' while stopped); ' ' when gone.
char processState(std::int32_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The process name stands in parentheses and may itself contain spaces or ')', so the last ')'
    // marks its end. In "12 (sleep) T 1" the letter is two characters after it. A missing file
    // leaves the line empty, which gives ' '.
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? ' ' : line[close + 2];
}

// Time for the session's idle rules. It moves only when a test adds to it, so a test can stand
// exactly on a threshold without waiting.
struct FakeClock {
    std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(1'800'000'000s);
};

// Gives each test a temporary folder, a plan, a fake ffmpeg and an event loop that turns only
// while the test drives it. A test first adjusts plan, options, source or allowSoftwareDecode,
// then makes the session, since sessionIn() hands those values over at that point. Work started
// with co_spawn goes on only during run(), snapshot(), reaches(), allAnswered() or a direct
// io.run_for().
class FFmpegSessionTest : public ::testing::Test {
protected:
    FFmpegSessionTest() {
        plan.title = "Clip";
        // Slots are 6 seconds long, so 60 seconds make slots 0 to 9.
        plan.duration = 60;
        plan.audio.push_back(TranscodePlan::Audio{});
        // Prepares 100 slots for video and the one audio track, enough for the tests that raise
        // the duration to 600 seconds.
        test_support::writePreparedChunks(prepared(), 100, {"v", "a0"});
    }

    ~FFmpegSessionTest() override {
        // Kills a run that a test left going before the loop goes.
        session.reset();
    }

    fs::path prepared() const { return root.path() / "prepared"; }
    // Must carry the same id as makeSession(), because sessionIn() puts a session's folder at the
    // root under its id.
    fs::path sessionFolder() const { return root.path() / "0123456789abcdef0123"; }

    // A fake ffmpeg: for a subtitle extraction it writes `subtitleText` into
    // each output (or fails when empty); for a run it copies the prepared
    // chunks of every slot from the run's start to `lastSlot`, one every
    // `pause` seconds, reports its speed and then sleeps `hold` seconds.
    fs::path writer(std::int64_t lastSlot, const std::string& pause = "0", int hold = 0,
                    const std::string& subtitleText = "", const std::string& subtitleDelay = "0") {
        // Each call appends "run" or "subtitles" to the log that calls() counts. The start slot
        // comes from the argument after -ss: 48.0 loses its fraction and 48 / 6 gives slot 8;
        // without -ss it is 0. Output numbers count from 0 within the run, so that run writes slot
        // 8 as number 0. Each chunk is copied to a .tmp name and then moved, so a watcher never
        // finds a half-written file under the final name. A subtitle call writes to its last
        // argument.
        std::string script = R"(
log="$(dirname "$0")/calls"
case "$*" in
*webvtt*)
    echo subtitles >> "$log"
    sleep )" + subtitleDelay + R"(
    )" +
                             (subtitleText.empty()
                                  ? std::string("echo 'no subtitle decoder' >&2; exit 1")
                                  : "for out; do :; done; printf '%s' '" + subtitleText + "' > \"$out\"") +
                             R"(
    exit 0;;
esac
echo run >> "$log"
start=0; previous=
for a; do
    case "$a" in r*_v_init.mp4) run="${a%_v_init.mp4}";; esac
    if [ "$previous" = "-ss" ]; then start=$(( ${a%.*} / 6 )); fi
    previous="$a"
done
echo "speed=1.5x"
prepared=")" + prepared().string() +
                             R"("
for stream in v a0; do cp "$prepared/${stream}_init.mp4" "${run}_${stream}_init.mp4"; done
n=0; slot=$start
while [ $slot -le )" + std::to_string(lastSlot) +
                             R"( ]; do
    for stream in v a0; do
        cp "$prepared/${stream}_$slot.m4s" "${run}_${stream}_$n.m4s.tmp"
        mv "${run}_${stream}_$n.m4s.tmp" "${run}_${stream}_$n.m4s"
    done
    n=$((n + 1)); slot=$((slot + 1))
    sleep )" + pause + R"(
done
)" + (hold > 0 ? "exec sleep " + std::to_string(hold) : std::string("exit 0"));
        // writer(), exploding() and silent() write the same path, so the latest call decides what
        // a run started afterwards executes.
        return writeScript(root.path() / "tools" / "ffmpeg", script);
    }

    fs::path exploding() {
        return writeScript(root.path() / "tools" / "ffmpeg", "echo 'fake encoder exploded' >&2\nexit 1");
    }
    // exec puts sleep in the shell's place under the same process number, so a signal to the
    // registered number reaches the sleeper and leaves no child behind.
    fs::path silent() { return writeScript(root.path() / "tools" / "ffmpeg", "exec sleep 30"); }

    int calls(const std::string& kind) const {
        int count = 0;
        // The comparison adds 1 for an equal line and 0 otherwise.
        for (const auto& line : test_support::readLines(root.path() / "tools" / "calls")) count += line == kind;
        return count;
    }

    void makeSession(const fs::path& ffmpeg) { session = sessionIn("0123456789abcdef0123", ffmpeg); }

    // A session of its own folder under the root, with the fixture's plan, clock and options.
    std::shared_ptr<FFmpegTranscodeSession> sessionIn(const std::string& id, const fs::path& ffmpeg) {
        TranscodeSessionSetup setup{
            id, source, plan, root.path() / id, {}, std::make_shared<SoftwareEncoder>(), allowSoftwareDecode};
        setup.tools.ffmpeg = ffmpeg;
        // Short intervals let chunks be collected and subtitles warmed up within a test's few
        // turns of the loop.
        options.watcherInterval = 0.01s;
        options.subtitleWarmUp = 0.05s;
        // Only the time the session reads through this hook is under the test's control. Request
        // time-outs still pass in real time: with waitTimeout at 0.2 s a request gives up although
        // the fake clock stands still.
        options.now = [this] { return clock.now; };
        // Reports no render node, so results don't depend on the graphics hardware of the machine.
        options.renderNode = [] { return std::optional<fs::path>(); };
        options.launcher = &launcher;
        return FFmpegTranscodeSession::make(io.get_executor(), setup, options);
    }

    // Runs the loop until every answer is in, for 30 seconds at most.
    template <typename T>
    bool allAnswered(const std::vector<std::future<T>>& answers) {
        for (int round = 0; round < 600; ++round) {
            if (std::all_of(answers.begin(), answers.end(),
                            [](const auto& answer) { return answer.wait_for(0s) == std::future_status::ready; }))
                return true;
            // A stopped io_context returns from run_for at once, so the stopped state that an
            // earlier drive may have left is cleared first.
            io.restart();
            io.run_for(50ms);
        }
        return false;
    }

    template <typename T>
    T run(asio::awaitable<T> operation) {
        return test_support::runAwaitable(io, std::move(operation));
    }

    // Taking a snapshot drives the loop, so other queued work may move on as well.
    TranscodeSnapshot snapshot() { return run(session->sessionSnapshot()); }

    // Runs the loop until the snapshot's state is `state`, for 20 seconds at most.
    bool reaches(State state) {
        for (int round = 0; round < 400; ++round) {
            if (snapshot().state == state) return true;
            io.restart();
            io.run_for(50ms);
        }
        return false;
    }

    // The message of the Failure that `operation` throws; empty when none.
    template <typename T>
    std::string failureOf(asio::awaitable<T> operation) {
        // Only a Failure becomes text; another exception leaves this function and fails the test.
        // A result is dropped, so "" means that the operation succeeded.
        try {
            run(std::move(operation));
        } catch (const TranscodeSession::Failure& failure) {
            return failure.what();
        }
        return "";
    }

    std::set<std::string> folderNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(sessionFolder())) names.insert(entry.path().filename());
        return names;
    }

    // Registered process numbers that are still alive.
    std::set<std::int32_t> registeredPIDs() const { return parseFFmpegRegistry(readText(ffmpegRegistryPath())); }

    test_support::TemporaryFolder root;
    TranscodePlan plan;
    bool allowSoftwareDecode = true;
    std::string source = "/videos/clip.mkv";
    FakeClock clock;
    // The session keeps this object's address, so it is declared before the session and destroyed
    // after it.
    ChildLauncher launcher;
    FFmpegSessionOptions options;
    asio::io_context io;
    // The loop waits for a run's end from another thread even when nothing is queued.
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning = asio::make_work_guard(io);
    // Declared last and so destroyed first, while the clock, launcher and loop it uses still
    // exist.
    std::shared_ptr<FFmpegTranscodeSession> session;
};

// Follows one run from the first request to a clean exit. The script makes all ten slots, so each
// slot ends up with a file of its own and none has to stand in for another.
TEST_F(FFmpegSessionTest, ServesSlotsOfARunAndAliasesNothingAtACleanEnd) {
    makeSession(writer(9));
    const auto master = run(session->sessionMasterPlaylist("/hls/0123456789abcdef0123/"));
    // The chunks name no codec, so the plan's H.264 gives the fallback.
    EXPECT_NE(master.find("CODECS=\"avc1"), std::string::npos) << master;

    const auto first = run(session->sessionSegmentURL(Stream::video(), 0));
    EXPECT_EQ(first, sessionFolder() / "v_0.m4s");
    EXPECT_EQ(readText(first), chunkOfSlot(0, "v0"));
    EXPECT_EQ(run(session->sessionInitSegmentURL(Stream::audio(0))), sessionFolder() / "a0_init.mp4");

    ASSERT_TRUE(reaches(State::finished));
    const auto names = folderNames();
    for (int slot = 0; slot < 10; ++slot) {
        EXPECT_TRUE(names.contains("v_" + std::to_string(slot) + ".m4s")) << slot;
        EXPECT_TRUE(names.contains("a0_" + std::to_string(slot) + ".m4s")) << slot;
    }
    // The run writes under names of its own, such as r1_v_0.m4s, and the session serves v_0.m4s.
    // After the end nothing may remain under a run's name or as a .tmp file.
    for (const auto& name : names) EXPECT_FALSE(name.starts_with("r") || name.ends_with(".tmp")) << name;
    EXPECT_EQ(readText(run(session->sessionSegmentURL(Stream::audio(0), 9))), chunkOfSlot(9, "a9"));
    const auto done = snapshot();
    EXPECT_EQ(done.readySlots.size(), 10u);
    // A finished session has no slot in progress and no speed, although the script reported 1.5x.
    EXPECT_EQ(done.encodingSlot, std::nullopt);
    EXPECT_EQ(done.speed, std::nullopt);
    EXPECT_EQ(calls("run"), 1);
    EXPECT_TRUE(registeredPIDs().empty());
}

TEST_F(FFmpegSessionTest, ServesTheLastSlotAProducedRunReachedForSlotsItNeverMade) {
    // The script exits cleanly after slot 6, while the plan has slots up to 9.
    makeSession(writer(6));
    EXPECT_EQ(run(session->sessionSegmentURL(Stream::video(), 2)), sessionFolder() / "v_2.m4s");
    // The substitute is used only once the run has ended; before that, slot 9 could still be on
    // its way.
    ASSERT_TRUE(reaches(State::finished));
    // Slots 7 to 9 stand for slot 6, the last the run made.
    EXPECT_EQ(run(session->sessionSegmentURL(Stream::video(), 9)), sessionFolder() / "v_6.m4s");
    EXPECT_EQ(run(session->sessionSegmentURL(Stream::audio(0), 8)), sessionFolder() / "a0_6.m4s");
}

TEST_F(FFmpegSessionTest, RefusesWhatThePlanDoesNotHaveWithoutTouchingTheSession) {
    makeSession(silent());
    const auto before = snapshot();
    struct Case {
        const char* what;
        Stream stream;
        std::int64_t slot;
    };
    // With ten slots, 10 is the first number past the end. The plan has one audio track and no
    // subtitles, so audio 1, audio 5 and subtitle 0 don't exist either.
    for (const Case& refused : {Case{"slot count", Stream::video(), 10}, Case{"negative", Stream::video(), -1},
                                Case{"audio 5", Stream::audio(5), 0}}) {
        // Moves time on, so a refused request that recorded its moment of access would record a
        // later one than the session had before.
        clock.now += 10s;
        EXPECT_EQ(failureOf(session->sessionSegmentURL(refused.stream, refused.slot)), "No such segment.")
            << refused.what;
    }
    EXPECT_EQ(failureOf(session->sessionInitSegmentURL(Stream::audio(1))), "No such segment.");
    EXPECT_EQ(failureOf(session->sessionSubtitleSegment(0, 0)), "No such segment.");
    // The equal snapshot also shows that no refused request started a run.
    EXPECT_EQ(snapshot(), before);
}

TEST_F(FFmpegSessionTest, AFailingRunFailsItsWaitersAtOnceWithFFmpegsWords) {
    makeSession(exploding());
    // The waiter gets the last words from the error stream with "ffmpeg stopped: " in front; the
    // snapshot holds them without that prefix.
    EXPECT_EQ(failureOf(session->sessionSegmentURL(Stream::video(), 3)), "ffmpeg stopped: fake encoder exploded");
    const auto failed = snapshot();
    EXPECT_EQ(failed.state, State::failed);
    EXPECT_EQ(failed.failure, "fake encoder exploded");
    // The plan decodes in software from the start, so there is no fallback to note.
    EXPECT_TRUE(failed.diagnostics.empty());
    // The stored failure answers at once, until a new run starts.
    EXPECT_EQ(failureOf(session->sessionInitSegmentURL(Stream::video())), "ffmpeg stopped: fake encoder exploded");
    EXPECT_TRUE(registeredPIDs().empty());
}

TEST_F(FFmpegSessionTest, AHardwareRunThatFailsBeforeProducingAnythingIsRetriedInSoftware) {
    plan.video.hardwareDecode = true;
    makeSession(exploding());
    // Both attempts run the same failing script: the hardware failure becomes a diagnostic and
    // starts the software run, whose failure reaches the waiter.
    EXPECT_EQ(failureOf(session->sessionSegmentURL(Stream::video(), 3)), "ffmpeg stopped: fake encoder exploded");
    const auto failed = snapshot();
    EXPECT_FALSE(failed.hardwareDecode);
    EXPECT_EQ(failed.diagnostics,
              std::vector<std::string>{"Hardware decoding failed (fake encoder exploded); decoding in software."});

    // Without permission to decode in software the first failure is final, so the hardware setting
    // stays and no note is made. The flag is read when a session is made, hence the second
    // makeSession().
    allowSoftwareDecode = false;
    makeSession(exploding());
    EXPECT_EQ(failureOf(session->sessionSegmentURL(Stream::video(), 3)), "ffmpeg stopped: fake encoder exploded");
    EXPECT_TRUE(snapshot().hardwareDecode);
    EXPECT_TRUE(snapshot().diagnostics.empty());
}

TEST_F(FFmpegSessionTest, AnFFmpegThatCannotStartFailsTheSession) {
    makeSession(root.path() / "missing" / "ffmpeg");
    // A failed start takes the same path as a failed run: the system's error text reaches the
    // waiter and the state becomes failed.
    EXPECT_EQ(failureOf(session->sessionSegmentURL(Stream::video(), 0)),
              "ffmpeg stopped: couldn't start ffmpeg: No such file or directory");
    EXPECT_EQ(snapshot().state, State::failed);
}

TEST_F(FFmpegSessionTest, ARunThatWritesNothingTimesTheRequestOut) {
    // Must be set before makeSession(), which passes the options on.
    options.waitTimeout = 0.2s;
    makeSession(silent());
    EXPECT_EQ(failureOf(session->sessionSegmentURL(Stream::video(), 0)),
              "The transcode didn't produce this segment in time.");
    const auto waiting = snapshot();
    // Only the request gave up. The run is still there, working on slot 0, until stopRun() ends it
    // and takes its number out of the registry.
    EXPECT_EQ(waiting.state, State::encoding);
    EXPECT_EQ(waiting.encodingSlot, 0);
    // The run starts on the launcher's thread, which a loaded machine may hold up.
    for (int round = 0; round < 100 && registeredPIDs().empty(); ++round) {
        io.restart();
        io.run_for(50ms);
    }
    EXPECT_EQ(registeredPIDs().size(), 1u);
    run(session->stopRun());
    EXPECT_EQ(snapshot().state, State::idle);
    EXPECT_TRUE(registeredPIDs().empty());
}

TEST_F(FFmpegSessionTest, StoppingTheSessionFailsItsWaitersWithStopped) {
    makeSession(silent());
    // The future lets the request stay open while the test goes on; nothing of it happens until
    // the loop is driven.
    auto waiting = asio::co_spawn(io, session->sessionSegmentURL(Stream::video(), 4), asio::use_future);
    io.restart();
    // Gives the request time to start its run and begin waiting.
    io.run_for(200ms);
    run(session->stopRun());
    // The text the waiter receives is the one passed here, so stopRun() must leave waiters
    // unanswered and the caller has to fail them afterwards.
    run(session->failWaiters(TranscodeSession::Failure::ffmpeg("stopped")));
    io.restart();
    io.run_for(100ms);
    ASSERT_EQ(waiting.wait_for(0s), std::future_status::ready);
    try {
        // get() rethrows what the coroutine threw; the next line is reached only if the request
        // succeeded.
        waiting.get();
        ADD_FAILURE() << "no failure";
    } catch (const TranscodeSession::Failure& failure) {
        EXPECT_STREQ(failure.what(), "ffmpeg stopped: stopped");
    }
}

TEST_F(FFmpegSessionTest, TakesOverAFolderLeftByAnEarlierSession) {
    // Finished chunks and extracted subtitles are kept. Files under a run's name and .tmp files
    // belong to a run that is gone and are deleted, so neither slot 3 nor slot 4 counts as ready.
    for (const char* name : {"v_0.m4s", "v_1.m4s", "r2_v_3.m4s", "r2_v.m3u8", "v_4.m4s.tmp", "sub0.vtt"})
        writeText(sessionFolder() / name, "x");
    writeText(sessionFolder() / "v_init.mp4", initSegment());
    makeSession(silent());
    // There are no audio files in the folder, so it is the video chunks that decide which slots
    // are ready.
    EXPECT_EQ(snapshot().readySlots, (std::set<std::int64_t>{0, 1}));
    EXPECT_EQ(folderNames(), (std::set<std::string>{"v_0.m4s", "v_1.m4s", "sub0.vtt", "v_init.mp4"}));
    // Slot 0 is there, so prewarming starts nothing.
    run(session->prewarmSession());
    EXPECT_EQ(snapshot().state, State::idle);
    EXPECT_EQ(run(session->sessionSegmentURL(Stream::video(), 1)), sessionFolder() / "v_1.m4s");
}

TEST_F(FFmpegSessionTest, AJumpAheadStartsARunAtTheSlotAndProducesNothingBelowIt) {
    // At 0.3 s a slot, and with a hold of 30 s after the last one, neither run ends by itself
    // during the test. One registered number at the end therefore means that the jump stopped the
    // first run.
    makeSession(writer(20, "0.3", 30));
    run(session->prewarmSession());
    // The first run starts on the launcher's thread; the jump comes once it runs.
    for (int round = 0; round < 100 && calls("run") == 0; ++round) {
        io.restart();
        io.run_for(50ms);
    }
    // Slot 8 begins at 48 seconds, which the script turns back into 8, so its first chunk is
    // already the one asked for.
    EXPECT_EQ(run(session->sessionSegmentURL(Stream::video(), 8)), sessionFolder() / "v_8.m4s");
    const auto moved = snapshot();
    EXPECT_EQ(moved.playhead, 8);
    for (const auto slot : moved.readySlots) EXPECT_GE(slot, 8) << "a slot below 8 was produced";
    EXPECT_EQ(calls("run"), 2);
    // One ffmpeg at a time: the first run's left the registry.
    EXPECT_EQ(registeredPIDs().size(), 1u);
    run(session->stopRun());
    EXPECT_TRUE(registeredPIDs().empty());
}

TEST_F(FFmpegSessionTest, ViewersSeekingAtOnceAreEachServedTheSlotTheyAsked) {
    struct Case {
        std::string name;
        std::string pause;  // between the slots a run writes
        std::vector<std::int64_t> seeks;
    };
    const std::vector<Case> cases = {
        // The last seek comes in low: its run passes most others, pacing must not hold it back for
        // the playhead, and slot 3 lies before its start.
        {"eight viewers spread over the video", "0.02", {3, 70, 12, 95, 40, 58, 25, 9}},
        // The run for slot 60 reaches the end before anyone looks: slot 20 still gets a run of its own.
        {"a run that ends at once", "0", {20, 60}},
    };
    // Makes slots 0 to 99, all of which the prepared chunks cover.
    plan.duration = 600;
    // Short of the product's 100 s, so a request left behind fails the row in reasonable time.
    options.waitTimeout = 60s;
    int rowNumber = 0;
    for (const auto& row : cases) {
        // Each row has its own id and so its own folder; otherwise chunks from the row before
        // would be taken over and answer the seeks without a run.
        session = sessionIn("0123456789abcdef000" + std::to_string(rowNumber++), writer(99, row.pause));
        std::vector<std::future<fs::path>> answers;
        for (const auto slot : row.seeks)
            answers.push_back(asio::co_spawn(io, session->sessionSegmentURL(Stream::video(), slot), asio::use_future));
        ASSERT_TRUE(allAnswered(answers)) << row.name;
        for (std::size_t index = 0; index < answers.size(); ++index) {
            const auto slot = row.seeks[index];
            try {
                // Compares contents and not only the path, since each prepared chunk names its
                // slot: a request for slot 70 must get the text made with "v70". A chunk filed
                // under the wrong slot would show up here.
                EXPECT_EQ(readText(answers[index].get()), chunkOfSlot(slot, "v" + std::to_string(slot)))
                    << row.name << ", slot " << slot;
            } catch (const TranscodeSession::Failure& failure) {
                ADD_FAILURE() << row.name << ", slot " << slot << ": " << failure.what();
            }
        }
        run(session->stopRun());
    }
    EXPECT_TRUE(registeredPIDs().empty());
}

TEST_F(FFmpegSessionTest, ARunReplacedBeforeItStartedIsKilledAsItStarts) {
    // Holds the launcher's thread, so both runs start only after the second replaced the first.
    std::promise<void> release;
    auto held = RunningProcess::make("/bin/true", {});
    // The launcher's thread calls the first callback once the process has started and then blocks
    // in it until release is set. Starts requested in the meantime queue up behind it.
    held->startRunningProcess(
        launcher, [gate = release.get_future().share()](pid_t, std::exception_ptr) { gate.wait(); },
        [](std::int32_t, bool) {});
    const fs::path pids = root.path() / "pids";
    // $$ is the shell's own process number, so the file gets one line for each script that really
    // started.
    makeSession(writeScript(root.path() / "tools" / "ffmpeg", "echo $$ >> '" + pids.string() + "'\nsleep 30"));
    run(session->prewarmSession());
    auto waiting = asio::co_spawn(io, session->sessionSegmentURL(Stream::video(), 50), asio::use_future);
    io.restart();
    io.run_for(100ms);
    // Must come before the loop that waits for a registered number, because nothing can start
    // while the launcher's thread is held.
    release.set_value();
    for (int round = 0; round < 100 && registeredPIDs().empty(); ++round) {
        io.restart();
        io.run_for(50ms);
    }
    io.restart();
    io.run_for(500ms);

    int alive = 0;
    for (const auto& line : test_support::readLines(pids)) {
        const char state = processState(std::stoi(line));
        // 'Z' is a process that has ended but whose status nobody has collected yet, so it counts
        // as gone, like a missing one.
        alive += state != ' ' && state != 'Z';
    }
    EXPECT_EQ(alive, 1) << "the replaced run's ffmpeg was left running";
    run(session->stopRun());
    run(session->failWaiters(TranscodeSession::Failure::ffmpeg("stopped")));
    io.restart();
    io.run_for(100ms);
}

TEST_F(FFmpegSessionTest, ARunBeyondTheCeilingWaitsForAPlaceAndItsRequestIsServedOnceOneFrees) {
    // Both sessions get this ceiling through the shared options, so its single place covers the
    // two of them together.
    options.ceiling = std::make_shared<FFmpegRunCeiling>(1);
    // Written once: rewriting it while a run starts would make the start fail ("Text file busy").
    const auto ffmpeg = writer(9, "0.1");
    makeSession(ffmpeg);
    // Takes the only place. The run writes ten slots 0.1 s apart and then exits, so the place
    // comes free after about a second without anybody stopping it.
    run(session->prewarmSession());
    auto other = sessionIn("fedcba9876543210fedc", ffmpeg);
    auto answer = asio::co_spawn(io, other->sessionSegmentURL(Stream::video(), 2), asio::use_future);
    std::size_t mostAtOnce = 0;
    // Drives the loop for 400 turns of 20 ms, about 8 seconds at most, and samples the registry
    // before each turn, so two runs side by side would raise the maximum to 2.
    for (int round = 0; round < 400 && answer.wait_for(0s) != std::future_status::ready; ++round) {
        mostAtOnce = std::max(mostAtOnce, registeredPIDs().size());
        io.restart();
        io.run_for(20ms);
    }
    ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(readText(answer.get()), chunkOfSlot(2, "v2"));
    EXPECT_EQ(mostAtOnce, 1u);
    // The first run was left to reach its end: it was encoding for its viewer.
    EXPECT_EQ(snapshot().state, State::finished);
    EXPECT_EQ(calls("run"), 2);
    run(other->stopRun());
    // Stopping the second run, or its own end, gives the place back; a count left above zero would
    // block later sessions.
    EXPECT_EQ(options.ceiling->holding(), 0);
}

TEST_F(FFmpegSessionTest, APausedOrIdleRunGivesItsPlaceToAWaitingOne) {
    struct Case {
        std::string name;
        bool paused;  // else idle: no request for longer than the idle span
        std::string otherID;  // a folder per row: a stopped run may still be writing the last one's
    };
    for (const auto& row : {Case{"paused far ahead of its viewer", true, "fedcba9876543210fedc"},
                            Case{"asked nothing for a while", false, "fedcba9876543210fedd"}}) {
        options.ceiling = std::make_shared<FFmpegRunCeiling>(1);
        plan.duration = 600;
        // Chunks left from the first row would be taken over, and with slot 0 ready prewarming
        // starts no run, so there would be no holder to push aside.
        fs::remove_all(sessionFolder());
        // One script for both sessions, written once: rewriting it while a run starts fails that start.
        const auto ffmpeg = row.paused ? writer(99, "0", 30) : writer(9, "0", 30);
        makeSession(ffmpeg);
        run(session->prewarmSession());
        if (row.paused) {
            ASSERT_TRUE(reaches(State::paused)) << row.name;
        } else {
            ASSERT_TRUE(reaches(State::encoding)) << row.name;
            // Moves exactly to the idle threshold, which already counts as idle. The other
            // session's request comes after this step and is therefore fresh.
            clock.now += ffmpegRunIdleAfter;
        }
        auto other = sessionIn(row.otherID, ffmpeg);
        // With one place in all, this answer can arrive only after the first session's run has
        // given way.
        EXPECT_EQ(readText(run(other->sessionSegmentURL(Stream::video(), 4))), chunkOfSlot(4, "v4")) << row.name;
        EXPECT_EQ(snapshot().state, State::idle) << row.name;
        // The place has changed hands: the first session is idle and the second one holds it.
        EXPECT_EQ(options.ceiling->holding(), 1) << row.name;
        run(other->stopRun());
        other.reset();
    }
}

TEST_F(FFmpegSessionTest, ARelayPlaylistIsOnlyEverReadFromItsStart) {
    // A source of this form makes the session start its runs at slot 0 whatever slot is asked for.
    source = "/relay/d1234/master.m3u8";
    makeSession(writer(9, "0.05", 30));
    run(session->prewarmSession());
    // A jump ahead waits for the run from slot 0 instead of seeking.
    EXPECT_EQ(run(session->sessionSegmentURL(Stream::video(), 8)), sessionFolder() / "v_8.m4s");
    EXPECT_EQ(calls("run"), 1);
    // Slots 0 to 8 are all there, so the run was followed from its start and not moved to slot 8.
    EXPECT_EQ(snapshot().readySlots.size(), 9u);
    run(session->stopRun());
    // Without a run, a later slot starts one at 0.
    fs::remove(sessionFolder() / "v_8.m4s");
    // Slots 0 to 7 are still ready, yet the new run begins at 0 again and passes them on its way
    // to 8.
    EXPECT_EQ(run(session->sessionSegmentURL(Stream::video(), 8)), sessionFolder() / "v_8.m4s");
    EXPECT_EQ(calls("run"), 2);
    // Catches a wrong mapping of run numbers to slots: if the session took the run to begin at 8
    // while the script began at 0, v_8.m4s would hold the chunk of slot 0.
    EXPECT_EQ(readText(sessionFolder() / "v_8.m4s"), chunkOfSlot(8, "v8"));
    run(session->stopRun());
}

TEST_F(FFmpegSessionTest, PausesFarAheadOfTheViewerAndGoesOnWhenTheViewerComes) {
    plan.duration = 600;
    // Without a pause between slots the script gets through all 100 quickly, while the viewer is
    // still at slot 0.
    makeSession(writer(99, "0", 30));
    run(session->prewarmSession());
    ASSERT_TRUE(reaches(State::paused));
    // What was written before the pause is still collected.
    io.restart();
    io.run_for(200ms);
    const auto paused = snapshot();
    ASSERT_EQ(paused.state, State::paused);
    const auto pid = *registeredPIDs().begin();
    // Pausing stops the process itself, so the system shows it as stopped and it keeps its number.
    EXPECT_EQ(processState(pid), 'T');
    // The viewer reaches slot 74: 25 ahead of the head at 99 keeps it paused, 24 resumes it.
    const auto head = *paused.encodingSlot - 1;
    // Both requested slots are already on disk, so the requests return at once and only move the
    // playhead. With encodingSlot at 100 the head is 99, which gives slot 74 and then 75.
    run(session->sessionSegmentURL(Stream::video(), head - 25));
    EXPECT_EQ(snapshot().state, State::paused);
    run(session->sessionSegmentURL(Stream::video(), head - 24));
    EXPECT_EQ(snapshot().state, State::encoding);
    EXPECT_NE(processState(pid), 'T');
    run(session->stopRun());
}

TEST_F(FFmpegSessionTest, StopsARunIdleLongerThanTheTimeOut) {
    makeSession(silent());
    run(session->prewarmSession());
    clock.now += 300s;
    // Exactly 300 seconds without a request is not yet longer than the limit, so the run goes on;
    // the extra half second below crosses it.
    run(session->idleStopAndTrim(300));
    EXPECT_EQ(snapshot().state, State::encoding);
    clock.now += 500ms;
    std::vector<std::string> lines;
    {
        // Captures only during the inner block, so the lines belong to this one call, and other
        // categories are left out.
        LogCapture capture([&](const std::string& category, const std::string& message) {
            if (category == "transcode") lines.push_back(message);
        });
        run(session->idleStopAndTrim(300));
    }
    EXPECT_EQ(snapshot().state, State::idle);
    EXPECT_EQ(lines, std::vector<std::string>{"Clip: idle, stopping ffmpeg"});
    // The time is still that of prewarming: neither taking snapshots nor the idle check counts as
    // an access.
    EXPECT_EQ(run(session->lastAccess()), std::chrono::system_clock::time_point(1'800'000'000s));
}

TEST_F(FFmpegSessionTest, TrimsSlotsMoreThan200BehindThePlayhead) {
    plan.duration = 6 * 300;
    // Written before the session is made, because it looks for ready slots in its folder at that
    // point. The plan covers slots 0 to 299.
    for (const int slot : {0, 49, 50, 250}) writeText(sessionFolder() / ("v_" + std::to_string(slot) + ".m4s"), "x");
    makeSession(silent());
    // The playhead isn't at 250 yet, so nothing lies far enough behind it to be removed.
    run(session->idleStopAndTrim(300));
    EXPECT_EQ(snapshot().readySlots, (std::set<std::int64_t>{0, 49, 50, 250}));
    run(session->sessionSegmentURL(Stream::video(), 250));
    run(session->idleStopAndTrim(300));
    // With the playhead at 250 the limit is 250 - 200 = 50: slot 49 is 201 behind and goes, slot
    // 50 is exactly 200 behind and stays.
    EXPECT_EQ(snapshot().readySlots, (std::set<std::int64_t>{50, 250}));
    EXPECT_FALSE(fs::exists(sessionFolder() / "v_49.m4s"));
    EXPECT_EQ(snapshot().state, State::idle) << "a ready slot starts no run";
}

TEST_F(FFmpegSessionTest, ExtractsSubtitlesOnceAndServesEachSlotsCues) {
    plan.subtitles.push_back(TranscodePlan::Subtitle{});
    makeSession(writer(0, "0", 0, "WEBVTT\n\n00:00:05.000 --> 00:00:07.000\nHello\n"));
    // Left open while the second request runs, so both wait for the same extraction.
    auto first = asio::co_spawn(io, session->sessionSubtitleSegment(0, 0), asio::use_future);
    const auto second = run(session->sessionSubtitleSegment(0, 1));
    const std::string header = "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000\n\n";
    // Slot 0 covers 0 to 6 s and slot 1 covers 6 to 12 s. The cue from 5 to 7 s crosses the border
    // and appears in both, with its times unchanged.
    EXPECT_EQ(second, header + "00:00:05.000 --> 00:00:07.000\nHello\n\n");
    io.restart();
    io.run_for(50ms);
    EXPECT_EQ(first.get(), second);
    // Slot 2 covers 12 to 18 s and has no cue; it is answered with the header alone instead of a
    // failure.
    EXPECT_EQ(run(session->sessionSubtitleSegment(0, 2)), header);
    EXPECT_EQ(calls("subtitles"), 1);
    EXPECT_EQ(calls("run"), 0) << "subtitle requests start no run";
}

TEST_F(FFmpegSessionTest, ASubtitleRequestStopsWaitingWhileTheExtractionGoesOn) {
    plan.subtitles.push_back(TranscodePlan::Subtitle{});
    options.waitTimeout = 0.2s;
    // The extraction sleeps for a second, five times as long as the request may wait.
    makeSession(writer(0, "0", 0, "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nLate\n", "1"));
    EXPECT_EQ(failureOf(session->sessionSubtitleSegment(0, 0)), "The transcode didn't produce this segment in time.");
    io.restart();
    // Lets the extraction finish. The next request then finds its text within 0.2 s, and the count
    // of one shows that no second ffmpeg was needed.
    io.run_for(1500ms);
    EXPECT_NE(run(session->sessionSubtitleSegment(0, 0)).find("Late"), std::string::npos);
    EXPECT_EQ(calls("subtitles"), 1);
}

TEST_F(FFmpegSessionTest, AFailedExtractionIsNotedAndTriedAgain) {
    plan.subtitles.push_back(TranscodePlan::Subtitle{});
    // Without subtitle text the script writes an error and exits with 1.
    makeSession(writer(0));
    EXPECT_EQ(failureOf(session->sessionSubtitleSegment(0, 0)), "ffmpeg stopped: no subtitle decoder\n");
    // A failure isn't remembered as the answer: the second request starts ffmpeg again and adds a
    // second note. The line break that echo wrote stays in the message.
    EXPECT_EQ(failureOf(session->sessionSubtitleSegment(0, 0)), "ffmpeg stopped: no subtitle decoder\n");
    EXPECT_EQ(calls("subtitles"), 2);
    EXPECT_EQ(snapshot().diagnostics.size(), 2u);
    EXPECT_EQ(snapshot().diagnostics.front(), "Subtitles: ffmpeg stopped: no subtitle decoder\n");
}

TEST_F(FFmpegSessionTest, ARunStartWarmsTheSubtitlesUp) {
    plan.subtitles.push_back(TranscodePlan::Subtitle{});
    makeSession(writer(9, "0", 0, "WEBVTT\n"));
    run(session->prewarmSession());
    ASSERT_TRUE(reaches(State::finished));
    // Nobody asks for subtitles here; the extraction starts by itself after the warm-up delay,
    // which may pass only when the quick run has already finished.
    for (int round = 0; round < 100 && calls("subtitles") == 0; ++round) {
        io.restart();
        io.run_for(20ms);
    }
    EXPECT_EQ(calls("subtitles"), 1);
}

TEST_F(FFmpegSessionTest, KeepsTheLastTwentyDiagnostics) {
    // Makes 30 slots, ten more than the number of notes that are kept.
    plan.duration = 180;
    makeSession(writer(29));
    // Chunks without a decode time are noted one by one.
    for (int slot = 0; slot < 100; ++slot) writeText(prepared() / ("v_" + std::to_string(slot) + ".m4s"), "junk");
    run(session->prewarmSession());
    // Unreadable chunks are only noted; the run still counts as finished.
    ASSERT_TRUE(reaches(State::finished));
    const auto diagnostics = snapshot().diagnostics;
    ASSERT_EQ(diagnostics.size(), 20u);
    // Slots 0 to 29 give 30 notes in order. The oldest ten, for 0 to 9, are dropped, so the list
    // begins with slot 10.
    EXPECT_EQ(diagnostics.front(), "Unreadable chunk r1_v_10.m4s");
    EXPECT_EQ(diagnostics.back(), "Unreadable chunk r1_v_29.m4s");
}

}  // namespace
}  // namespace velmora
