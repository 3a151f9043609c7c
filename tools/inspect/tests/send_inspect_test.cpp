// route, send, recents and hls-name through the built tool, over folders of their own,
// against the fake Velmora app on 127.0.0.1; curl and ffprobe read what route serves.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/send_services.h"
#include "testing/fake_velmora_app.h"
#include "testing/inspect_command.h"
#include "testing/link_test_peer.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::FakeVelmoraApp;
using test_support::runInspect;

// Gives each test a temporary home with a Films folder and one small playlist in Films/Holiday.
// The tests pass `environment` to the tool, so recents and other stored data start empty and are
// shared between runs of the same test, but not between tests.
class SendInspect : public ::testing::Test {
protected:
    test_support::TemporaryFolder home;
    // `films` and `environment` are both built from `home`, so `home` has to stay the first
    // member.
    const fs::path films = home.path() / "Films";
    const std::vector<std::string> environment = {
        "XDG_DATA_HOME=" + (home.path() / "data").string(), "XDG_CACHE_HOME=" + (home.path() / "cache").string(),
        "XDG_CONFIG_HOME=" + (home.path() / "config").string(), "HOME=" + home.path().string()};

    // The playlist has a header and no entries, which is enough for the tests that send it or
    // remember it.
    SendInspect() {
        fs::create_directories(films / "Holiday");
        std::ofstream(films / "Holiday" / "index.m3u8") << "#EXTM3U\n";
    }
    // A share is written as label=folder. The label becomes the first part of the served path, as
    // in /Films/Clip%20One.mp4.
    std::string share() const { return "Films=" + films.string(); }
    // Runs `command` in bash with the tool as $INSPECT and the folders of this test.
    test_support::InspectRun shell(const std::string& command) {
        // env takes the NAME=value words first and runs what follows them with those variables
        // set, so the assignments must come before /bin/bash. VELMORA_INSPECT is a string literal
        // that the compiler joins to "INSPECT=".
        std::vector<std::string> arguments = environment;
        arguments.insert(arguments.end(), {"INSPECT=" VELMORA_INSPECT, "/bin/bash", "-c", command});
        const auto output =
            test_support::runAwaitable(ProcessRunner::runTool("/usr/bin/env", arguments, std::chrono::seconds(120)));
        // Passed on to the test's own error stream, so that messages from the script can be read
        // when a check on its output fails.
        std::cerr << output.stderrBytes;
        return {output.status, output.stdoutBytes};
    }
};

TEST_F(SendInspect, HLSNamePrintsTheNameOfEachTitle) {
    const auto run = runInspect({"hls-name", "Movie", "v", "s+4"});
    EXPECT_EQ(run.status, 0);
    // A plain title just gets the extension, while "v" and "s+4" also get " (HLS)". The master
    // playlist of a transcode refers to its video as v.m3u8, so a title of "v" would otherwise
    // give that same name.
    EXPECT_EQ(test_support::jsonLines(run.output), (std::vector<json>{{{"title", "Movie"}, {"name", "Movie.m3u8"}},
                                                        {{"title", "v"}, {"name", "v (HLS).m3u8"}},
                                                        {{"title", "s+4"}, {"name", "s+4 (HLS).m3u8"}}}));
}

TEST_F(SendInspect, RecentsAreRememberedAndReadBackByTheNextRun) {
    const std::string file = (films / "Holiday" / "index.m3u8").string();
    const std::string link = "https://cdn.example/show/master.m3u8";
    const auto first =
        runInspect({"recents", "remember=" + file, "remember=" + link, "title=" + file, "title=" + link}, environment);
    EXPECT_EQ(first.status, 0) << first.output;
    const auto lines = test_support::jsonLines(first.output);
    ASSERT_EQ(lines.size(), 5u) << first.output;
    EXPECT_EQ(lines[0], (json{{"recents", json::array()}}));
    EXPECT_EQ(lines[2]["recents"].size(), 2u);
    // The link was remembered last and comes first, so the list runs from newest to oldest.
    EXPECT_EQ(lines[2]["recents"][0]["path"], link);
    EXPECT_EQ(lines[2]["recents"][1]["path"], file);
    // 7e8 seconds is a little over 22 years, so a date left at zero fails here.
    EXPECT_GT(lines[2]["recents"][0]["date"].get<double>(), 7e8) << "seconds since 2001";
    // The file is titled by its name without the extension, and the link by the folder that holds
    // master.m3u8.
    EXPECT_EQ(lines[3], (json{{"title", "index"}}));
    EXPECT_EQ(lines[4], (json{{"title", "show"}}));

    fs::remove_all(films / "Holiday");
    const auto second = runInspect({"recents"}, environment);
    // The whole entry is compared, date included, so reading the list back must neither restamp
    // the link nor round its date.
    EXPECT_EQ(test_support::jsonLines(second.output), (std::vector<json>{{{"recents", json::array({lines[2]["recents"][0]})}}}))
        << "the deleted playlist is dropped, the link kept";
}

TEST_F(SendInspect, RouteServesTheAddressItPrintsToCurlAndFFprobe) {
    fs::copy_file(test_support::SendClips::shared().direct, films / "Clip One.mp4");
    fs::copy_file(test_support::SendClips::shared().transcode, films / "Tape.mkv");
    // route serves in the background for 12 seconds, long enough for the readers.
    const auto run = shell(R"(
        set -u
        cd "$HOME"
        read_address() {
            for _ in $(seq 1 300); do
                grep -q '"address"' "$1" && break
                sleep 0.1
            done
            grep -o '"address":"[^"]*"' "$1" | cut -d'"' -f4
        }
        "$INSPECT" route --share ")" +
                           share() + R"(" --serve 12 ")" + (films / "Clip One.mp4").string() + R"(" > clip.out &
        clip=$!
        "$INSPECT" route --share ")" +
                           share() + R"(" --serve 12 ")" + (films / "Tape.mkv").string() + R"(" > tape.out &
        tape=$!
        direct=$(read_address clip.out)
        hls=$(read_address tape.out)
        echo "{\"curl\": \"$(curl -s -o /dev/null -w '%{http_code} %{size_download}' "$direct")\"}"
        echo "{\"ffprobe\": \"$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$hls" | head -n 1)\"}"
        wait "$clip" "$tape"
        cat clip.out tape.out
    )");
    // This is the status of the closing cat, the script's last command. Whether the routes worked
    // shows in the lines checked below.
    ASSERT_EQ(run.status, 0);
    const auto lines = test_support::jsonLines(run.output);
    // curl prints the HTTP status and the number of bytes it received, so this holds when the
    // whole file arrived.
    EXPECT_EQ(test_support::linesWith(lines, "curl"),
              std::vector<json>{"200 " + std::to_string(fs::file_size(films / "Clip One.mp4"))});
    // The script keeps the first line of ffprobe's answer, so a codec printed more than once for
    // one stream still gives a single value.
    EXPECT_EQ(test_support::linesWith(lines, "ffprobe"), std::vector<json>{"h264"}) << run.output;
    // The script prints clip.out before tape.out, so index 0 is the MP4 and index 1 the MKV here
    // and in the lists below.
    const auto routes = test_support::linesWith(lines, "route");
    ASSERT_EQ(routes.size(), 2u) << run.output;
    EXPECT_EQ(routes[0]["case"], "direct");
    EXPECT_EQ(routes[1]["case"], "transcode");
    EXPECT_EQ(routes[1]["to"], "H.264");
    const auto addresses = test_support::linesWith(lines, "address");
    const auto ports = test_support::linesWith(lines, "server");
    ASSERT_EQ(ports.size(), 2u);
    // The port is picked at run time and read from the server line of the same run. The space in
    // the file name must be escaped as %20.
    EXPECT_EQ(addresses[0],
              "http://127.0.0.1:" + std::to_string(ports[0]["port"].get<int>()) + "/Films/Clip%20One.mp4");
}

// Gone.mkv is never created. The server line still comes first, and the failure follows it as the
// second and last line.
TEST_F(SendInspect, RouteFailsWithTheFailuresCaseAndSentence) {
    const auto run = runInspect({"route", (films / "Gone.mkv").string()}, environment);
    EXPECT_EQ(run.status, 1);
    const auto lines = test_support::jsonLines(run.output);
    ASSERT_EQ(lines.size(), 2u) << run.output;
    EXPECT_TRUE(lines[0]["server"]["port"].is_number());
    EXPECT_EQ(lines[1], (json{{"failure", "refused"}, {"sentence", "This file isn't there any more."}}));
}

TEST_F(SendInspect, SendPlaysOnTheAppThenRunsItsSteps) {
    FakeVelmoraApp app(FakeVelmoraApp::Options{.offersLink = false});
    const std::string port = std::to_string(app.port());
    // The words after the playlist are steps that run in order once it plays. The port is the one
    // the fake app got, so nothing here depends on a fixed number.
    const auto run = runInspect({"send", "127.0.0.1", port, "--name", "Den", "--share", share(),
                                 (films / "Holiday" / "index.m3u8").string(), "refresh", "pause", "stop"},
                                environment);
    EXPECT_EQ(run.status, 0) << run.output;
    const auto lines = test_support::jsonLines(run.output);
    ASSERT_GE(lines.size(), 3u) << run.output;
    EXPECT_TRUE(lines[0]["server"]["port"].is_number());
    EXPECT_EQ(lines[1], (json{{"recents", json::array()}}));
    // The two preparing phases and playing come from the send itself, and idle follows from the
    // stop step. Refresh and pause add no phase.
    EXPECT_EQ(test_support::linesWith(lines, "phase"),
              (std::vector<json>{{{"case", "preparing"}, {"text", "Getting Holiday ready\u2026"}},
                                 {{"case", "preparing"}, {"text", "Starting on Den\u2026"}},
                                 {{"case", "playing"}},
                                 {{"case", "idle"}}}));
    EXPECT_EQ(test_support::linesWith(lines, "step"), (std::vector<json>{"refresh", "pause", "stop"}));
    EXPECT_EQ(test_support::linesWith(lines, "refreshed"), std::vector<json>{true});
    const auto current = test_support::linesWith(lines, "current");
    // One is printed for the playing item and one, null, after the stop.
    ASSERT_EQ(current.size(), 2u) << run.output;
    // The address that the tool reports has to be the one that the app was told to play.
    EXPECT_EQ(current[0]["address"], app.playedURL().value_or("(none)"));
    EXPECT_EQ(current[0]["title"], "Holiday");
    EXPECT_EQ(current[0]["route"], (json{{"case", "direct"}, {"label", "HLS"}}));
    // Without --discovered the TV counts as added by hand. The failure test below passes that
    // flag.
    EXPECT_EQ(current[0]["tv"], (json{{"name", "Den"},
                                      {"host", "127.0.0.1"},
                                      {"port", app.port()},
                                      {"addedByHand", true},
                                      {"velmoraSeen", false}}));
    EXPECT_TRUE(current[1].is_null());
    // The list was empty at the start of the run, so this entry was remembered by the send.
    EXPECT_EQ(test_support::linesWith(lines, "recents").back()[0]["path"], (films / "Holiday" / "index.m3u8").string());

    std::vector<std::string> posts;
    for (const auto& request : app.httpRequests())
        if (request.method == "POST") posts.push_back(request.target + " " + request.body);
    // Play, pause and stop post to the app. Refresh is a step too but sends no POST, hence three
    // and not four.
    ASSERT_EQ(posts.size(), 3u);
    // Each entry is target, space, body. Cutting the first six characters leaves the JSON body,
    // which is parsed so that its spacing doesn't matter.
    EXPECT_EQ(json::parse(posts[0].substr(6)), (json{{"url", current[0]["address"]}}));
    EXPECT_EQ(posts[1], "/pause {}");
    EXPECT_EQ(posts[2], "/stop {}");
}

TEST_F(SendInspect, SendFailuresEndTheRunWithStatusOne) {
    // A port on which nothing listens, so a connection to the TV is refused at once instead of
    // running into a timeout.
    const std::string nobody = std::to_string(test_support::closedLoopbackPort());
    const std::string playlist = (films / "Holiday" / "index.m3u8").string();
    // The first row fails for want of the companion's own server, the second because the app
    // doesn't answer. Both use the same closed port, so it is the flags that decide which sentence
    // is printed.
    const struct {
        std::vector<std::string> arguments;
        std::string sentence;
    } cases[] = {
        {{"--no-server", playlist}, "The companion's server isn't running."},
        {{"--discovered", "--share", share(), playlist},
         "Velmora isn't open on Den. Open it on the TV (with Web Remote on in its Settings) and send again."},
    };
    for (const auto& row : cases) {
        std::vector<std::string> arguments = {"send", "127.0.0.1", nobody, "--name", "Den"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const auto run = runInspect(arguments, environment);
        EXPECT_EQ(run.status, 1) << row.sentence;
        const auto phases = test_support::linesWith(test_support::jsonLines(run.output), "phase");
        ASSERT_FALSE(phases.empty()) << run.output;
        // Earlier phases may differ between the rows. The run has to end in the failed one, with
        // its sentence as the text.
        EXPECT_EQ(phases.back(), (json{{"case", "failed"}, {"text", row.sentence}}));
    }
}

// Goes through bash because the PIN has to arrive on standard input. The newline from printf ends
// the answer. The paths stand in single quotes, so they must not contain one themselves.
TEST_F(SendInspect, SendWithPromptsAnswersThePINFromStandardInput) {
    FakeVelmoraApp app(FakeVelmoraApp::Options{.offersLink = false});
    app.setWebPIN("2468");
    const auto run =
        shell("printf '2468\\n' | \"$INSPECT\" send 127.0.0.1 " + std::to_string(app.port()) + " --name Den --share '" +
              share() + "' --prompts '" + (films / "Holiday" / "index.m3u8").string() + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    const auto lines = test_support::jsonLines(run.output);
    const auto prompts = test_support::linesWith(lines, "prompt");
    // The first prompt asks for the PIN and the second, null, shows that the question was taken
    // away again.
    ASSERT_EQ(prompts.size(), 2u) << run.output;
    EXPECT_EQ(prompts[0]["title"], "Enter the PIN for Den");
    EXPECT_TRUE(prompts[1].is_null());
    EXPECT_EQ(test_support::linesWith(lines, "phase").back(), (json{{"case", "playing"}}));
    // The last request carries the PIN in a header, so the answer was used for the requests and
    // not just accepted.
    EXPECT_EQ(app.httpRequests().back().header("X-PIN"), "2468");
}

}  // namespace
}  // namespace velmora
