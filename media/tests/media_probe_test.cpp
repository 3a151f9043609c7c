#include "media/media_probe.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/process_runner.h"
#include "media/link_redact.h"
#include "media/probe_cache.h"
#include "testing/files.h"
#include "testing/probe_fixtures.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

void ffmpeg(const std::string& arguments) {
    std::string command = "/usr/bin/ffmpeg -v error -y " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Small real media, made once for the whole suite.
class RealMedia : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new test_support::TemporaryFolder;
        const std::string video = "-f lavfi -i testsrc=size=64x64:rate=25:duration=1 ";
        const std::string sine = "-f lavfi -i sine=duration=1 ";
        const std::string pq =
            "-c:v libx265 -pix_fmt yuv420p10le "
            "-x265-params log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc "
            "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc ";
        ffmpeg(video + sine + "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest " + media("h264.mp4"));
        ffmpeg(video + pq + "-tag:v hvc1 " + media("hevc_hvc1.mp4"));
        ffmpeg(video + pq + "-tag:v hev1 " + media("hevc_hev1.mp4"));
        ffmpeg(video + sine + "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest " + media("h264.mkv"));
        ffmpeg(video + "-c:v libx264 -pix_fmt yuv444p " + media("h264_444.mp4"));
        ffmpeg(sine +
               "-f lavfi -i color=c=red:size=64x64:duration=1 -map 0:a -map 1:v -frames:v 1 "
               "-c:a libmp3lame -c:v mjpeg -disposition:v attached_pic -id3v2_version 3 " +
               media("cover.mp3"));
        std::mt19937 random(7);
        std::string bytes(4096, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        writeFileAtomically(file("random.mp4"), bytes);
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }

    static std::string media(const std::string& name) { return "'" + file(name).string() + "'"; }
    static fs::path file(const std::string& name) { return folder->path() / name; }

    static inline test_support::TemporaryFolder* folder = nullptr;
    asio::thread_pool pool{4};
};

FFmpegTools toolsIn(const fs::path& folder) { return FFmpegTools{folder / "ffmpeg", folder / "ffprobe", "test", {}}; }

const FFmpegTools debianTools{"/usr/bin/ffmpeg", "/usr/bin/ffprobe", "debian", {}};

struct RealCase {
    const char* name;
    Verdict verdict;
    std::optional<std::string> trace;
};

TEST_F(RealMedia, RealFilesGiveTheirVerdictsEndToEnd) {
    const std::vector<RealCase> cases{
        {"h264.mp4", Verdict::direct("H.264 SDR passthrough."), "sdr_hevc_or_avc"},
        {"hevc_hvc1.mp4", Verdict::direct("HEVC HDR10 passthrough."), "hdr10"},
        {"hevc_hev1.mp4", Verdict::direct("HEVC HDR10 passthrough."), "hdr10_hev1 → hdr10"},
        {"h264.mkv", Verdict::direct("H.264 SDR passthrough."), "non_mp4_container → avc3_to_avc1 → sdr_hevc_or_avc"},
        {"h264_444.mp4",
         Verdict::transcode("This H.264 video is High 4:4:4 Predictive, 8-bit, yuv444p. Apple TV decodes 8-bit 4:2:0 "
                            "H.264 only, and Velmora can't convert it, so it can't play this file."),
         "h264_outside_8bit_420"},
        {"cover.mp3", Verdict::direct("No video stream: the Apple TV plays the audio."), std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ProbeOutcome outcome =
            asio::co_spawn(pool, probeMedia(fileURL(file(entry.name)), debianTools), asio::use_future).get();
        EXPECT_EQ(outcome.verdict, entry.verdict);
        EXPECT_EQ(outcome.trace, entry.trace);
    }

    ProbeOutcome hevc =
        asio::co_spawn(pool, probeMedia(fileURL(file("hevc_hev1.mp4")), debianTools), asio::use_future).get();
    ASSERT_TRUE(hevc.info.video);
    EXPECT_EQ(hevc.info.video->codec, "hevc");
    EXPECT_EQ(hevc.info.video->width, 64);
    EXPECT_EQ(hevc.info.video->bitDepth, 10);
    EXPECT_EQ(hevc.info.video->colorTransfer, "smpte2084");

    ProbeOutcome song =
        asio::co_spawn(pool, probeMedia(fileURL(file("cover.mp3")), debianTools), asio::use_future).get();
    EXPECT_FALSE(song.info.video);
    ASSERT_EQ(song.info.audio.size(), 1u);
    EXPECT_EQ(song.info.audio[0].codec, "mp3");
}

TEST_F(RealMedia, RandomBytesAreUnreadableWithFFprobesLastErrorLine) {
    fs::path random = file("random.mp4");
    try {
        asio::co_spawn(pool, probeMedia(fileURL(random), debianTools), asio::use_future).get();
        FAIL() << "random bytes were read";
    } catch (const MediaProbeFailure& failure) {
        EXPECT_EQ(std::string(failure.what()), random.string() + ": Invalid data found when processing input");
    }
}

// A tools folder whose ffprobe is `body` (ffmpeg is Debian's).
class FakeTools : public RealMedia {
protected:
    void fakeProbe(const std::string& body) {
        test_support::writeScript(tools / "ffmpeg", "exec /usr/bin/ffmpeg \"$@\"\n");
        test_support::writeScript(tools / "ffprobe", body);
    }

    ProbeOutcome probe(const boost::urls::url& source) {
        return asio::co_spawn(pool, probeMedia(source, toolsIn(tools)), asio::use_future).get();
    }

    test_support::TemporaryFolder toolsFolder;
    const fs::path tools = toolsFolder.path();
};

TEST_F(FakeTools, TurnsFFprobesFailuresIntoTheirReasons) {
    struct Case {
        const char* name;
        const char* script;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"two error lines", "printf 'first problem\\nsecond problem\\n' >&2; exit 1\n", "second problem"},
        {"blank lines after the reason", "printf 'the reason\\n\\n\\n' >&2; exit 1\n", "the reason"},
        {"silent failure", "exit 1\n", "ffprobe failed"},
        {"object without format", "echo '{\"streams\": []}'\n", "ffprobe failed"},
        {"not JSON", "echo 'streams: none'; echo 'warning only' >&2\n", "warning only"},
        {"JSON fragment", "echo '{\"format\": {}'\n", "ffprobe failed"},
        {"top level array", "echo '[{\"format\": {}}]'\n", "ffprobe failed"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        fakeProbe(entry.script);
        try {
            probe(fileURL(file("h264.mp4")));
            ADD_FAILURE() << "no failure";
        } catch (const MediaProbeFailure& failure) {
            EXPECT_EQ(std::string(failure.what()), entry.reason);
        }
    }
}

TEST_F(FakeTools, TellsAMissingAnswerFromABadOne) {
    fakeProbe("kill -9 $$\n");
    EXPECT_THROW(probe(fileURL(file("h264.mp4"))), ProbeInterruptedError);

    fs::remove(tools / "ffprobe");
    try {
        probe(fileURL(file("h264.mp4")));
        ADD_FAILURE() << "a missing ffprobe ran";
    } catch (const ProcessRunner::Failure& failure) {
        EXPECT_EQ(failure.kind(), ProcessRunner::Failure::Kind::launch);
        EXPECT_TRUE(std::string(failure.what()).starts_with("Couldn't run ffprobe: ")) << failure.what();
    }
}

TEST_F(FakeTools, PassesTheSourceAndReadsAnAnswerWithFormat) {
    fakeProbe("printf '%s\\n' \"$@\" > '" + (tools / "arguments").string() +
              "'\n"
              "echo '{\"format\": {\"format_name\": \"mp3\"}, \"streams\": [{\"index\": 0, \"codec_type\": \"audio\", "
              "\"codec_name\": \"mp3\"}]}'\n");
    fs::path spaced = file("name with spaces.mp3");
    fs::copy_file(file("cover.mp3"), spaced, fs::copy_options::overwrite_existing);
    ProbeOutcome outcome = probe(fileURL(spaced));
    EXPECT_EQ(outcome.verdict, Verdict::direct("No video stream: the Apple TV plays the audio."));
    EXPECT_EQ(outcome.info.formatName, "mp3");

    std::vector<std::string> arguments;
    std::istringstream lines(readFile(tools / "arguments").value_or(""));
    for (std::string line; std::getline(lines, line);) arguments.push_back(line);
    ASSERT_GE(arguments.size(), 9u);
    EXPECT_EQ(
        std::vector<std::string>(arguments.begin(), arguments.begin() + 7),
        (std::vector<std::string>{"-v", "error", "-hide_banner", "-of", "json", "-show_format", "-show_streams"}));
    EXPECT_EQ(arguments[arguments.size() - 2], "-i");
    EXPECT_EQ(arguments.back(), spaced.string());
}

TEST_F(FakeTools, KeepsTheCredentialsOfALinkOutOfItsReason) {
    // Like ffprobe, the reason names the input as it was given.
    fakeProbe("for argument; do last=$argument; done\necho \"$last: Server returned 401 Unauthorized\" >&2\nexit 1\n");
    boost::urls::url link("https://viewer:hunter22secret@media.test/film.mp4?token=tok3nvalue&part=1");
    try {
        probe(link);
        ADD_FAILURE() << "no failure";
    } catch (const MediaProbeFailure& failure) {
        std::string reason = failure.what();
        EXPECT_EQ(reason.find("hunter22secret"), std::string::npos) << reason;
        EXPECT_EQ(reason.find("viewer"), std::string::npos) << reason;
        EXPECT_EQ(reason.find("tok3nvalue"), std::string::npos) << reason;
        EXPECT_NE(reason.find("media.test/film.mp4"), std::string::npos) << reason;
        EXPECT_NE(reason.find("Server returned 401 Unauthorized"), std::string::npos) << reason;
    }
}

TEST(LinkSecrets, AreHiddenWhereverTheyAppear) {
    boost::urls::url link("http://user:pa55word@host.test/a.mpd?key=s3cr3tkey&n=1");
    EXPECT_EQ(redactedLink(link), "http://host.test/a.mpd?key=***&n=***");
    EXPECT_EQ(withoutLinkSecrets("pa55word and s3cr3tkey and user:pa55word@host.test, n=1", link),
              "*** and *** and host.test, n=1");
    EXPECT_EQ(withoutLinkSecrets("no secret here", boost::urls::url("http://host.test/a.mp4")), "no secret here");
}

class CacheWithFakeTools : public FakeTools {
protected:
    void SetUp() override {
        FakeTools::SetUp();
        runLog = tools / "log";
        fs::create_directory(runLog);
        fakeProbe(test_support::countingProbe(runLog));
        store = tools / "probe-cache.json";
    }
    void TearDown() override {
        pool.stop();
        pool.join();
    }

    std::unique_ptr<ProbeCache> makeCache() {
        auto cache = std::make_unique<ProbeCache>(pool.get_executor(), store);
        asio::co_spawn(pool, cache->setTools(toolsIn(tools)), asio::use_future).get();
        return cache;
    }
    std::optional<ProbeOutcome> ask(ProbeCache& cache, const fs::path& path) {
        return asio::co_spawn(pool, cache.probeOutcome(path), asio::use_future).get();
    }

    fs::path runLog;
    fs::path store;
};

TEST_F(CacheWithFakeTools, RemembersAcrossCachesUntilTheFileIsTouched) {
    fs::path movie = tools / "movie.mp4";
    fs::copy_file(file("h264.mp4"), movie);
    {
        auto cache = makeCache();
        EXPECT_EQ(ask(*cache, movie)->verdict, Verdict::direct("H.264 SDR passthrough."));
        asio::co_spawn(pool, cache->saveProbeCache(), asio::use_future).get();
    }
    auto reopened = makeCache();
    auto outcome = ask(*reopened, movie);
    EXPECT_EQ(outcome->verdict, Verdict::direct("H.264 SDR passthrough."));
    EXPECT_EQ(outcome->trace, "sdr_hevc_or_avc");
    EXPECT_EQ(test_support::readLines(runLog / "runs").size(), 1u);

    fs::last_write_time(movie, fs::last_write_time(movie) + std::chrono::seconds(1));
    EXPECT_EQ(ask(*reopened, movie)->verdict, Verdict::direct("H.264 SDR passthrough."));
    EXPECT_EQ(test_support::readLines(runLog / "runs").size(), 2u);
}

TEST_F(CacheWithFakeTools, TwentyQuestionsAboutTenFilesRunTenProbesFourAtOnce) {
    std::vector<fs::path> files;
    for (int index = 0; index < 10; ++index) {
        files.push_back(tools / ("movie" + std::to_string(index) + ".mp4"));
        fs::copy_file(file(index % 2 ? "h264.mp4" : "hevc_hvc1.mp4"), files.back());
    }
    auto cache = makeCache();
    std::vector<std::future<std::optional<ProbeOutcome>>> answers;
    for (int question = 0; question < 20; ++question)
        answers.push_back(asio::co_spawn(pool, cache->probeOutcome(files[question % 10]), asio::use_future));
    for (int question = 0; question < 20; ++question) {
        auto outcome = answers[question].get();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->verdict.text, question % 2 ? "H.264 SDR passthrough." : "HEVC HDR10 passthrough.");
    }

    std::vector<std::string> runs = test_support::readLines(runLog / "runs");
    std::sort(runs.begin(), runs.end());
    std::vector<std::string> expected;
    for (const auto& path : files) expected.push_back(path.string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(runs, expected);
    std::vector<std::string> atOnce = test_support::readLines(runLog / "at-once");
    int most = 0;
    for (const auto& count : atOnce) most = std::max(most, std::stoi(count));
    EXPECT_LE(most, 4);
    EXPECT_GE(most, 2);
}

}  // namespace
}  // namespace velmora
