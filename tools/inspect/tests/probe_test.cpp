/*
 * Makes a short HDR movie with ffmpeg, runs the tool's probe command on it twice and compares the
 * two JSON answers. The fixture puts its own ffmpeg and ffprobe scripts in a temporary tools
 * folder, and the ffprobe script logs its runs so that the test can count them afterwards. Both
 * commands share one set of data folders, so the second can answer from the cache file that the
 * first one left.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "testing/files.h"
#include "testing/inspect_command.h"
#include "testing/probe_fixtures.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A tools folder with Debian's ffmpeg and an ffprobe that counts its runs.
class InspectProbe : public ::testing::Test {
protected:
    void SetUp() override {
        runLog = tools / "log";
        fs::create_directory(runLog);
        test_support::writeScript(tools / "ffmpeg", "exec /usr/bin/ffmpeg \"$@\"\n");
        test_support::writeScript(tools / "ffprobe", test_support::countingProbe(runLog));
    }

    // A one-second HEVC PQ video tagged hev1.
    fs::path hevcHev1Movie() {
        const fs::path movie = tools / "movie.mp4";
        const std::string command =
            "/usr/bin/ffmpeg -v error -y -f lavfi -i testsrc=size=64x64:rate=25:duration=1 "
            "-c:v libx265 -pix_fmt yuv420p10le "
            "-x265-params log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc "
            "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -tag:v hev1 '" +
            movie.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return movie;
    }

    test_support::TemporaryFolder toolsFolder;
    // Must stay declared after toolsFolder, since members are initialised in the order of their
    // declaration.
    const fs::path tools = toolsFolder.path();
    fs::path runLog;
};

// The three XDG variables point into `home`, so what one call stores is found by the next call
// with the same `home`.
std::string inspectProbe(const fs::path& home, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "probe");
    return test_support::runInspect(
               arguments, {"XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
                           "XDG_CONFIG_HOME=" + (home / "config").string()})
        .output;
}

TEST_F(InspectProbe, ShowsCacheHitsOnASecondRun) {
    const fs::path movie = hevcHev1Movie();
    const std::vector<std::string> arguments{"--tools", tools.string(), movie.string()};
    auto first = nlohmann::json::parse(inspectProbe(tools, arguments));
    auto second = nlohmann::json::parse(inspectProbe(tools, arguments));
    EXPECT_EQ(first["cached"], false);
    EXPECT_EQ(second["cached"], true);
    EXPECT_EQ(second["source"], movie.string());
    EXPECT_EQ(second["outcome"]["verdict"]["direct"]["_0"], "HEVC HDR10 passthrough.");
    EXPECT_EQ(second["outcome"], first["outcome"]);
    // Two commands but one logged run: the second answer came without ffprobe.
    EXPECT_EQ(test_support::readLines(runLog / "runs").size(), 1u);
    EXPECT_TRUE(fs::exists(tools / "data" / "Velmora Companion" / "probe-cache.json"));
}

}  // namespace
}  // namespace velmora
