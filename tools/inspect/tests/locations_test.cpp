// locations: one locations model driven step by step against the fake Velmora app, with
// the keys in the test's own folder.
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

// Each test gets a fresh app and an empty data folder. Runs within one test share both, so a
// pairing made in one run still holds in the next.
class InspectLocations : public ::testing::Test {
protected:
    FakeVelmoraApp app;
    test_support::TemporaryFolder folder;

    InspectLocations() {
        FakeVelmoraApp::Locations locations;
        locations.servers = json::array(
            {{{"id", "s1"}, {"name", "NAS"}, {"kind", "smb"}, {"address", "nas"}, {"fromCompanion", false}}});
        // Only the address ssh has a scripted answer, and it asks for trust first. Any other
        // address, such as elsewhere, is reported as not answering.
        locations.serverAnswers = {
            {"ssh", FakeVelmoraApp::ServerAnswer::askingTrust("newHostKey", "SHA256:k", "New key.", "Stored.")}};
        locations.streamAnswers = {{"http://tv/list.m3u8", FakeVelmoraApp::StreamAnswer::replying("ok", "It plays.")}};
        locations.subtitles.passwords = {{"anna", "pw"}};
        app.keepLocations(locations);
        // The key ends with a line break, which must be gone from the deviceKeyLine in the printed
        // state.
        app.script("GET", "/ssh-key", 200, "ssh-ed25519 AAAA velmora\n");
    }

    // The status and the JSON lines of one run.
    std::pair<int, std::vector<json>> run(std::vector<std::string> steps, const std::string& input = "") {
        // The name given here is what shows up in the texts, as in Pair with Den.
        std::vector<std::string> arguments{"locations", "127.0.0.1", std::to_string(app.port()), "--name", "Den"};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        // The input is what gets typed at prompts, such as the pairing code. It is used only when
        // the steps include --prompts.
        const auto output =
            test_support::runInspectWithInput(arguments, input, {"XDG_DATA_HOME=" + (folder.path() / "data").string()});
        std::vector<json> lines;
        std::istringstream stream(output.output);
        // A line that isn't JSON is kept as a discarded value, so the count of lines stays true.
        for (std::string line; std::getline(stream, line);) lines.push_back(json::parse(line, nullptr, false));
        return {output.status, lines};
    }
};

// The state printed after the step named `step`.
json stateAfter(const std::vector<json>& lines, const std::string& step) {
    // A line naming another step clears the flag again, so a state is never credited to the wrong
    // step. Prompt lines in between are passed over. For lines step refresh, prompt, state, asking
    // for refresh returns the third.
    bool found = false;
    for (const auto& line : lines) {
        if (line.contains("step")) found = line["step"] == step;
        if (found && line.contains("state")) return line["state"];
    }
    // The step wasn't run or printed no state.
    return nullptr;
}

// The order of the steps matters: the first contact brings up the pairing prompt, add needs the
// draft before it, and trust answers the question that add left open.
TEST_F(InspectLocations, PairsThenAddsTrustsAndSignsIn) {
    const auto [status, lines] =
        run({"--prompts", "refresh", R"(draft={"kind":"sftp","address":"ssh","username":"me"})", "add", "trust",
             "device-key", R"(stream-draft={"address":"http://tv/list.m3u8"})", "test-stream", "edit-subtitles",
             R"(save-subtitles={"username":"anna","password":"pw"})"},
            "1234\n");
    EXPECT_EQ(status, 0);
    ASSERT_GE(lines.size(), 3u);
    // A step is announced before it runs, so the prompt it causes comes after its name.
    EXPECT_EQ(lines[0], (json{{"step", "refresh"}}));
    EXPECT_EQ(lines[1]["prompt"]["title"], "Pair with Den");

    const json refreshed = stateAfter(lines, "refresh");
    EXPECT_EQ(refreshed["servers"].size(), 1u);
    EXPECT_EQ(refreshed["subtitles"], (json{{"needsAPIKey", false}, {"asksForAPIKey", false}}));
    EXPECT_EQ(refreshed["listError"], nullptr);
    EXPECT_EQ(refreshed["isLoading"], false);

    const json asked = stateAfter(lines, "add");
    // While the question of trust is open, the form is idle, neither busy nor failed, and it keeps
    // its draft.
    EXPECT_EQ(asked["phase"], (json{{"case", "idle"}}));
    // The app's newHostKey is shown as the kind hostKey.
    EXPECT_EQ(asked["trust"], (json{{"kind", "hostKey"}, {"fingerprint", "SHA256:k"}, {"message", "New key."}}));
    EXPECT_EQ(asked["draft"]["kind"], "sftp");

    const json trusted = stateAfter(lines, "trust");
    EXPECT_EQ(trusted["trust"], nullptr);
    EXPECT_EQ(trusted["lastAdded"], "Stored.");
    EXPECT_EQ(trusted["isAdding"], false);
    // The scripted NAS and the server just added.
    EXPECT_EQ(trusted["servers"].size(), 2u);

    // A step is looked up by its full text, so those with a value need the same JSON as in the run
    // above.
    EXPECT_EQ(stateAfter(lines, "device-key")["deviceKeyLine"], "ssh-ed25519 AAAA velmora");
    EXPECT_EQ(stateAfter(lines, R"(stream-draft={"address":"http://tv/list.m3u8"})")["isAddingStream"], true);
    EXPECT_EQ(stateAfter(lines, "test-stream")["streamPhase"], (json{{"case", "tested"}, {"message", "It plays."}}));
    EXPECT_EQ(stateAfter(lines, "edit-subtitles")["isEditingSubtitles"], true);
    const json signedIn = stateAfter(lines, R"(save-subtitles={"username":"anna","password":"pw"})");
    // The name and password match the account scripted in the fixture, so the sign-in succeeds.
    EXPECT_EQ(signedIn["lastAdded"], "OpenSubtitles on Den: Signed in as anna.");
    EXPECT_EQ(signedIn["subtitles"]["username"], "anna");
    EXPECT_EQ(signedIn["subtitlesPhase"], (json{{"case", "idle"}}));
}

TEST_F(InspectLocations, FailsOnAPromptLeftUnansweredOrAFailedForm) {
    // Without --prompts the question is printed but not answered. That leaves three lines, the
    // step, the prompt and a state with no servers, and no pair frame reaches the app.
    const auto [unpaired, prompted] = run({"refresh"});
    EXPECT_EQ(unpaired, 1);
    ASSERT_EQ(prompted.size(), 3u);
    EXPECT_EQ(prompted[1]["prompt"]["title"], "Pair with Den");
    EXPECT_EQ(prompted[2]["state"]["servers"], json::array());
    EXPECT_TRUE(app.linkFrames("pair").empty());

    // Pairs first, so that the next runs fail because of their steps and not for want of a
    // pairing.
    const auto [paired, pairing] = run({"--prompts", "refresh"}, "1234\n");
    EXPECT_EQ(paired, 0);
    const auto [failed, lines] = run({R"(draft={"address":"elsewhere"})", "test", "cancel"});
    // The later cancel clears the failure from the state, but the run still ends with status 1.
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(stateAfter(lines, "test")["phase"],
              (json{{"case", "failed"}, {"message", "Nothing answers at elsewhere."}}));
    EXPECT_EQ(stateAfter(lines, "cancel")["phase"], (json{{"case", "idle"}}));
    // No question is open in a new process, so there is nothing to trust. In the next run, add is
    // refused because it takes no value.
    EXPECT_EQ(run({"trust"}).first, 1);
    EXPECT_EQ(run({"add=x"}).first, 1);
}

}  // namespace
}  // namespace velmora
