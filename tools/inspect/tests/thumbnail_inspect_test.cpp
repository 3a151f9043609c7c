/*
 * Checks two commands that derive names from their input: transcode-id, which prints a text and
 * the hash made from it, and thumbnail, which saves a picture and prints its path. The first test
 * works out the expected text with the same plan functions that the request describes, after
 * giving a file a fixed size and time. The thumbnail tests put a logging ffmpeg in front of the
 * real one and count its lines to tell a new picture from a reused one. They need ffmpeg and
 * ffprobe in /usr/bin and are skipped without them.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "base/process_runner.h"
#include "media/media_info.h"
#include "testing/files.h"
#include "testing/inspect_command.h"
#include "testing/run_awaitable.h"
#include "testing/temporary_folder.h"
#include "transcode/hardware_support.h"
#include "transcode/session_id.h"
#include "transcode/transcode_plan.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Used twice, once as JSON in the request and once for the plan built in the test, so both sides
// must describe the same clip.
MediaInfo highPredictiveClip() {
    MediaInfo info;
    info.formatName = "mov,mp4,m4a,3gp,3g2,mj2";
    info.duration = 30;
    info.video = MediaInfo::Video{};
    info.video->codec = "h264";
    info.video->profile = "High 4:4:4 Predictive";
    info.video->width = 1280;
    info.video->height = 720;
    info.video->fps = 25;
    return info;
}

TEST(InspectTranscodeID, PrintsTheHashedTextAndTheID) {
    test_support::TemporaryFolder folder;
    // There is no hardware decoder, so the request has to allow software decoding. With that off,
    // the tool refuses to make a plan.
    const HardwareSupport hardware{.hevcEncoder = true, .h264Encoder = true, .hardwareDecoders = {}};
    const nlohmann::json request{{"title", "Clip"},
                                 {"info", highPredictiveClip()},
                                 {"quality", "balanced"},
                                 {"allowSoftwareDecode", true},
                                 {"hardware", hardware}};
    const auto requestFile = folder.path() / "request.json";
    test_support::writeText(requestFile, request.dump());
    const auto clip = folder.write("Clip.mp4", std::string(777, 'c'));
    // Access and modification time are both set, to a whole second plus 500000000 ns. That is the
    // .5 in the expected text, and a half has an exact binary value, so it prints without
    // rounding.
    const struct timespec times[2] = {{1700000000, 500000000}, {1700000000, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, clip.c_str(), times, 0), 0);

    // Computed instead of written out, so this test is about how the text is put together and not
    // about the fingerprint's own form.
    const std::string fingerprint = planFingerprint(
        makeTranscodePlan("Clip", highPredictiveClip(), TranscodeSettings::Quality::balanced, true, hardware));
    struct Case {
        std::string source;
        std::string text;
    };
    // The text is source, size, modification time, fingerprint and encoder names, joined with
    // bars. The file gives 777 and 1700000000.5, while a link has neither and gives 0 and 0.0.
    for (const auto& test : std::vector<Case>{
             {clip.string(), clip.string() + "|777|1700000000.5|" + fingerprint + "|libx264+libx265"},
             {"https://example.com/v.mkv", "https://example.com/v.mkv|0|0.0|" + fingerprint + "|libx264+libx265"}}) {
        SCOPED_TRACE(test.source);
        const auto run =
            test_support::runInspect({"transcode-id", requestFile.string(), test.source, "libx264+libx265"});
        ASSERT_EQ(run.status, 0);
        const auto output = nlohmann::json::parse(run.output);
        EXPECT_EQ(output["text"], test.text);
        EXPECT_EQ(output["id"], sha256Prefix(test.text, 10));
    }
}

// The system's ffmpeg behind a wrapper that logs every frame grab.
class InspectThumbnail : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/ffmpeg") || !fs::exists("/usr/bin/ffprobe")) GTEST_SKIP() << "no ffmpeg in /usr/bin";
        // The script logs a call when -frames:v is among its arguments, one line per grab, so
        // other uses of ffmpeg aren't counted. exec then hands over to the real program, whose
        // exit status reaches the caller unchanged.
        test_support::writeScript(folder.path() / "bin/ffmpeg", "case \"$*\" in *-frames:v*) echo \"$*\" >> '" +
                                                                    grabs().string() +
                                                                    "';; esac\nexec /usr/bin/ffmpeg \"$@\"");
        // ffprobe needs no counting, so a link is enough. Its bin folder must exist by now, which
        // is why the script is written first.
        fs::create_symlink("/usr/bin/ffprobe", folder.path() / "bin/ffprobe");
    }

    fs::path grabs() const { return folder.path() / "grabs.log"; }
    fs::path thumbnails() const { return folder.path() / "cache/Velmora Companion/Thumbnails"; }

    // Keeps the same cache folder for all calls in a test, which lets a second call find the
    // pictures of the first.
    test_support::InspectRun thumbnail(std::vector<std::string> files) {
        std::vector<std::string> arguments{"thumbnail", "--tools", (folder.path() / "bin").string(), "--duration", "2"};
        arguments.insert(arguments.end(), files.begin(), files.end());
        return test_support::runInspect(arguments, {"XDG_CACHE_HOME=" + (folder.path() / "cache").string(),
                                                    "XDG_DATA_HOME=" + (folder.path() / "data").string(),
                                                    "XDG_CONFIG_HOME=" + (folder.path() / "config").string()});
    }

    test_support::TemporaryFolder folder;
};

TEST_F(InspectThumbnail, MakesEachPictureOnceInTheThumbnailsFolder) {
    const auto clip = folder.path() / "clip.mp4";
    const auto made = test_support::runAwaitable(ProcessRunner::runTool(
        "/usr/bin/ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                            "testsrc2=size=1280x720:rate=25:duration=2", "-pix_fmt", "yuv420p", clip.string()}));
    ASSERT_EQ(made.status, 0) << made.stderrText();
    const auto text = folder.write("notes.mp4", "not a video");

    const auto first = thumbnail({clip.string(), clip.string()});
    ASSERT_EQ(first.status, 0);
    std::vector<nlohmann::json> printed;
    // Takes the output apart at each newline and parses every piece as JSON. Text after the last
    // newline would be left out.
    for (std::size_t at = 0, end; (end = first.output.find('\n', at)) != std::string::npos; at = end + 1)
        printed.push_back(nlohmann::json::parse(first.output.substr(at, end - at)));
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0], printed[1]);
    const fs::path jpeg = printed[0].get<std::string>();
    EXPECT_EQ(jpeg.parent_path(), thumbnails());
    EXPECT_EQ(jpeg.stem().string().size(), 24u);
    EXPECT_EQ(jpeg.extension(), ".jpg");
    EXPECT_EQ(test_support::readLines(grabs()).size(), 1u) << "one file named twice ran ffmpeg twice";

    const auto size = test_support::runAwaitable(ProcessRunner::runTool(
        "/usr/bin/ffprobe",
        {"-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", jpeg.string()}));
    // The 1280x720 source comes out at half its size in both directions, so its shape is kept.
    EXPECT_EQ(size.stdoutBytes, "mjpeg,640,360\n");

    // One good file and one that isn't a video: the good one still prints its path, the other
    // prints null and turns the status to 1.
    const auto second = thumbnail({clip.string(), text.string()});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.output, nlohmann::json(jpeg.string()).dump() + "\nnull\n");
    // One grab is from the first command and one is the failed try on notes.mp4. A third line
    // would mean that the clip was grabbed again.
    EXPECT_EQ(test_support::readLines(grabs()).size(), 2u) << "an existing picture was made again";
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(thumbnails())) kept.push_back(entry.path());
    EXPECT_EQ(kept, std::vector<fs::path>{jpeg}) << "a failed grab left a file";
}

}  // namespace
}  // namespace velmora
