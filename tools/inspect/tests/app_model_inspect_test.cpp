#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "base/base64.h"
#include "testing/files.h"
#include "testing/https_file_server.h"
#include "testing/inspect_command.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

using nlohmann::json;

json lastLine(const std::vector<std::string>& arguments, int expectedStatus = 0) {
    const auto run = test_support::runInspect(arguments);
    EXPECT_EQ(run.status, expectedStatus) << run.output;
    const auto end = run.output.find_last_not_of('\n');
    const auto start = run.output.rfind('\n', end);
    return json::parse(run.output.substr(start == std::string::npos ? 0 : start + 1, end + 1));
}

TEST(InspectAppModel, PreviewAddressesAndTheIdleRule) {
    EXPECT_EQ(lastLine({"preview-url", "none", "AB", "Film"}), json({{"url", nullptr}}));
    const json preview = lastLine({"preview-url", "8790", "AB", "Who? #1"});
    EXPECT_TRUE(preview["url"].get<std::string>().starts_with("http://127.0.0.1:8790/hls/AB/")) << preview;
    EXPECT_EQ(preview["url"].get<std::string>().find_first_of("?# ", 20), std::string::npos) << preview;

    struct Case {
        std::vector<std::string> arguments;
        json expected;
    };
    const std::vector<Case> cases{
        {{"--sessions", "idle,finished,failed", "--phase", "failed", "--last-served-ago", "none"},
         {{"activeTranscodeCount", 0}, {"idle", true}}},
        {{"--sessions", "paused", "--phase", "idle", "--last-served-ago", "none"},
         {{"activeTranscodeCount", 1}, {"idle", false}}},
        {{"--sessions", "", "--phase", "playing", "--last-served-ago", "none"},
         {{"activeTranscodeCount", 0}, {"idle", false}}},
        {{"--sessions", "", "--phase", "idle", "--last-served-ago", "899.9"},
         {{"activeTranscodeCount", 0}, {"idle", false}}},
        {{"--sessions", "", "--phase", "idle", "--last-served-ago", "900.5"},
         {{"activeTranscodeCount", 0}, {"idle", true}}},
    };
    for (const auto& row : cases) {
        std::vector<std::string> arguments{"app-idle"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        EXPECT_EQ(lastLine(arguments), row.expected) << json(row.arguments);
    }
}

TEST(InspectAppModel, UpdateCheckRefusesAWrongHashAndRelaunchesAGoodUpdate) {
    test_support::HttpsFileServer server;
    test_support::TemporaryFolder work;
    const auto app = work.path() / "app";
    test_support::writeText(app / "velmora-companion", "old");
    const auto source = work.path() / "source";
    test_support::writeText(source / "velmora-companion", "new");
    const auto archive = server.files() / "update.tar.gz";
    ASSERT_EQ(std::system(("tar -C '" + source.string() + "' -czf '" + archive.string() + "' .").c_str()), 0);
    const std::string bytes = test_support::HttpsFileServer::read(archive);
    const std::string signature = server.sign(archive);
    const auto key = server.publicKey();
    json feed{{"version", "0.2"},
              {"build", "2"},
              {"archive", server.url("/update.tar.gz")},
              {"size", bytes.size()},
              {"sha256", std::string(64, '0')},
              {"signature",
               base64Encode({reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()})}};
    test_support::writeText(server.files() / "feed.json", feed.dump());
    const std::vector<std::string> check{"update-check", "--feed", server.url("/feed.json"), "--public-key",
                                         base64Encode(key), "--ca", server.caFile().string(), "--version", "0.1",
                                         "--app-folder", app.string(), "--install"};
    const auto refused = test_support::runInspect(check);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("{\"refused\":\"The update's SHA-256 doesn't match the feed.\"}"), std::string::npos)
        << refused.output;
    EXPECT_EQ(test_support::readText(app / "velmora-companion"), "old");

    // The right hash this time.
    std::string hex;
    {
        FILE* pipe = ::popen(("sha256sum '" + archive.string() + "'").c_str(), "r");
        char buffer[65] = {};
        ASSERT_EQ(std::fread(buffer, 1, 64, pipe), 64u);
        ::pclose(pipe);
        hex = buffer;
    }
    feed["sha256"] = hex;
    test_support::writeText(server.files() / "feed.json", feed.dump());
    const auto good = test_support::runInspect(check);
    EXPECT_EQ(good.status, 0) << good.output;
    EXPECT_NE(good.output.find("{\"ready\":\"0.2\"}"), std::string::npos) << good.output;
    EXPECT_NE(good.output.find("{\"relaunch\":\"" + (app / "velmora-companion").string() + "\"}"), std::string::npos)
        << good.output;
    EXPECT_EQ(test_support::readText(app / "velmora-companion"), "new");
}

}  // namespace
}  // namespace velmora
