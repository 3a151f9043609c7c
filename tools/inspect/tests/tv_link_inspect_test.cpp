// tv-need, tv-pair and tv-forget against the fake Velmora app, with the keys in the
// test's own support folder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "testing/fake_velmora_app.h"
#include "testing/inspect_command.h"
#include "testing/link_test_peer.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

using test_support::FakeVelmoraApp;

// Gives each test one data folder that all its runs share, so a key or pairing stored by one run
// of the program is there for the next, and nothing carries over to another test.
class TVLinkInspectTest : public ::testing::Test {
protected:
    test_support::TemporaryFolder folder;

    // The status and the one JSON line printed.
    std::pair<int, nlohmann::json> inspectTV(std::vector<std::string> arguments) {
        std::filesystem::create_directories(folder.path() / "data");
        const auto run =
            test_support::runInspect(std::move(arguments), {"XDG_DATA_HOME=" + (folder.path() / "data").string()});
        // Output that isn't exactly one JSON value becomes a discarded value and fails the
        // caller's comparison instead of throwing.
        return {run.status, nlohmann::json::parse(run.output, nullptr, false)};
    }
};

// The steps build on each other, so their order matters: the wrong PIN leaves the computer
// unpaired yet exits 0, because it is an outcome and not a failure; pairing makes need null;
// forgetting brings the first-time need back.
TEST_F(TVLinkInspectTest, PairsNeedsAndForgetsAcrossRuns) {
    FakeVelmoraApp app;
    const std::string port = std::to_string(app.port());
    const struct {
        std::vector<std::string> arguments;
        int status;
        nlohmann::json line;
    } steps[] = {
        {{"tv-need", "127.0.0.1", port}, 0, {{"need", {{"reason", "first"}, {"pinRequired", true}}}}},
        {{"tv-pair", "127.0.0.1", port, "--pin", "0000"}, 0, {{"outcome", "wrongPIN"}}},
        {{"tv-pair", "127.0.0.1", port, "--name", "Den", "--pin", "1234"}, 0, {{"outcome", "paired"}}},
        {{"tv-need", "127.0.0.1", port, "--name", "Den"}, 0, {{"need", nullptr}}},
        {{"tv-forget", "127.0.0.1", port, "--name", "Den"}, 0, {{"forgotten", true}}},
        {{"tv-need", "127.0.0.1", port}, 0, {{"need", {{"reason", "first"}, {"pinRequired", true}}}}},
    };
    for (const auto& step : steps) {
        const auto [status, line] = inspectTV(step.arguments);
        EXPECT_EQ(status, step.status) << step.line;
        EXPECT_EQ(line, step.line);
    }
    // Every run opened its own link with the same key of this computer.
    EXPECT_EQ(app.handshakes(), 5);
    // Still one after tv-forget: the app goes on listing the computer, while the last tv-need
    // already asks for a first pairing again.
    EXPECT_EQ(app.pairedComputers().size(), 1u);
    EXPECT_EQ(app.linkFrames("pair").at(1).header["name"].is_string(), true);
}

TEST_F(TVLinkInspectTest, LinkFailuresArePrintedAndFail) {
    FakeVelmoraApp noLink({.offersLink = false});
    // The command is given the port just below this peer's, so the expected key message relies on
    // the link being opened one port above the one named on the command line.
    test_support::LinkTestPeer rsa({.behaviour = test_support::LinkTestPeer::Behaviour::rsaCertificate});
    const struct {
        std::vector<std::string> arguments;
        nlohmann::json line;
    } cases[] = {
        {{"tv-need", "127.0.0.1", std::to_string(noLink.port())}, {{"failure", "noLink"}}},
        {{"tv-pair", "127.0.0.1", std::to_string(noLink.port())}, {{"failure", "noLink"}}},
        {{"tv-need", "127.0.0.1", std::to_string(rsa.port() - 1)},
         {{"failure", "unreachable"}, {"message", "The Apple TV didn't show a key."}}},
    };
    for (const auto& testCase : cases) {
        const auto [status, line] = inspectTV(testCase.arguments);
        EXPECT_EQ(status, 1) << testCase.line;
        EXPECT_EQ(line, testCase.line);
    }
}

}  // namespace
}  // namespace velmora
