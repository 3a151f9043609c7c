/*
 * Runs the inspect tool as a child process and checks the JSON lines it prints together with its
 * exit status. The simple commands are judged by their last line alone, while the app-launch and
 * app-play tests keep every line and pick out those with a given key. Steps given on the command
 * line are echoed as "step" lines, which lets a test tie what was printed to the step before it.
 * The AppInspect fixture gives each test its own home folder, handed to the tool through the
 * environment, so no run touches the user's settings.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/base64.h"
#include "testing/files.h"
#include "testing/https_file_server.h"
#include "testing/inspect_command.h"
#include "testing/local_http_server.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Parses the last line that isn't empty. For "a\n{}\n" the last character that is no newline is at
// 3 and the newline before it at 1, so parsing starts at 2. The length end + 1 may reach past the
// line, but only newlines follow and the parser skips them. Output without such a line throws a
// parse error, which fails the test.
json lastLine(const std::vector<std::string>& arguments, int expectedStatus = 0) {
    const auto run = test_support::runInspect(arguments);
    EXPECT_EQ(run.status, expectedStatus) << run.output;
    const auto end = run.output.find_last_not_of('\n');
    const auto start = run.output.rfind('\n', end);
    return json::parse(run.output.substr(start == std::string::npos ? 0 : start + 1, end + 1));
}

TEST(InspectAppModel, PreviewAddressesAndTheIdleRule) {
    // Without a server port there is no address, and the key is still printed, as null.
    EXPECT_EQ(lastLine({"preview-url", "none", "AB", "Film"}), json({{"url", nullptr}}));
    const json preview = lastLine({"preview-url", "8790", "AB", "Who? #1"});
    EXPECT_TRUE(preview["url"].get<std::string>().starts_with("http://127.0.0.1:8790/hls/AB/")) << preview;
    // The title's "?", "#" and space must be escaped, or the player would take the rest of it for
    // a query or a fragment. The search starts at index 20, the last digit of the port, so it
    // covers the whole path.
    EXPECT_EQ(preview["url"].get<std::string>().find_first_of("?# ", 20), std::string::npos) << preview;

    struct Case {
        std::vector<std::string> arguments;
        json expected;
    };
    // The app is idle when no transcode is active, the phase is at rest and nothing was served
    // lately. A paused session still counts as active, while finished and failed ones don't, and a
    // failed phase is as restful as an idle one. The last two rows close in on the limit: 899.9 is
    // still too recent and 900.5 is long enough, while "none" means nothing was served at all.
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

// Runs the same command twice against one feed address. Only the hash in the feed changes between
// the runs, so the refusal and the later success both hang on it.
TEST(InspectAppModel, UpdateCheckRefusesAWrongHashAndRelaunchesAGoodUpdate) {
    test_support::HttpsFileServer server;
    test_support::TemporaryFolder work;
    const auto app = work.path() / "app";
    test_support::writeText(app / "velmora-companion", "old");
    const auto source = work.path() / "source";
    test_support::writeText(source / "velmora-companion", "new");
    const auto archive = server.files() / "update.tar.gz";
    // With -C and "." the archive holds the program at its top level, without the temporary
    // folder's path.
    ASSERT_EQ(std::system(("tar -C '" + source.string() + "' -czf '" + archive.string() + "' .").c_str()), 0);
    const std::string bytes = test_support::HttpsFileServer::read(archive);
    // Signed once and used in both feeds, so the signature is no reason for the first run to fail.
    const std::string signature = server.sign(archive);
    const auto key = server.publicKey();
    // Version 0.2 is above the 0.1 that the command claims to be, so there is an update to offer.
    // The hash is 64 zeros: the right length for a SHA-256 in hex, but not the archive's, so it is
    // the comparison that fails and not the parsing.
    json feed{{"version", "0.2"},
              {"build", "2"},
              {"archive", server.url("/update.tar.gz")},
              {"size", bytes.size()},
              {"sha256", std::string(64, '0')},
              {"signature",
               base64Encode({reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()})}};
    test_support::writeText(server.files() / "feed.json", feed.dump());
    // The server's certificate comes from its own authority, so the tool is told to accept that
    // one with --ca. The app folder is the temporary one, which is what --install replaces.
    const std::vector<std::string> check{"update-check", "--feed", server.url("/feed.json"), "--public-key",
                                         base64Encode(key), "--ca", server.caFile().string(), "--version", "0.1",
                                         "--app-folder", app.string(), "--install"};
    const auto refused = test_support::runInspect(check);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("{\"refused\":\"The update's SHA-256 doesn't match the feed.\"}"), std::string::npos)
        << refused.output;
    // A refusal has to leave the installed program untouched, not just report an error.
    EXPECT_EQ(test_support::readText(app / "velmora-companion"), "old");

    // The right hash this time.
    std::string hex;
    {
        FILE* pipe = ::popen(("sha256sum '" + archive.string() + "'").c_str(), "r");
        // sha256sum prints the 64 hex digits and then the file name. Only the digits are read, and
        // the 65th byte stays zero to end the string.
        char buffer[65] = {};
        ASSERT_EQ(std::fread(buffer, 1, 64, pipe), 64u);
        ::pclose(pipe);
        hex = buffer;
    }
    // The feed is rewritten under the same name, so the unchanged command line now finds the right
    // hash.
    feed["sha256"] = hex;
    test_support::writeText(server.files() / "feed.json", feed.dump());
    const auto good = test_support::runInspect(check);
    EXPECT_EQ(good.status, 0) << good.output;
    EXPECT_NE(good.output.find("{\"ready\":\"0.2\"}"), std::string::npos) << good.output;
    // The program to relaunch is the one in the app folder, at the same path as before the update.
    EXPECT_NE(good.output.find("{\"relaunch\":\"" + (app / "velmora-companion").string() + "\"}"), std::string::npos)
        << good.output;
    EXPECT_EQ(test_support::readText(app / "velmora-companion"), "new");
}

// The lines after the step line `step`, up to the next step other than a wait.
std::vector<json> afterStep(const std::vector<json>& lines, const std::string& step) {
    // Matches the whole object, so a line with further keys beside "step" isn't taken for the
    // step. The first match counts, and a step that never ran gives an empty list.
    auto at = std::find(lines.begin(), lines.end(), json{{"step", step}});
    if (at == lines.end()) return {};
    // Waits are passed over because what a step sets off may be printed only during the wait after
    // it. For "sharing=off wait=1.5 sharing=on" the lines after "sharing=off" run through the wait
    // and end before "sharing=on".
    auto end = std::find_if(at + 1, lines.end(), [](const json& line) {
        return line.contains("step") && !line["step"].get<std::string>().starts_with("wait=");
    });
    return {at + 1, end};
}

// The program's folders in a temporary home, with a free port, one share and an
// ffmpeg folder of stand-ins that answer at once in the settings.
class AppInspect : public ::testing::Test {
protected:
    // The members below are already initialized when this body runs, so the folders and the port
    // can go into the settings file.
    AppInspect() {
        test_support::writeText(films / "clip.mp4", "not a video");
        for (const char* tool : {"ffmpeg", "ffprobe"}) {
            // Each script prints its own name, as in "ffmpeg version test", which is enough for
            // the check of the tools at launch.
            test_support::writeText(tools / tool, "#!/bin/sh\necho \"$(basename \"$0\") version test\"\n");
            // The scripts are written as plain text files and can't be started until they have the
            // execute permission.
            fs::permissions(tools / tool, fs::perms::owner_all);
        }
        // The file lies below the folder that the environment passes as XDG_CONFIG_HOME, so the
        // tool reads it as its own settings.
        test_support::writeText(home.path() / "config" / "Velmora Companion" / "defaults.json",
                                json{{"port", port},
                                     {"ffmpegFolder", tools.string()},
                                     {"shares", {{"json", {{{"id", "8F0C9E58-8B0E-4B4E-9A57-0E8F5B3C7D11"},
                                                            {"name", "Films"},
                                                            {"path", films.string()}}}}}}}
                                    .dump());
    }

    // Checks the status without stopping, so the lines are still returned and later expectations
    // can show what was printed.
    std::vector<json> run(std::vector<std::string> arguments, int expectedStatus = 0) {
        const auto result = test_support::runInspect(std::move(arguments), environment);
        EXPECT_EQ(result.status, expectedStatus) << result.output;
        return test_support::jsonLines(result.output);
    }

    // Must stay the first member: the folders and the environment are built from its path, and
    // members are initialized in the order of their declaration.
    test_support::TemporaryFolder home;
    const fs::path films = home.path() / "Films";
    const fs::path tools = home.path() / "tools";
    const std::uint16_t port = testhttp::closedPort();
    const std::vector<std::string> environment = {
        "XDG_DATA_HOME=" + (home.path() / "data").string(), "XDG_CACHE_HOME=" + (home.path() / "cache").string(),
        "XDG_CONFIG_HOME=" + (home.path() / "config").string(), "HOME=" + home.path().string()};
};

// Each change is followed by a wait because the new announcement isn't printed at once. Without it
// the next step would begin first and the publication would be counted to the wrong step.
TEST_F(AppInspect, LaunchRunsItsStepsInOrderAndPublishesEachChangeOfSharingPortAndFolders) {
    const std::uint16_t second = testhttp::closedPort();
    const auto lines = run({"app-launch", "--computer-name", "Den", "--host-name", "den", "--interface",
                            "eth0=192.0.2.10", "--interface", "wlan0=192.0.2.11", "wait=1.5", "urls", "sharing=off",
                            "wait=1.5", "sharing=on", "wait=1.5", "unshare", "wait=1.5",
                            "share=Films=" + films.string(), "wait=1.5", "port=" + std::to_string(second), "wait=0.5"});
    // Compares the whole list, so a launch step that is added, repeated or moved fails here.
    EXPECT_EQ(test_support::linesWith(lines, "launch"),
              (std::vector<json>{"reapStaleFFmpeg", "refreshShares", "startBrowsing", "activateUpdates", "startServer",
                                 "checkTools", "startScan"}));
    // The port of the settings comes first, then the one from the "port=" step.
    EXPECT_EQ(test_support::linesWith(lines, "serverPort"), (std::vector<json>{port, second}));
    EXPECT_EQ(test_support::linesWith(lines, "toolsChecked"), std::vector<json>{true});
    EXPECT_TRUE(test_support::linesWith(lines, "serverError").empty()) << "it stayed none";

    const auto published = test_support::linesWith(lines, "publish");
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published[0]["name"], "Velmora Companion on Den");
    EXPECT_EQ(published[0]["port"], port);
    const json& txt = published[0]["txt"];
    EXPECT_EQ(txt["app"], "velmora-companion");
    // The plain host name "den" is completed with ".local", the domain of multicast DNS.
    EXPECT_EQ(txt["host"], "den.local");
    // The addresses are joined in the order of the --interface options.
    EXPECT_EQ(txt["ip"], "192.0.2.10,192.0.2.11");
    // In the TXT record the port is text, while the publication itself carries it as a number.
    EXPECT_EQ(txt["port"], std::to_string(port));
    EXPECT_EQ(txt["sharing"], "1");
    EXPECT_EQ(txt["name"], "Den");

    const std::string base = ":" + std::to_string(port);
    EXPECT_EQ(test_support::linesWith(afterStep(lines, "urls"), "serverURL"), std::vector<json>{"http://den.local" + base});
    // Of the two interfaces the first one gives the address.
    EXPECT_EQ(test_support::linesWith(afterStep(lines, "urls"), "ipURL"), std::vector<json>{"http://192.0.2.10" + base});

    struct Case {
        std::string step;
        std::vector<json> statuses;
        std::vector<std::string> sharing;  // of each publication the step made
    };
    // The flag is "1" only while sharing is on and there is a folder to share. That is why
    // "unshare" publishes "0" although sharing was switched back on before it, and why adding the
    // folder again is enough to return to "1".
    const std::vector<Case> cases{
        {"sharing=off", {{{"case", "off"}}}, {"0"}},
        {"sharing=on", {{{"case", "waiting"}}}, {"1"}},
        {"unshare", {{{"case", "noFolders"}}}, {"0"}},
        {"share=Films=" + films.string(), {{{"case", "waiting"}}}, {"1"}},
    };
    for (const auto& row : cases) {
        const auto following = afterStep(lines, row.step);
        std::vector<std::string> sharing;
        for (const auto& publication : test_support::linesWith(following, "publish")) sharing.push_back(publication["txt"]["sharing"]);
        // Equality also bounds the number of publications: a step that announced itself twice
        // would give two entries.
        EXPECT_EQ(sharing, row.sharing) << row.step;
        EXPECT_EQ(test_support::linesWith(following, "shareStatus"), row.statuses) << row.step;
    }
    const auto moved = test_support::linesWith(afterStep(lines, "port=" + std::to_string(second)), "publish");
    // Moving the server announces the new port in a single publication.
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0]["port"], second);
    // Searching from the end finds the last publication. The withdrawal must then lie between the
    // end and that line, so one made earlier, before a new announcement, doesn't count.
    const auto lastPublished = std::find_if(lines.rbegin(), lines.rend(), [](const json& line) {
        return line.contains("publish");
    });
    EXPECT_NE(std::find(lines.rbegin(), lastPublished, json{{"withdraw", true}}), lastPublished)
        << "quitting withdraws the announcement";
}

TEST_F(AppInspect, AFailedAnnouncementTellsTheUserToAddThisComputerByHandAndNoHostNameNamesTheAddress) {
    // The failure code is passed in, so the error path runs without a real discovery service
    // failing.
    const auto lines = run({"app-launch", "--computer-name", "Den", "--no-host-name", "--interface",
                            "eth0=192.0.2.20", "--advertise-failure", "-65548", "wait=1.5", "urls"});
    const auto published = test_support::linesWith(lines, "publish");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]["txt"]["host"], "192.0.2.20") << "no host name: the first address";
    const auto statuses = test_support::linesWith(lines, "shareStatus");
    // A single status means the failure is reported straight away, with no "waiting" printed
    // before it.
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0]["case"], "byHand");
    EXPECT_NE(statuses[0]["sentence"].get<std::string>().find("(error -65548)"), std::string::npos) << statuses[0];
    // The address shown to the user falls back just as the TXT record does.
    EXPECT_EQ(test_support::linesWith(lines, "serverURL"), std::vector<json>{"http://192.0.2.20:" + std::to_string(port)});
}

TEST_F(AppInspect, AStepItDoesNotKnowOrABadTVFails) {
    // The cases are an unknown step, a TV without a host, an interface whose address is a name,
    // and the selection of a TV that isn't known. The first list spells out its type so that the
    // others can be bare braces.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"app-launch", "fly"}, {"app-launch", "--tv", "{\"name\": \"Den\"}"},
          {"app-launch", "--interface", "eth0=den.local"}, {"app-play", "select=127.0.0.1:1"}})
        run(arguments, 1);
}

TEST_F(AppInspect, PlayKeepsTheFileWaitingUntilATVIsChosenThenPrefersTheChosenOne) {
    // Creating a network namespace needs rights that many build machines don't give, so the test
    // is skipped there.
    if (std::system("unshare -n true") != 0) GTEST_SKIP() << "no network namespaces here";
    // Discovery leaves out this computer's own addresses, so the TVs stand on addresses
    // that only the command's namespace has: its sends start, find nobody, and stay there.
    const auto isolated = [&](const std::vector<std::string>& arguments) {
        // A new namespace starts with its loopback down and without other addresses, so the shell
        // sets both up first. The "sh" after the script becomes $0, and "$@" is then env, the
        // fixture's variables and the inspect command, which exec puts in the shell's place.
        std::vector<std::string> shell{"-n", "/bin/sh", "-c",
                                       "ip link set lo up && ip addr add 192.0.2.30/32 dev lo && "
                                       "ip addr add 192.0.2.31/32 dev lo && exec \"$@\"",
                                       "sh", "/usr/bin/env"};
        shell.insert(shell.end(), environment.begin(), environment.end());
        shell.push_back(VELMORA_INSPECT);
        shell.insert(shell.end(), arguments.begin(), arguments.end());
        const auto output = test_support::runAwaitable(
            ProcessRunner::runTool("/usr/bin/unshare", std::move(shell), std::chrono::seconds(120)));
        std::cerr << output.stderrBytes;
        EXPECT_EQ(output.status, 0) << output.stdoutBytes;
        return test_support::jsonLines(output.stdoutBytes);
    };
    const auto tv = [](const std::string& name, const std::string& host) {
        return json{{"name", name}, {"host", host}, {"port", 8090}, {"velmoraSeen", true}}.dump();
    };
    const std::string link = "http://127.0.0.1:1/show/index.m3u8";
    // The link is played before any TV exists, so it is kept as pending. Choosing the TV sends it
    // and clears it, which gives the two values in each list below.
    const auto waiting =
        isolated({"app-play", "play=" + link, "tv=" + tv("Den", "192.0.2.30"), "select=192.0.2.30:8090", "wait=2"});
    EXPECT_EQ(test_support::linesWith(waiting, "selectedTV"), (std::vector<json>{nullptr, "192.0.2.30:8090"}));
    EXPECT_EQ(test_support::linesWith(waiting, "pendingFile"), (std::vector<json>{link, nullptr}));
    // Other phases may be printed around it, so only the presence of this one is checked.
    const auto phases = test_support::linesWith(waiting, "phase");
    EXPECT_NE(std::find(phases.begin(), phases.end(), json{{"case", "preparing"}, {"text", "Starting on Den\u2026"}}),
              phases.end())
        << json(phases);

    // Both TVs are known from the start and the second is the selected one, so a send that simply
    // took the first would name Den instead of Loft.
    const auto chosen = isolated({"app-play", "--tv", tv("Den", "192.0.2.30"), "--tv", tv("Loft", "192.0.2.31"),
                                  "--selected", "192.0.2.31:8090", "play=" + link, "wait=2"});
    EXPECT_EQ(test_support::linesWith(chosen, "selectedTV"), std::vector<json>{"192.0.2.31:8090"});
    EXPECT_TRUE(test_support::linesWith(chosen, "pendingFile").empty()) << "a TV was known";
    const auto started = test_support::linesWith(chosen, "phase");
    EXPECT_NE(std::find(started.begin(), started.end(), json{{"case", "preparing"}, {"text", "Starting on Loft\u2026"}}),
              started.end())
        << json(started);
}

}  // namespace
}  // namespace velmora
