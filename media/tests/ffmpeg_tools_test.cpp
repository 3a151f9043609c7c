#include "media/ffmpeg_tools.h"

#include <boost/url/parse.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/process_runner.h"
#include "media/video_file_extensions.h"
#include "testing/process_test_support.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test_support::runAwaitable;
namespace fs = std::filesystem;

const char* const encoderListing =
    "Encoders:\n"
    " V..... = Video\n"
    " A..... = Audio\n"
    " ..F... = Frame-level multithreading\n"
    " ------\n"
    " V....D libx264              libx264 H.264 / AVC / MPEG-4 AVC (codec h264)\n"
    " V....D hevc_videotoolbox    VideoToolbox H.265 Encoder (codec hevc)\n"
    "\tV....D tabbed\tname\n"
    " A....D aac                  AAC (Advanced Audio Coding)\n"
    " A....D aac                  duplicate row\n"
    " V..... lonely\n";

TEST(ParseEncoderList, TakesTheNamesOfFlagRowsOnly) {
    EXPECT_EQ(parseEncoderList(encoderListing),
              (std::set<std::string>{"libx264", "hevc_videotoolbox", "aac", "lonely"}));
    EXPECT_EQ(parseEncoderList(""), std::set<std::string>{});
}

TEST(ParseVersionWord, IsTheThirdBlankSeparatedWordOfTheFirstLine) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"ffmpeg version 5.1.2-3 Copyright (c) 2000-2022\nbuilt with gcc", "5.1.2-3"},
        {"ffmpeg version\nsecond line has many words", "unknown"},
        {"ffmpeg  version 6.0", "version"},
        {"ffmpeg version n7.1", "n7.1"},
        {"", "unknown"},
    };
    for (const auto& [output, version] : cases) EXPECT_EQ(parseVersionWord(output), version) << output;
}

TEST(ToolsSearchFolders, CustomThenOwnThenUsualThenAbsolutePathFolders) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const std::vector<fs::path> usual{"/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin", "/usr/bin"};
    auto expected = [&](std::vector<fs::path> before, std::vector<fs::path> after) {
        before.insert(before.end(), usual.begin(), usual.end());
        before.insert(before.end(), after.begin(), after.end());
        return before;
    };
    EXPECT_EQ(toolsSearchFolders("~/tools", "/app/libexec/velmora-companion", "/a::/b:"),
              expected({fs::path(home) / "tools", "/app/libexec/velmora-companion"}, {"/a", "/b"}));
    EXPECT_EQ(toolsSearchFolders("", "/own", nullptr), expected({"/own"}, {}));
    EXPECT_EQ(toolsSearchFolders(std::nullopt, "/own", ".:bin::/usr/bin"), expected({"/own"}, {"/usr/bin"}))
        << "relative PATH entries are skipped, repeated folders are not";
}

// A folder with stand-in tools that answer like ffmpeg and ffprobe; each run
// of a tool leaves its name and arguments in "runs".
struct FakeTools {
    enum class Flaw { none, noProbe, brokenProbe, failingVersion, shortVersion };

    FakeTools(const fs::path& folder, Flaw flaw) : folder(folder) {
        const std::string log = "echo \"$(basename \"$0\") $*\" >> '" + (folder / "runs").string() + "'\n";
        const std::string version = flaw == Flaw::shortVersion ? "ffmpeg version" : "ffmpeg version 9.9-test Copyright";
        test_support::writeScript(folder / "ffmpeg", log +
                                                         "case \"$2\" in\n"
                                                         "-version) echo '" +
                                                         version + "'; exit " +
                                                         (flaw == Flaw::failingVersion ? "1" : "0") +
                                                         ";;\n"
                                                         "-encoders) cat <<'EOF'\n" +
                                                         encoderListing + "EOF\n;;\nesac");
        if (flaw != Flaw::noProbe) {
            test_support::writeScript(folder / "ffprobe", log + "echo 'ffprobe version 9.9-test'; exit " +
                                                              (flaw == Flaw::brokenProbe ? "1" : "0"));
        }
    }

    std::string runs() const { return test_support::readText(folder / "runs"); }

    fs::path folder;
};

TEST(LocateTools, TakesTheFirstFolderWhoseToolsBothRun) {
    test_support::TemporaryFolder root;
    const FakeTools noProbe(root.path() / "no-probe", FakeTools::Flaw::noProbe);
    const FakeTools brokenProbe(root.path() / "broken-probe", FakeTools::Flaw::brokenProbe);
    const FakeTools failingVersion(root.path() / "failing-version", FakeTools::Flaw::failingVersion);
    const FakeTools good(root.path() / "good", FakeTools::Flaw::none);
    const FakeTools later(root.path() / "later", FakeTools::Flaw::none);

    const auto tools = runAwaitable(locateToolsIn({root.path() / "missing", noProbe.folder, brokenProbe.folder,
                                                   failingVersion.folder, good.folder, later.folder}));
    ASSERT_TRUE(tools);
    EXPECT_EQ(tools->ffmpeg, good.folder / "ffmpeg");
    EXPECT_EQ(tools->ffprobe, good.folder / "ffprobe");
    EXPECT_EQ(tools->version, "9.9-test");
    EXPECT_EQ(tools->encoders, parseEncoderList(encoderListing));
    EXPECT_FALSE(tools->isBundled());

    EXPECT_EQ(noProbe.runs(), "") << "a folder without ffprobe costs no run";
    EXPECT_EQ(brokenProbe.runs(), "ffmpeg -hide_banner -version\nffprobe -hide_banner -version\n");
    EXPECT_EQ(failingVersion.runs(), "ffmpeg -hide_banner -version\n");
    EXPECT_EQ(good.runs(),
              "ffmpeg -hide_banner -version\nffprobe -hide_banner -version\nffmpeg -hide_banner -encoders\n");
    EXPECT_EQ(later.runs(), "");
}

TEST(LocateTools, AShortVersionLineIsUnknownAndNoFolderIsNothing) {
    test_support::TemporaryFolder root;
    const FakeTools shortVersion(root.path() / "short", FakeTools::Flaw::shortVersion);
    const auto tools = runAwaitable(locateToolsIn({shortVersion.folder}));
    ASSERT_TRUE(tools);
    EXPECT_EQ(tools->version, "unknown");

    const FakeTools broken(root.path() / "broken", FakeTools::Flaw::brokenProbe);
    EXPECT_EQ(runAwaitable(locateToolsIn({broken.folder, root.path() / "missing"})), std::nullopt);
}

TEST(LocateTools, TheCustomFolderComesFirst) {
    test_support::TemporaryFolder root;
    const FakeTools custom(root.path() / "custom", FakeTools::Flaw::none);
    const auto tools = runAwaitable(locateTools(custom.folder.string()));
    ASSERT_TRUE(tools);
    EXPECT_EQ(tools->ffmpeg.parent_path(), custom.folder);
}

TEST(FFmpegTools, OwnCopyIsRecognisedThroughDotDot) {
    const fs::path own = bundledToolsFolder();
    ASSERT_FALSE(own.empty());
    EXPECT_TRUE((FFmpegTools{own / ".." / "velmora-companion" / "ffmpeg", own / "ffprobe", "1", {}}.isBundled()));
    EXPECT_TRUE((FFmpegTools{own / "ffmpeg", own / "ffprobe", "1", {}}.isBundled()));
    EXPECT_FALSE((FFmpegTools{"/usr/bin/ffmpeg", own / "ffprobe", "1", {}}.isBundled())) << "only ffmpeg counts";
}

TEST(InputArguments, NameOneSourceWithItsProtocolsFenced) {
    using Arguments = std::vector<std::string>;
    const std::vector<std::pair<std::string, Arguments>> links{
        {"file:///Movies/My%20Film.mkv", {"-protocol_whitelist", "file", "-i", "/Movies/My Film.mkv"}},
        {"https://example.com/live/Index.M3U8?token=1",
         {"-protocol_whitelist", "http,https,tls,tcp,crypto", "-rw_timeout", "20000000", "-allowed_extensions", "ALL",
          "-allowed_segment_extensions", "ALL", "-extension_picky", "0", "-i",
          "https://example.com/live/Index.M3U8?token=1"}},
        {"HTTP://example.com/a/manifest.mpd",
         {"-protocol_whitelist", "http,https,tls,tcp,crypto", "-rw_timeout", "20000000", "-i",
          "HTTP://example.com/a/manifest.mpd"}},
    };
    for (const auto& [link, arguments] : links) EXPECT_EQ(inputArguments(*boost::urls::parse_uri(link)), arguments);

    EXPECT_EQ(inputArguments(fs::path("/Movies/a \"b\" $c.mp4")),
              (Arguments{"-protocol_whitelist", "file", "-i", "/Movies/a \"b\" $c.mp4"}));
    EXPECT_EQ(inputArguments(fs::path("concat:a.ts|b.ts")).back(), fs::current_path() / "concat:a.ts|b.ts")
        << "a relative path can't be read as a protocol";

    for (const char* refused : {"ftp://example.com/a.mkv", "rtmp://example.com/live", "data:,x"}) {
        EXPECT_THROW(inputArguments(*boost::urls::parse_uri(refused)), UnsupportedSourceError) << refused;
    }
}

TEST(VideoFileExtensions, TheFixedSetOfLowerCaseExtensions) {
    EXPECT_EQ(videoFileExtensions().size(), 26u);
    for (const char* video : {"mkv", "mp4", "m2ts", "rmvb", "evo"}) EXPECT_TRUE(videoFileExtensions().contains(video));
    for (const char* other : {"MKV", "mk3d", "iso", "srt", ""}) EXPECT_FALSE(videoFileExtensions().contains(other));
}

}  // namespace
}  // namespace velmora
