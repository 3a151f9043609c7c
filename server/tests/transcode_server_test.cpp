// The "/hls/" road end to end: a shared video that must be transcoded, the
// real server and router, the real transcode manager with ffmpeg sessions,
// and ffprobe and ffmpeg reading the playlists over 127.0.0.1.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "base/process_runner.h"
#include "server/tests/server_fixture.h"
#include "testing/files.h"
#include "testing/run_awaitable.h"
#include "transcode/ffmpeg_session.h"
#include "transcode/session_id.h"
#include "transcode/transcode_manager.h"
#include "transcode/transcode_plan.h"
#include "transcode/video_encoding.h"

namespace velmora::servertest {
namespace {

namespace fs = std::filesystem;

// The ffmpeg processes that this test process started and that still run.
std::vector<int> childFFmpeg() {
    // In /proc each directory with a numeric name is a process. Only direct children of this test
    // count, so an ffmpeg that another program started doesn't disturb the result.
    std::vector<int> found;
    std::error_code error;
    // With the error_code, a /proc that can't be opened gives an empty range instead of an
    // exception, and the function then returns an empty list.
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;  // not a process
        std::string stat;
        try {
            stat = test_support::readText(entry.path() / "stat");
        } catch (const std::exception&) {
            continue;  // gone meanwhile
        }
        if (stat.empty()) continue;
        // The process name stands in parentheses and may hold spaces or parentheses itself, so the
        // first '(' and the last ')' bound it. In "42 (ffmpeg) S 7 ..." the name is "ffmpeg", and
        // the scan after the ')' reads state S and parent 7.
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        int parent = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
        // State Z is a zombie: it has ended and merely waits for its parent to collect it, so it
        // isn't counted as running.
        if (stat.substr(open + 1, close - open - 1) == "ffmpeg" && parent == ::getpid() && state != 'Z')
            found.push_back(std::stoi(entry.path().filename().string()));
    }
    return found;
}

std::vector<std::string> playlistLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Gives each test its own folder, clip, manager and server, so no session or port is carried from
// one test to the next.
class TranscodeServer : public ::testing::Test {
protected:
    void SetUp() override {
        tools = threads.await(locateToolsIn({"/usr/bin"}));
        // GTEST_SKIP returns from SetUp, so `*tools` below is reached only when the tools were
        // found.
        if (!tools) GTEST_SKIP() << "no ffmpeg in /usr/bin";
        hardware = transcodeHardware(*tools, sharedHardwareSupport());
        if (!hardware.h264Encoder) GTEST_SKIP() << "ffmpeg lacks libx264";
        // Done before the server starts, so the first listing already finds a probe cache with
        // tools.
        threads.await(probes.setTools(tools));
        // A failed ASSERT in makeClip leaves only makeClip, and SetUp goes on to start the server.
        // GoogleTest then leaves out the test body because of the fatal failure, but still runs
        // TearDown.
        makeClip();
        threads.await(shares.update({Share{makeShareID(), "Movies", (folder.path() / "Movies").string()}}, true));
        startServer();
    }

    void TearDown() override {
        // TearDown also runs after a skip in SetUp, when the port is still 0 and there is no
        // manager. The server stops first, so that no request can ask for a session while the
        // transcodes are being stopped.
        if (port != 0) threads.await(server.stop());
        if (transcoder) threads.await(transcoder->stopAllTranscodes());
    }

    // 30 s of 1280×720 25 fps H.264 High 4:4:4 (the Apple TV can't decode it),
    // AAC and English subtitles at 1–3 s, 7–9 s and 13–15 s.
    void makeClip() {
        // Written next to Movies and not into it, so the shared folder holds nothing but the clip.
        const auto subtitles = folder.write("subtitles.srt",
                                            "1\n00:00:01,000 --> 00:00:03,000\nFirst line\n\n"
                                            "2\n00:00:07,000 --> 00:00:09,000\nSecond line\n\n"
                                            "3\n00:00:13,000 --> 00:00:15,000\nThird line\n");
        clip = folder.path() / "Movies/Clip.mp4";
        fs::create_directories(clip.parent_path());
        // Inputs count from 0 in the order given: the test picture, the tone, the subtitles; the
        // three maps take one stream from each. The yuv444p pixels are what forces a transcode
        // instead of direct play. The subtitles become mov_text because MP4 can't carry them as
        // SRT.
        const auto made = test_support::runAwaitable(
            ProcessRunner::runTool(tools->ffmpeg, {"-hide_banner",
                                                   "-loglevel",
                                                   "error",
                                                   "-f",
                                                   "lavfi",
                                                   "-i",
                                                   "testsrc2=size=1280x720:rate=25:duration=30",
                                                   "-f",
                                                   "lavfi",
                                                   "-i",
                                                   "sine=duration=30",
                                                   "-i",
                                                   subtitles.string(),
                                                   "-map",
                                                   "0:v",
                                                   "-map",
                                                   "1:a",
                                                   "-map",
                                                   "2:s",
                                                   "-c:v",
                                                   "libx264",
                                                   "-preset",
                                                   "ultrafast",
                                                   "-profile:v",
                                                   "high444",
                                                   "-pix_fmt",
                                                   "yuv444p",
                                                   "-c:a",
                                                   "aac",
                                                   "-c:s",
                                                   "mov_text",
                                                   "-metadata:s:s:0",
                                                   "language=eng",
                                                   clip.string()}));
        ASSERT_EQ(made.status, 0) << made.stderrText();
    }

    // A manager as the program makes it, over the fixture's cache and registry.
    void startManager() {
        // The old and the new manager use the same HLS folder and sessions.json, so the old
        // transcodes are stopped before the new manager takes these over.
        if (transcoder) threads.await(transcoder->stopAllTranscodes());
        transcoder = std::make_unique<TranscodeManager>(threads.io.get_executor(),
                                                        TranscodeManagerSetup{folder.path() / "HLS",
                                                                              folder.path() / "sessions.json",
                                                                              std::make_shared<SoftwareEncoder>(),
                                                                              ffmpegSessionFactory(launcher),
                                                                              hardware,
                                                                              {}},
                                                        probes);
        // Awaited before startServer goes on, so tools and settings are in place when the first
        // request arrives.
        threads.await(transcoder->setEnvironment(TranscodeEnvironment{tools, TranscodeSettings{}, hardware}));
    }

    // Also used to restart in the middle of a test. The running server has to stop first, because
    // its router was built on the manager that startManager replaces.
    void startServer() {
        if (port != 0) threads.await(server.stop());
        startManager();
        // The router is made before start() settles the port, so it gets a function that looks the
        // port up when called and yields 0 while there is none.
        auto router =
            std::make_shared<CompanionRouter>(CompanionRouter::Services{shares,
                                                                        probes,
                                                                        *transcoder,
                                                                        sent,
                                                                        clients,
                                                                        [] { return std::string("Test Machine"); },
                                                                        streams,
                                                                        "companion-id",
                                                                        [this] { return server.port().value_or(0); },
                                                                        {},
                                                                        listings.executor(),
                                                                        "1.0",
                                                                        {}});
        // Port 0 lets the system pick a free one, so the number can change with each restart;
        // fetches and url() must read `port` afresh.
        port = threads.await(server.start(0, router));
    }

    // The clip's ".m3u8" entry of the folder listing.
    std::string playlistEntry() {
        // The clip needs a transcode, so the listing offers it under a name that ends in ".m3u8".
        // Taking the name from there makes the tests follow the same link as a client.
        const auto listing = fetch(port, "GET", "/Movies/?format=json");
        EXPECT_EQ(listing.status, 200u);
        for (const auto& entry : nlohmann::json::parse(listing.body)) {
            const std::string name = entry.at("name");
            if (name.ends_with(".m3u8")) return "/Movies/" + name;
        }
        // ADD_FAILURE marks the test as failed but doesn't end it, so the caller goes on with an
        // empty path.
        ADD_FAILURE() << "no playlist entry in " << listing.body;
        return "";
    }

    // The session id that the master playlist's URIs carry.
    std::string sessionOf(const std::string& master) {
        // A hit has two entries, the whole match and the 20 hex digits. A failed search leaves
        // `match` with size 0, and the id comes back empty after the failure is recorded.
        std::smatch match;
        EXPECT_TRUE(std::regex_search(master, match, std::regex("/hls/([0-9a-f]{20})/"))) << master;
        return match.size() > 1 ? match[1].str() : "";
    }

    // Works the id out without asking the manager. Path, plan and encoder text must equal what the
    // manager uses for this clip, so a change to the title, the quality or the encoders has to be
    // made here too.
    std::string expectedID() {
        const auto outcome = threads.await(probes.probeOutcome(clip));
        const TranscodePlan plan =
            makeTranscodePlan("Clip", outcome->info, TranscodeSettings::Quality::balanced, true, hardware);
        return transcodeSessionID(clip.string(), plan, "libx264+libx265");
    }

    std::string url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port) + target; }

    // The order of these members matters. `threads` must precede the members built on its
    // executor, and `folder` those that take a path from it. Destruction runs backwards, so the
    // server goes before the manager, the manager before the probe cache, and the folder and the
    // threads after them.
    ConnectionThreads connections{2};
    IoThreads threads;
    test_support::TemporaryFolder folder;
    ShareRegistry shares{threads.io.get_executor()};
    ProbeCache probes{threads.io.get_executor(), std::nullopt};
    SentFiles sent{threads.io.get_executor(), folder.path() / "sent-files.json"};
    ClientTracker clients{threads.io.get_executor(), folder.path() / "apple-tvs.json"};
    FakeStreamService streams;
    std::unique_ptr<TranscodeManager> transcoder;
    GrowingPool listings{"listing", 2};
    ChildLauncher launcher;
    CompanionServer server{threads.io.get_executor(), connections, {asio::ip::make_address("127.0.0.1")}};
    std::uint16_t port = 0;
    std::optional<FFmpegTools> tools;
    HardwareSupport hardware;
    fs::path clip;
};

TEST_F(TranscodeServer, PlaysASharedClipThroughHLS) {
    // Requesting the listed playlist is what opens the session; the id is then read from the URIs
    // in the answer.
    const auto master = fetch(port, "GET", playlistEntry());
    ASSERT_EQ(master.status, 200u) << master.body;
    const std::string id = sessionOf(master.body);
    EXPECT_EQ(id, expectedID());

    // ffprobe follows the master playlist to the media playlists and their segments as a player
    // would, so this covers those requests as well.
    const auto probe = test_support::runAwaitable(ProcessRunner::runTool(
        tools->ffprobe, {"-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height:format=duration",
                         "-of", "json", url(playlistEntry())}));
    ASSERT_EQ(probe.status, 0) << probe.stderrText();
    const auto streams = nlohmann::json::parse(probe.stdoutBytes);
    // Both flags start out false, so a missing stream fails just like one with the wrong codec.
    // The picture must keep the clip's size, and subtitle streams touch neither flag.
    bool video = false, audio = false;
    for (const auto& stream : streams.at("streams")) {
        if (stream.value("codec_type", "") == "video") {
            video = stream.value("codec_name", "") == "h264" && stream.value("width", 0) == 1280 &&
                    stream.value("height", 0) == 720;
        }
        if (stream.value("codec_type", "") == "audio") audio = stream.value("codec_name", "") == "aac";
    }
    EXPECT_TRUE(video && audio) << probe.stdoutBytes;
    // ffprobe writes the duration as a JSON string, hence the stod. The tolerance of 0.2 s equals
    // five frames at 25 fps.
    EXPECT_NEAR(std::stod(streams.at("format").at("duration").get<std::string>()), 30.0, 0.2);

    // The null output stores nothing, yet ffmpeg has to fetch and decode the whole video to reach
    // its end. With -nostdin it leaves the test's own input alone.
    const auto frames = test_support::runAwaitable(ProcessRunner::runTool(
        tools->ffmpeg, {"-hide_banner", "-nostdin", "-i", url(playlistEntry()), "-map", "0:v", "-f", "null", "-"}));
    ASSERT_EQ(frames.status, 0) << frames.stderrText();
    // The last progress report counts every frame decoded.
    const std::string log = frames.stderrText();
    // Progress is reported repeatedly, so the search runs from the end. The offset 6 skips
    // "frame=" and stoi skips the padding: "frame=  750 fps=" gives 750, which is 30 s at 25 fps.
    const auto last = log.rfind("frame=");
    ASSERT_NE(last, std::string::npos) << log;
    EXPECT_EQ(std::stoi(log.substr(last + 6)), 750) << log.substr(last);

    const auto subtitles = fetch(port, "GET", "/hls/" + id + "/s0.m3u8");
    ASSERT_EQ(subtitles.status, 200u);
    // Playlist lines without a leading '#' are URIs. Five of them for 30 s make slots of 6 s.
    std::vector<std::string> slots;
    for (const auto& line : playlistLines(subtitles.body))
        if (!line.starts_with("#")) slots.push_back(line);
    EXPECT_EQ(slots, (std::vector<std::string>{"s0_0.vtt", "s0_1.vtt", "s0_2.vtt", "s0_3.vtt", "s0_4.vtt"}));
    // Slot 1 spans 6–12 s, so it holds the cue at 7–9 s. The cues at 1–3 s and 13–15 s belong to
    // slots 0 and 2 and must not show up here.
    const auto cues = fetch(port, "GET", "/hls/" + id + "/s0_1.vtt");
    ASSERT_EQ(cues.status, 200u);
    EXPECT_NE(cues.body.find("Second line"), std::string::npos) << cues.body;
    EXPECT_EQ(cues.body.find("First line"), std::string::npos) << cues.body;
    EXPECT_EQ(cues.body.find("Third line"), std::string::npos) << cues.body;
}

TEST_F(TranscodeServer, AnswersTheRouteCases) {
    const std::string id = sessionOf(fetch(port, "GET", playlistEntry()).body);
    struct Case {
        std::string name;
        unsigned status;
        std::string body;
    };
    // Five segments run from v_0 to v_4, so v_5 is one past the end, and the clip's single audio
    // track is a0, so a1 doesn't exist. Those names parse and the session refuses them; the last
    // two don't parse, which gives the route's "Not found."
    for (const auto& test : std::vector<Case>{
             {"v_5.m4s", 404, "No such segment."},
             {"a1_init.mp4", 404, "No such segment."},
             {"a1_0.m4s", 404, "No such segment."},
             {"x_init.mp4", 404, "Not found."},
             {"v_x.m4s", 404, "Not found."},
         }) {
        const auto answer = fetch(port, "GET", "/hls/" + id + "/" + test.name);
        EXPECT_EQ(answer.status, test.status) << test.name;
        EXPECT_EQ(answer.body, test.body) << test.name;
    }
    const auto gone = fetch(port, "GET", "/hls/00000000000000000000/v.m3u8");
    EXPECT_EQ(gone.status, 404u);
    EXPECT_EQ(gone.body, "This transcode is gone (the file changed or was removed).");

    // The GET comes first to learn the segment's size, which HEAD must then announce without
    // sending a byte.
    const auto segment = fetch(port, "GET", "/hls/" + id + "/v_0.m4s");
    ASSERT_EQ(segment.status, 200u);
    const auto head = fetch(port, "HEAD", "/hls/" + id + "/v_0.m4s");
    EXPECT_EQ(head.status, 200u);
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(head.header("Content-Length"), std::to_string(segment.body.size()));
}

TEST_F(TranscodeServer, SessionsComeBackAfterARestartUntilTheFileChanges) {
    const std::string id = sessionOf(fetch(port, "GET", playlistEntry()).body);
    ASSERT_EQ(fetch(port, "GET", "/hls/" + id + "/v_0.m4s").status, 200u);

    // The new manager has no sessions in memory, so the old id can be answered only from what its
    // predecessor left in the folder. Asking for v_1 shows that the session serves more than the
    // segment fetched before the restart.
    startServer();
    EXPECT_EQ(fetch(port, "GET", "/hls/" + id + "/v.m3u8").status, 200u);
    EXPECT_EQ(fetch(port, "GET", "/hls/" + id + "/v_1.m4s").status, 200u);

    // Sets the access and modification times to a fixed moment in the past and leaves the content
    // as it is. The new time surely differs from that of the freshly made clip, and this alone
    // must end the session.
    const struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, clip.c_str(), times, 0), 0);
    startServer();
    // The playlist entry isn't requested again before this, since that could open a new session
    // for the changed file.
    const auto gone = fetch(port, "GET", "/hls/" + id + "/v.m3u8");
    EXPECT_EQ(gone.status, 404u);
    EXPECT_EQ(gone.body, "This transcode is gone (the file changed or was removed).");
}

TEST_F(TranscodeServer, StoppingEveryTranscodeLeavesNoFFmpeg) {
    const std::string id = sessionOf(fetch(port, "GET", playlistEntry()).body);
    ASSERT_EQ(fetch(port, "GET", "/hls/" + id + "/v_0.m4s").status, 200u);
    // Must find a child right after the first segment, while the rest of the clip is still being
    // encoded. Without this check the last one would also pass if ffmpeg had never run.
    EXPECT_FALSE(childFFmpeg().empty()) << "no run encodes";
    // TearDown calls this a second time, so it must also work when nothing is left to stop.
    threads.await(transcoder->stopAllTranscodes());
    // Waits at most 50 × 100 ms, so 5 s, for the children to end, and stops waiting as soon as
    // none is left.
    for (int waited = 0; waited < 50 && !childFFmpeg().empty(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(childFFmpeg().empty());
}

}  // namespace
}  // namespace velmora::servertest
