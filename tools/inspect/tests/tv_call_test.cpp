/*
 * Runs the inspect command's tv-web-pin and tv-call against a recording HTTP server that stands in
 * for the app, and compares both the JSON lines printed and the requests received. The fixture
 * starts the command through a shell that points its data folder into the test's temporary folder
 * and feeds its input from a file. A PIN saved by one run is therefore there for the next run of
 * the same test, which the tests of saving and calling depend on. The exit status is 1 as soon as
 * one call fails, though later calls still run.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "testing/inspect_command.h"
#include "testing/recording_http_server.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

using nlohmann::json;
using testhttp::RecordedReply;
using testhttp::RecordedRequest;

// A line that isn't JSON makes the parse throw and fails the test, so the command may print
// nothing else on its standard output.
std::vector<json> lines(const std::string& output) {
    std::vector<json> parsed;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) parsed.push_back(json::parse(line));
    return parsed;
}

// A Velmora app without a link: 401 unless the PIN is 2468, then canned answers.
class InspectTVCall : public ::testing::Test {
protected:
    testhttp::RecordingHttpServer app{[](const RecordedRequest& request) {
        // The PIN is checked before the target, so without it even an unknown path gets 401. The
        // request is recorded all the same, which lets the tests count refused attempts.
        if (request.header("x-pin") != "2468") return RecordedReply{401, "", {}};
        if (request.target == "/status") return RecordedReply{200, R"({"playing":true,"position":4})", {}};
        if (request.target == "/ssh-key") return RecordedReply{200, "ssh-ed25519 AAAA tv\r\n", {}};
        if (request.target == "/servers" && request.method == "GET") return RecordedReply{200, R"({"servers":[]})", {}};
        // The one target that fails with the right PIN, so that a refusal can be told apart from a
        // PIN problem.
        if (request.target == "/seek") return RecordedReply{500, R"({"error":"Nothing is playing."})", {}};
        return RecordedReply{200, "{}", {}};
    }};
    test_support::TemporaryFolder folder;
    const std::string port = std::to_string(app.port());

    // The input file is written anew for each run, while the data folder stays. Without an input
    // the file is empty, so a prompt meets the end of input at once.
    test_support::InspectRun run(std::vector<std::string> arguments, const std::string& input = "") {
        const auto file = folder.write("input.txt", input);
        std::vector<std::string> shell{"-c",
                                       "XDG_DATA_HOME=\"$1\"; export XDG_DATA_HOME; input=\"$2\"; shift 2; "
                                       "exec \"$0\" \"$@\" <\"$input\"",
                                       VELMORA_INSPECT, (folder.path() / "data").string(), file.string()};
        shell.insert(shell.end(), arguments.begin(), arguments.end());
        const auto output = test_support::runAwaitable(ProcessRunner::runTool("/bin/sh", shell));
        std::cerr << output.stderrBytes;
        return {output.status, output.stdoutBytes};
    }
};

TEST_F(InspectTVCall, WebPINIsSavedPrintedAndRemoved) {
    auto saved = run({"tv-web-pin", "127.0.0.1", port, "--name", "Den", "2468"});
    EXPECT_EQ(saved.status, 0);
    EXPECT_EQ(lines(saved.output), (std::vector<json>{json{{"pin", "2468"}}}));
    // Leaving out the PIN removes the stored one, and the printed null confirms it.
    auto removed = run({"tv-web-pin", "127.0.0.1", port});
    EXPECT_EQ(lines(removed.output), (std::vector<json>{json{{"pin", nullptr}}}));
}

TEST_F(InspectTVCall, CallsPrintResultsAndFailures) {
    // The PIN is stored first, as the calls below run without --prompts and would otherwise be met
    // with 401.
    ASSERT_EQ(run({"tv-web-pin", "127.0.0.1", port, "2468"}).status, 0);
    auto called =
        run({"tv-call", "127.0.0.1", port, "status", "play=http://127.0.0.1:9/a.mp4", "seek=3.5", "pause", "servers",
             "ssh-key", "sleep=0.01", R"(add-server={"kind":"smb","address":"nas","password":"pw"})"});
    EXPECT_EQ(called.status, 1);
    // One line per call, in order. The refused seek doesn't stop the calls after it, the line
    // break after the SSH key is trimmed, and a call without a value to show prints null.
    const std::vector<json> expected = {
        {{"result", {{"playing", true}, {"position", 4.0}}}},
        {{"result", nullptr}},
        {{"failure", "refused"}, {"sentence", "Nothing is playing."}},
        {{"result", nullptr}},
        {{"result", {{"servers", json::array()}}}},
        {{"result", "ssh-ed25519 AAAA tv"}},
        {{"result", nullptr}},
        {{"failure", "needsUpdate"},
         {"sentence", "Velmora on this Apple TV is too old to receive passwords safely. Update it, then try again."}},
    };
    EXPECT_EQ(lines(called.output), expected);
    const auto requests = app.requests();
    // Eight calls make six requests: the sleep sends none, and add-server is turned down before
    // anything is sent. Index 1 is therefore play and index 3 pause.
    ASSERT_EQ(requests.size(), 6u);  // the password never left
    EXPECT_EQ(requests[1].body, R"({"url":"http://127.0.0.1:9/a.mp4"})");
    EXPECT_EQ(requests[3].target, "/pause");
    EXPECT_EQ(requests[3].body, "{}");
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("content-type"), "application/json");
        EXPECT_EQ(request.header("x-pin"), "2468");
    }
}

TEST_F(InspectTVCall, APINPromptRepeatsTheCallWithThePINTyped) {
    auto called = run({"tv-call", "127.0.0.1", port, "--name", "Den", "--prompts", "status", "status"}, "1111\n2468\n");
    EXPECT_EQ(called.status, 0);
    const json webPrompt = {{"title", "Enter the PIN for Den"},
                            {"explanation",
                             "It's on the Apple TV, in Velmora under Remote. The companion keeps it on this computer, "
                             "where only you can read it."},
                            {"kind", "webPIN"},
                            {"reason", nullptr},
                            {"pinRequired", nullptr},
                            {"error", nullptr},
                            {"waiting", false}};
    const std::vector<json> expected = {
        {{"prompt", webPrompt}},
        {{"prompt", nullptr}},
        {{"prompt", webPrompt}},  // 1111 was wrong: asked again
        {{"prompt", nullptr}},
        {{"result", {{"playing", true}, {"position", 4.0}}}},
        {{"result", {{"playing", true}, {"position", 4.0}}}},  // the next call finds the PIN stored
    };
    EXPECT_EQ(lines(called.output), expected);
    // Three requests for the first status (no PIN, 1111, 2468) and one for the second, which
    // already carries the stored PIN.
    EXPECT_EQ(app.requests().size(), 4u);
}

TEST_F(InspectTVCall, TheEndOfInputCancelsAndTheFailureIsPrinted) {
    // The input is empty, so the prompt is opened, cancelled and closed with null before the
    // failure is printed. Without --name the title falls back to "Apple TV".
    auto called = run({"tv-call", "127.0.0.1", port, "--prompts", "status"});
    EXPECT_EQ(called.status, 1);
    const auto printed = lines(called.output);
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_EQ(printed[0]["prompt"]["title"], "Enter the PIN for Apple TV");
    EXPECT_EQ(printed[1], (json{{"prompt", nullptr}}));
    EXPECT_EQ(printed[2],
              (json{{"failure", "pinRequired"}, {"sentence", "This Apple TV asks for its web remote PIN."}}));
}

TEST_F(InspectTVCall, BadCallsRunNothing) {
    // In turn: a value where none is taken, a value that isn't a number, a server without its
    // fields and an unknown call.
    for (const char* call : {"status=1", "seek=soon", "add-server={}", "dance"}) {
        EXPECT_EQ(run({"tv-call", "127.0.0.1", port, call}).status, 1) << call;
    }
    // No PIN is stored here, but a request would be recorded even when answered with 401. An empty
    // list thus shows that the calls were rejected before anything was sent.
    EXPECT_TRUE(app.requests().empty());
}

}  // namespace
}  // namespace velmora
