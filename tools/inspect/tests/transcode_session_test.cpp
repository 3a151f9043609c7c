// Drives velmora-inspect transcode-session with the system's ffmpeg on
// generated clips: a whole run, a jump ahead and pacing.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process_runner.h"
#include "media/ffmpeg_tools.h"
#include "media/mp4_fragment.h"
#include "testing/files.h"
#include "testing/inspect_command.h"
#include "testing/run_awaitable.h"
#include "testing/temporary_folder.h"
#include "transcode/ffmpeg_registry.h"
#include "transcode/session_slots.h"
#include "transcode/video_encoding.h"
#include "transcode/webvtt.h"

namespace velmora {
// Named, so that its helpers don't meet those of the other files of a unity batch.
namespace transcode_session_command {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The view points into the string's own storage, so the string has to outlive it and stay
// unchanged while it is read. Pass a named string, not a temporary that dies before the view does.
ByteView bytesOf(const std::string& text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// The state letter and CPU ticks of a process from /proc; nothing when gone.
struct ProcessStat {
    char state = ' ';
    long long ticks = 0;
};

// Every early return gives nothing, whether the process is gone, the line is cut short or has no
// closing bracket. A process can end between the registry being read and this call, so callers
// treat nothing as an ordinary answer.
std::optional<ProcessStat> processStat(std::int32_t pid) {
    std::ifstream stream("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stream, line)) return std::nullopt;
    // The name stands in brackets and may itself hold spaces and brackets, so the fields are
    // counted from the last closing bracket.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) values.push_back(value);
    // Field n of the line sits at index n - 3 here, because the pid and the name are cut off. So
    // utime (14) is at 11 and stime (15) at 12, which takes at least 13 values.
    if (values.size() < 13) return std::nullopt;
    // After the name: state (3), … utime (14), stime (15).
    return ProcessStat{values[0][0], std::stoll(values[11]) + std::stoll(values[12])};
}

// The command prints one JSON document per line. A line that isn't JSON makes the parse throw,
// which fails the test.
std::vector<json> jsonLines(const std::string& output) {
    std::vector<json> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) lines.push_back(json::parse(line));
    return lines;
}

class TranscodeSessionCommand : public ::testing::Test {
protected:
    // The tools are located once for the whole suite. The pointer is null outside the suite's
    // lifetime, while an empty optional behind it means that no ffmpeg was found.
    static void SetUpTestSuite() {
        tools = new std::optional<FFmpegTools>(test_support::runAwaitable(locateToolsIn({"/usr/bin"})));
    }
    static void TearDownTestSuite() {
        delete tools;
        tools = nullptr;
    }

    void SetUp() override {
        // This check has to come before the next one, which dereferences the optional. A skip in
        // SetUp also keeps the test's body from running.
        if (!*tools) GTEST_SKIP() << "no ffmpeg in /usr/bin";
        if (!transcodeHardware(**tools, {}).h264Encoder) GTEST_SKIP() << "ffmpeg lacks libx264";
    }

    // The last argument is returned as the path of the file made, so callers must put the output
    // last. A failed run is recorded as a test failure, but the path still comes back, as a fatal
    // assertion can't be used in a function that returns a value.
    fs::path ffmpeg(std::vector<std::string> arguments) {
        const auto output = test_support::runAwaitable(ProcessRunner::runTool((*tools)->ffmpeg, arguments));
        EXPECT_EQ(output.status, 0) << output.stderrText();
        return arguments.back();
    }

    // testsrc2 at 25 fps with an AAC tone, and with `subtitles` a subtitle track of one cue at 5 to 7 s.
    fs::path makeClip(const std::string& name, int seconds, const std::string& size, bool subtitles) {
        std::vector<std::string> arguments{"-hide_banner",
                                           "-loglevel",
                                           "error",
                                           "-f",
                                           "lavfi",
                                           "-i",
                                           "testsrc2=size=" + size + ":rate=25:duration=" + std::to_string(seconds),
                                           "-f",
                                           "lavfi",
                                           "-i",
                                           "sine=duration=" + std::to_string(seconds)};
        // With explicit maps ffmpeg no longer picks streams by itself, so the video (input 0) and
        // the tone (input 1) have to be named along with the cues (input 2).
        if (subtitles) {
            test_support::writeText(folder.path() / "cues.srt", "1\n00:00:05,000 --> 00:00:07,000\nHello\n\n");
            arguments.insert(arguments.end(), {"-i", (folder.path() / "cues.srt").string(), "-map", "0", "-map", "1",
                                               "-map", "2", "-c:s", "srt"});
        }
        // These options follow the last input, so they apply to the output. A GOP of 50 frames at
        // 25 fps puts keyframes at most two seconds apart in the source.
        arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "50",
                                           "-c:a", "aac", (folder.path() / name).string()});
        return ffmpeg(arguments);
    }

    // ffprobe decodes the whole video stream to count its frames, rather than trusting the
    // container's figures, and prints the bare number. Output that isn't a number becomes 0, which
    // the comparison with 1500 catches.
    std::int64_t decodedFrames(const fs::path& file) {
        const auto output = test_support::runAwaitable(ProcessRunner::runTool(
            (*tools)->ffprobe, {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=nb_read_frames", "-of", "csv=p=0", file.string()}));
        EXPECT_EQ(output.status, 0) << output.stderrText();
        return std::atoll(output.stdoutBytes.c_str());
    }

    // Steps are a flat list of words in which a step is followed by its own arguments, and each
    // step prints one line. So "segment", "v", "0", "until", "finished", "300" is two steps and
    // gives two lines. The exit status must be 0 even when single steps report errors; a refused
    // plan exits with 1 and needs runInspect directly.
    std::vector<json> session(const fs::path& clip, const fs::path& sessionFolder, std::vector<std::string> steps) {
        std::vector<std::string> arguments{"transcode-session", "--tools", "/usr/bin", clip.string(),
                                           sessionFolder.string()};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        const auto run = test_support::runInspect(arguments);
        EXPECT_EQ(run.status, 0) << run.output;
        return jsonLines(run.output);
    }

    // Only the folder's own entries are listed, not those of subfolders. The set makes lookups
    // independent of the order in which the directory is read.
    std::set<std::string> names(const fs::path& directory) {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(directory)) found.insert(entry.path().filename());
        return found;
    }

    static inline std::optional<FFmpegTools>* tools = nullptr;
    test_support::TemporaryFolder folder;
};

// A full-size clip (1280×720) when VELMORA_FULL_CLIPS is set; small ones keep CI quick.
std::string clipSize() { return std::getenv("VELMORA_FULL_CLIPS") ? "1280x720" : "320x180"; }

// The 60 s clip splits into ten slots of 6 s, numbered 0 to 9, and holds 60 × 25 = 1500 frames.
// The test checks the printed steps first, then the files on disk, and at last the decoded result.
TEST_F(TranscodeSessionCommand, AWholeRunLeavesEverySlotInItsPlaceAndDecodesToEveryFrame) {
    const auto clip = makeClip("clip.mkv", 60, clipSize(), true);
    // The folder's name comes back as the session's part of the playlist URL, which the master
    // step is checked for below.
    const auto sessionFolder = folder.path() / "0123456789abcdef0001";
    const auto lines =
        session(clip, sessionFolder, {"master", "segment", "v", "0", "until", "finished", "300", "subtitle", "0", "1"});
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& line : lines) EXPECT_FALSE(line.contains("error")) << line;
    EXPECT_NE(lines[0].value("text", "").find("CODECS=\"avc1.64"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].value("text", "").find("/hls/0123456789abcdef0001/v.m3u8"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1]["file"], "v_0.m4s");
    EXPECT_EQ(lines[2]["reached"], true) << lines[2];
    EXPECT_EQ(lines[2]["readySlots"].size(), 10u);
    // The cue keeps its time on the runs' timeline, which starts with the earliest stream (AAC priming).
    const auto cues = parseWebVTT(lines[3].value("text", "")).cues;
    ASSERT_EQ(cues.size(), 1u) << lines[3];
    EXPECT_NEAR(cues[0].start, 5.0, 0.05);
    EXPECT_NEAR(cues[0].end, 7.0, 0.05);
    EXPECT_EQ(cues[0].text, "Hello");
    // MPEG-TS time runs at 90 kHz, so 900000 is 10 s: cue time zero lies at 10 s on the media
    // timeline. The same 10 s is taken off the segments' decode times below, so both have to
    // change together.
    EXPECT_TRUE(lines[3].value("text", "").starts_with("WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000\n\n"));

    const auto found = names(sessionFolder);
    for (int slot = 0; slot < 10; ++slot) {
        EXPECT_TRUE(found.contains("v_" + std::to_string(slot) + ".m4s")) << slot;
        EXPECT_TRUE(found.contains("a0_" + std::to_string(slot) + ".m4s")) << slot;
    }
    for (const char* name : {"v_init.mp4", "a0_init.mp4", "sub0.vtt"}) EXPECT_TRUE(found.contains(name)) << name;
    for (const auto& name : found) EXPECT_FALSE(name.starts_with("r") || name.ends_with(".tmp")) << name;

    // The init segment followed by the media segments in slot order forms one playable fragmented
    // MP4. The init segment also gives the timescale that turns decode times into seconds.
    std::string joined = test_support::readText(sessionFolder / "v_init.mp4");
    const auto timescale = initTimescale(bytesOf(joined));
    ASSERT_TRUE(timescale);
    for (int slot = 0; slot < 10; ++slot) {
        const auto bytes = test_support::readText(sessionFolder / ("v_" + std::to_string(slot) + ".m4s"));
        const auto decodeTime = baseMediaDecodeTime(bytesOf(bytes));
        ASSERT_TRUE(decodeTime) << slot;
        const double start = double(*decodeTime) / *timescale - 10.0;
        // A segment must start inside its own slot: slot 3 with a decode time of 28 s starts at 18
        // s, and 18 / 6 = 3. The 0.001 absorbs rounding, as 17.999 / 6 = 2.9998 would otherwise be
        // floored to 2.
        EXPECT_EQ(std::floor(start / 6.0 + 0.001), slot) << "v_" << slot << " starts at " << start;
        joined += bytes;
    }
    test_support::writeText(folder.path() / "joined.mp4", joined);
    // Equal counts show that no frame is lost or doubled where segments meet.
    EXPECT_EQ(decodedFrames(folder.path() / "joined.mp4"), decodedFrames(clip));
    EXPECT_EQ(decodedFrames(clip), 1500);
    // Once the command has exited, no ffmpeg may still be listed in the registry.
    EXPECT_TRUE(parseFFmpegRegistry(test_support::readText(ffmpegRegistryPath())).empty());
}

TEST_F(TranscodeSessionCommand, AJumpRightAfterPrewarmingStartsARunThereWithOneFFmpegAtATime) {
    const auto clip = makeClip("clip.mkv", 60, "320x180", false);
    const auto sessionFolder = folder.path() / "0123456789abcdef0002";
    // Shared with the watching thread, which loops until this turns false. It has to be cleared
    // before get(), which would otherwise wait forever.
    std::atomic<bool> running = true;
    // The registry, seen from outside while the command runs.
    auto watching = std::async(std::launch::async, [&] {
        std::size_t most = 0;
        while (running) {
            const auto listed = parseFFmpegRegistry(test_support::readText(ffmpegRegistryPath()));
            std::size_t alive = 0;
            // Only listed processes that still have an entry in /proc count, so a pid left in the
            // registry after its process has gone doesn't raise the number.
            for (const auto pid : listed) alive += processStat(pid).has_value();
            most = std::max(most, alive);
            std::this_thread::sleep_for(10ms);
        }
        return most;
    });
    const auto lines = session(clip, sessionFolder, {"prewarm", "segment", "v", "8", "until", "finished", "300"});
    running = false;
    // Exactly one says two things: the watcher did see an ffmpeg at work, and in no sample were
    // two alive, not even as the jump replaced the prewarmed run.
    EXPECT_EQ(watching.get(), 1u);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]["file"], "v_8.m4s") << lines[1];
    EXPECT_EQ(lines[2]["reached"], true) << lines[2];
    // Slot 8 starts at 8 × 6 = 48 s, so the run from there to the end at 60 s fills slots 8 and 9.
    // Finished therefore doesn't mean that the earlier slots exist.
    EXPECT_EQ(lines[2]["readySlots"], json::array({8, 9})) << lines[2];
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_FALSE(fs::exists(sessionFolder / ("v_" + std::to_string(slot) + ".m4s")));
    EXPECT_TRUE(parseFFmpegRegistry(test_support::readText(ffmpegRegistryPath())).empty());
}

// The clip's 420 s make 70 slots, more than the lead at which ffmpeg is paused, so the pause comes
// before the end of the clip.
TEST_F(TranscodeSessionCommand, PacingPausesFFmpegFarAheadAndTheViewerWakesItUp) {
    const auto clip = makeClip("long.mkv", 420, "320x180", false);
    const auto sessionFolder = folder.path() / "0123456789abcdef0003";
    std::atomic<bool> running = true;
    // While the command sleeps paused, ffmpeg's state and CPU ticks.
    auto watching = std::async(std::launch::async, [&] {
        std::vector<ProcessStat> seen;
        while (running) {
            for (const auto pid : parseFFmpegRegistry(test_support::readText(ffmpegRegistryPath()))) {
                // T is the state Linux shows for a process stopped by a signal. Samples in other
                // states are dropped, so the list covers only the time spent paused.
                if (auto stat = processStat(pid); stat && stat->state == 'T') seen.push_back(*stat);
            }
            std::this_thread::sleep_for(100ms);
        }
        return seen;
    });
    const auto lines = session(clip, sessionFolder,
                               {"prewarm", "until", "paused", "300", "sleep", "2", "snapshot", "segment", "v", "40",
                                "snapshot", "until", "finished", "600"});
    running = false;
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1]["reached"], true) << lines[1];
    // The slot in work isn't complete, hence the minus one: encoding slot 52 with the playhead at
    // 0 is a lead of 51 slots, or 306 s.
    const auto ahead = lines[3]["encodingSlot"].get<std::int64_t>() - 1 - lines[3]["playhead"].get<std::int64_t>();
    EXPECT_GE(ahead, 51) << lines[3];
    EXPECT_LE(ahead, 58) << lines[3];
    EXPECT_EQ(lines[3]["state"], "paused");
    const auto stopped = watching.get();
    // The 2 s sleep gives about 20 samples at 100 ms, so ten leaves room for a slow machine. The
    // assertion also guards front() and back() below against an empty list.
    ASSERT_GE(stopped.size(), 10u) << "ffmpeg was seen stopped too seldom";
    // First and last sample can be compared because one pause is expected: from a playhead at slot
    // 40 at most 29 slots remain, fewer than the lead of 51.
    EXPECT_EQ(stopped.front().ticks, stopped.back().ticks) << "a paused ffmpeg used the CPU";
    // Slot 40 is already encoded, given the lead checked above, so this request needs no jump. It
    // moves the viewer closer to the encoder, and the next snapshot shows ffmpeg running again.
    EXPECT_EQ(lines[4]["file"], "v_40.m4s") << lines[4];
    EXPECT_EQ(lines[5]["state"], "encoding") << lines[5];
    EXPECT_EQ(lines[6]["reached"], true) << lines[6];
    EXPECT_EQ(lines[6]["readySlots"].size(), 70u);
}

TEST_F(TranscodeSessionCommand, ARefusedPlanIsPrintedAndExitsOne) {
    const auto audio = ffmpeg({"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=2", "-c:a",
                               "aac", (folder.path() / "tone.m4a").string()});
    // The command is run directly because session() expects status 0. The output is parsed as a
    // whole, so anything printed besides the refusal would fail the test.
    const auto run = test_support::runInspect(
        {"transcode-session", "--tools", "/usr/bin", audio.string(), (folder.path() / "s").string(), "snapshot"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(json::parse(run.output), json({{"refusal", "This file has no video to transcode."}}));
}

// A 3 s clip has just slot 0 and this one has no subtitle track, so both requests ask for
// something that doesn't exist. The idle state afterwards shows that neither left an encoding run
// going.
TEST_F(TranscodeSessionCommand, AFailedStepCarriesItsSentenceAndTheNextStepRuns) {
    const auto clip = makeClip("short.mkv", 3, "96x64", false);
    const auto lines =
        session(clip, folder.path() / "0123456789abcdef0004", {"segment", "v", "5", "subtitle", "0", "0", "snapshot"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["error"], "No such segment.");
    EXPECT_EQ(lines[1]["error"], "No such segment.");
    EXPECT_EQ(lines[2]["state"], "idle");
    EXPECT_EQ(lines[2]["step"], "snapshot");
}

}  // namespace
}  // namespace transcode_session_command
}  // namespace velmora
