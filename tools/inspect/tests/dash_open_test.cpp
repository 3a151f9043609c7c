// dash-open through the built tool, against an origin on 127.0.0.1.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "streams/dash_sessions.h"
#include "testing/dash_relay_fixtures.h"
#include "testing/inspect_command.h"

namespace velmora {
namespace {

// One good address and one refused address go through a single run, then the good one goes again
// with a tools folder that has no ffmpeg. The first run takes its tools from /usr/bin, so the
// machine must have them there.
TEST(DASHOpenInspect, PrintsOneLinePerAddressAndRemembersTheStreams) {
    test_support::DASHOrigin origin;
    test_support::serveFolder(origin, "/show/", test_support::ladderStream());
    test_support::TemporaryFolder home;
    const std::string url = origin.url("/show/manifest.mpd");
    // All three XDG folders point into the temporary home, so the run neither reads nor changes
    // the streams of the user who runs the tests.
    const std::vector<std::string> environment = {"XDG_DATA_HOME=" + (home.path() / "data").string(),
                                                  "XDG_CACHE_HOME=" + (home.path() / "cache").string(),
                                                  "XDG_CONFIG_HOME=" + (home.path() / "config").string()};
    const auto run =
        test_support::runInspect({"dash-open", "--tools", "/usr/bin", url, "file:///etc/passwd"}, environment);
    // One failed address is enough for status 1, although the other one opened.
    EXPECT_EQ(run.status, 1);
    const auto lines = test_support::jsonLines(run.output);
    ASSERT_EQ(lines.size(), 2u) << run.output;
    EXPECT_EQ(lines[0]["url"], url);
    EXPECT_EQ(lines[0]["id"], dashSessionID(url));
    EXPECT_EQ(lines[0]["title"], "show");
    EXPECT_EQ(lines[0]["plan"], "passthrough");
    EXPECT_NE(lines[0]["text"].get<std::string>().find("2 renditions"), std::string::npos) << lines[0];
    // The whole object is compared, so a refused address gets no id, title or plan.
    EXPECT_EQ(lines[1], (nlohmann::json{{"url", "file:///etc/passwd"},
                                        {"error", "The companion fetches DASH streams over HTTP and HTTPS only."}}));
    // The store maps session id to address. Comparing all of it also shows that the file address
    // wasn't remembered.
    const auto stored = test_support::fileBytes(home.path() / "data" / "Velmora Companion" / "dash-streams.json");
    EXPECT_EQ(nlohmann::json::parse(stored), (nlohmann::json{{dashSessionID(url), url}}));

    const auto without = test_support::runInspect({"dash-open", "--tools", home.path().string(), url}, environment);
    EXPECT_EQ(without.status, 1);
    EXPECT_NE(without.output.find("ffmpeg didn't start"), std::string::npos) << without.output;
}

}  // namespace
}  // namespace velmora
