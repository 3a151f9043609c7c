// tv-call over the link to the fake Velmora app, with the keys in the test's own folder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "testing/fake_velmora_app.h"
#include "testing/inspect_command.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

using nlohmann::json;
using test_support::FakeVelmoraApp;

// Each test gets its own fake app and its own folder. Keys saved by one run are found by later
// runs of the same test, but not by other tests.
class InspectTVCallOverLink : public ::testing::Test {
protected:
    FakeVelmoraApp app;
    test_support::TemporaryFolder folder;
    // Members are initialised in the order they are declared, so the app has to stand above the
    // port that is read from it.
    const std::string port = std::to_string(app.port());

    InspectTVCallOverLink() { app.script("GET", "/status", 200, R"({"playing":true})"); }

    std::pair<int, std::vector<json>> run(std::vector<std::string> arguments, const std::string& input = "") {
        const auto file = folder.write("input.txt", input);
        // The command reads its typed answers from this file, so the input ends after the last
        // line given. In the shell, $0 is the inspect binary, $1 the data folder and $2 this file;
        // after the shift only the command's own arguments remain.
        std::vector<std::string> shell{"-c",
                                       "XDG_DATA_HOME=\"$1\"; export XDG_DATA_HOME; input=\"$2\"; shift 2; "
                                       "exec \"$0\" \"$@\" <\"$input\"",
                                       VELMORA_INSPECT, (folder.path() / "data").string(), file.string()};
        shell.insert(shell.end(), arguments.begin(), arguments.end());
        const auto output = test_support::runAwaitable(ProcessRunner::runTool("/bin/sh", shell));
        std::cerr << output.stderrBytes;
        std::vector<json> lines;
        std::istringstream stream(output.stdoutBytes);
        // A line that isn't JSON becomes a discarded value instead of throwing, so it shows up as
        // a difference from the expected lines.
        for (std::string line; std::getline(stream, line);) lines.push_back(json::parse(line, nullptr, false));
        return {output.status, lines};
    }
};

TEST_F(InspectTVCallOverLink, PairsWithATypedPINThenForgets) {
    const json pairPrompt = {
        {"title", "Pair with Den"},
        {"explanation",
         "Enter the PIN Velmora shows under Remote on the Apple TV. It's asked once: after that this computer and the "
         "Apple TV know each other, and what the companion sends, passwords too, is encrypted."},
        {"kind", "pair"},
        {"reason", "first"},
        {"pinRequired", true},
        {"error", nullptr},
        {"waiting", false}};
    json waiting = pairPrompt;
    waiting["waiting"] = true;
    json wrong = pairPrompt;
    // Copied from the first prompt, not from the waiting one, so that waiting is false again: the
    // wrong PIN reopens the question.
    wrong["error"] = "That isn't the PIN. It's on the Apple TV, in Velmora under Remote.";

    // 0000 is turned down and 1234 accepted, so the prompt goes through asked, waiting, asked with
    // the error, waiting and closed. The second status then runs without a prompt.
    const auto [status, lines] =
        run({"tv-call", "127.0.0.1", port, "--name", "Den", "--prompts", "status", "status"}, "0000\n1234\n");
    EXPECT_EQ(status, 0);
    const std::vector<json> expected = {
        {{"prompt", pairPrompt}},
        {{"prompt", waiting}},
        {{"prompt", wrong}},
        {{"prompt", waiting}},
        {{"prompt", nullptr}},
        {{"result", {{"playing", true}}}},
        {{"result", {{"playing", true}}}},
    };
    EXPECT_EQ(lines, expected);
    // One frame per status call, and nothing over plain HTTP.
    EXPECT_EQ(app.linkFrames("http").size(), 2u);
    EXPECT_TRUE(app.httpRequests().empty());

    // Without --prompts the missing pairing is printed as a failure instead of being asked for.
    // The frame count below stays at 2, so this status never went out over the link.
    const auto [forgotStatus, forgot] = run({"tv-call", "127.0.0.1", port, "--name", "Den", "forget", "status"});
    EXPECT_EQ(forgotStatus, 1);
    const std::vector<json> afterForget = {
        {{"result", nullptr}},
        {{"failure", "pairing"},
         {"sentence", "This computer isn't paired with the Apple TV yet."},
         {"need", {{"reason", "first"}, {"pinRequired", true}}}},
    };
    EXPECT_EQ(forgot, afterForget);
    EXPECT_EQ(app.linkFrames("http").size(), 2u);
    EXPECT_TRUE(app.httpRequests().empty());
}

}  // namespace
}  // namespace velmora
