/*
 * Runs the inspect program's TV subcommands from outside, through arguments, standard input and
 * environment, and compares exit status and printed JSON with literal expectations. The first test
 * is a table of independent single runs. The second keeps one configuration folder over several
 * runs, so each run builds on what the one before it stored. The last feeds the same discovery
 * data to tv-merge under different locales and expects one order of names.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "testing/inspect_command.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

using nlohmann::json;

test_support::InspectRun withInput(const std::vector<std::string>& arguments, const std::string& input) {
    return test_support::runInspectWithInput(arguments, input);
}

struct ToolCase {
    std::vector<std::string> arguments;
    const char* input;
    int status;
    // Compared as parsed JSON, so spacing and key order don't matter. A null here expects the
    // program to print the word null, because empty output doesn't parse to null.
    json output;
};

// Rows worth knowing before an edit: an IPv6 host gets brackets in baseURL but not in id, and port
// 70000 keeps its record and id while baseURL becomes null. In the tv-merge row the AirPlay and
// app entries with the same hostTarget become one TV with the AirPlay name and the app's port,
// 8090 instead of 7000. The app entry without a partner is expected as "Bedroom TV", like its
// hostTarget, and not as "Orvanel (12)".
TEST(InspectTV, RecordsFormsTXTAndMerges) {
    const std::vector<ToolCase> cases = {
        {{"tv-record", "server-request"},
         R"({"kind":"smb","address":"nas","name":null})",
         0,
         {{"kind", "smb"}, {"address", "nas"}}},
        {{"tv-record", "server-listing"},
         R"({"servers":[{"id":"1","name":"n","kind":"smb","address":"a"}]})",
         1,
         {{"error", "missing key \"fromCompanion\""}}},
        {{"tv-record", "stream-reply"},
         R"({"status":"later","message":"m"})",
         1,
         {{"error", "unknown raw value \"later\""}}},
        {{"tv-record", "apple-tv"},
         R"({"name":"TV","host":"fe80::1","port":8080,"addedByHand":true})",
         0,
         {{"record", {{"name", "TV"}, {"host", "fe80::1"}, {"port", 8080}, {"addedByHand", true}}},
          {"id", "fe80::1:8080"},
          {"baseURL", "http://[fe80::1]:8080"}}},
        {{"tv-record", "apple-tv"},
         R"({"name":"TV","host":"a","port":70000,"addedByHand":true})",
         0,
         {{"record", {{"name", "TV"}, {"host", "a"}, {"port", 70000}, {"addedByHand", true}}},
          {"id", "a:70000"},
          {"baseURL", nullptr}}},
        {{"tv-record", "apple-tv"},
         R"({"name":"TV","host":"10.0.0.2","port":8080,"addedByHand":true,"velmoraSeen":true})",
         0,
         {{"record", {{"name", "TV"}, {"host", "10.0.0.2"}, {"port", 8080}, {"addedByHand", true}}},
          {"id", "10.0.0.2:8080"},
          {"baseURL", "http://10.0.0.2:8080"}}},
        {{"tv-form", "stream-request"},
         R"({"draft":{"tvheadend":true,"address":" tvh:9981 ","name":"","signIn":false,"username":"me","password":""},"test":true})",
         0,
         {{"address", "tvh:9981"}, {"username", "me"}, {"testOnly", true}}},
        {{"tv-form", "subtitles-can-submit"},
         R"({"draft":{"username":"","password":"","apiKey":"k"},"asksForAPIKey":false})",
         0,
         false},
        {{"tv-form", "scheme-kind"}, R"({"scheme":"SSH"})", 0, "sftp"},
        {{"tv-form", "scheme-kind"}, R"({})", 0, nullptr},
        {{"tv-txt", "116d6f64656c3d4170706c65545631342c31074d6f64656c3d7803666f6f"},
         "",
         0,
         {{"model", "x"}, {"foo", ""}}},
        {{"tv-merge"},
         R"J({"airplay":[[{"name":"Living Room","hostTarget":"Living-Room.local.","address":"192.168.1.20","port":7000,
                          "txt":{"model":"AppleTV14,1"}}]],
             "app":[[{"name":"Velmora","hostTarget":"Living-Room.local.","address":"192.168.1.20","port":8090}],
                    [{"name":"Orvanel (12)","hostTarget":"Bedroom-TV.local.","address":"192.168.1.30","port":8080}]],
             "ownHost":"studio.local","interfaces":[{"name":"eth0","address":"192.168.1.5","netmask":"255.255.255.0"}]})J",
         0,
         json::array({{{"name", "Bedroom TV"},
                       {"host", "192.168.1.30"},
                       {"port", 8080},
                       {"addedByHand", false},
                       {"velmoraSeen", true}},
                      {{"name", "Living Room"},
                       {"host", "192.168.1.20"},
                       {"port", 8090},
                       {"addedByHand", false},
                       {"velmoraSeen", true}}})},
    };
    for (const auto& entry : cases) {
        const auto run = withInput(entry.arguments, entry.input);
        EXPECT_EQ(run.status, entry.status) << entry.arguments[0] << " " << entry.input;
        // Parsing without exceptions turns unreadable output into a discarded value, which equals
        // no expectation, so the row fails with its input shown and the later rows still run.
        EXPECT_EQ(json::parse(run.output, nullptr, false), entry.output) << entry.arguments[0] << " " << entry.input;
    }
    const auto kinds = json::parse(withInput({"tv-form", "source-kinds"}, "").output);
    // Has to stop the test on a mismatch: kinds is const, and indexing a const array past its end
    // is undefined. The next check also fixes smb as the third kind.
    ASSERT_EQ(kinds.size(), 12u);
    EXPECT_EQ(kinds[2], json({{"rawValue", "smb"},
                              {"shortLabel", "SMB"},
                              {"title", "SMB (Windows / NAS share)"},
                              {"isMediaServer", false}}));
}

TEST(InspectTV, ManualTVsAreTrimmedReplacedAndStoredWithoutVelmoraSeen) {
    test_support::TemporaryFolder home;
    // Keeps the runs away from the user's own settings and gives them all the same stored list.
    const std::vector<std::string> environment{"XDG_CONFIG_HOME=" + home.path().string()};
    auto run = test_support::runInspect({"tv-manual", "add", "", " 192.168.1.5\t", "8080"}, environment);
    EXPECT_EQ(run.status, 0);
    run = test_support::runInspect({"tv-manual", "add", "Den", "tv.local", "8090"}, environment);
    // Same host and port as the first entry once its space and tab are trimmed, so it replaces
    // that entry and lands behind Den. Untrimmed, the list would hold three TVs.
    run = test_support::runInspect({"tv-manual", "add", "Again", "192.168.1.5", "8080"}, environment);
    const json den{{"name", "Den"}, {"host", "tv.local"}, {"port", 8090}, {"addedByHand", true}};
    const json again{{"name", "Again"}, {"host", "192.168.1.5"}, {"port", 8080}, {"addedByHand", true}};
    EXPECT_EQ(json::parse(run.output), json::array({den, again}));

    std::ifstream stored(home.path() / "Velmora Companion" / "defaults.json");
    const auto defaults = json::parse(stored);
    // The list is JSON, so the defaults keep it readable under "json".
    const auto list = defaults.at("manualAppleTVs").at("json");
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.dump().find("velmoraSeen"), std::string::npos) << list.dump();

    run = test_support::runInspect({"tv-manual", "remove", "tv.local", "8090"}, environment);
    EXPECT_EQ(json::parse(run.output), json::array({again}));
    // A fresh run shows that the removal was stored and not just left out of the printed reply.
    run = test_support::runInspect({"tv-manual", "list"}, environment);
    EXPECT_EQ(json::parse(run.output), json::array({again}));
}

// A service manager starts the program under LANG=C: names still sort as people read them.
TEST(InspectTV, MergedTVsSortByNameUnderTheCLocale) {
    json airplay = json::array();
    int address = 20;
    for (const char* name : {"beta", "TV 10", "Gamma", "\u00C9mile", "TV 2", "Alpha"}) {
        airplay.push_back(json::array({{{"name", name},
                                        {"hostTarget", "tv" + std::to_string(address) + ".local."},
                                        {"address", "192.168.1." + std::to_string(address)},
                                        {"port", 7000},
                                        {"txt", {{"model", "AppleTV14,1"}}}}}));
        ++address;
    }
    const json input{{"airplay", airplay},
                     {"app", json::array()},
                     {"interfaces", {{{"name", "eth0"}, {"address", "192.168.1.5"}, {"netmask", "255.255.255.0"}}}}};
    for (const char* locale : {"LANG=C", "LANG=C.UTF-8", "LC_ALL=POSIX", "LANG=en_US.UTF-8"}) {
        SCOPED_TRACE(locale);
        test_support::TemporaryFolder folder;
        const auto file = folder.write("input.json", input.dump());
        // The inherited locale variables are cleared first, since an LC_ALL from the caller would
        // override the LANG under test. The shell is there for the input redirection; program and
        // file arrive as $0 and $1, quoted, so spaces in their paths do no harm.
        const auto run = test_support::runAwaitable(ProcessRunner::runTool(
            "/usr/bin/env", {"-u", "LC_ALL", "-u", "LC_MESSAGES", "-u", "LANG", locale, "/bin/sh", "-c",
                             "exec \"$0\" tv-merge <\"$1\"", VELMORA_INSPECT, file.string()}));
        ASSERT_EQ(run.status, 0) << run.stderrBytes;
        std::vector<std::string> names;
        for (const auto& tv : json::parse(run.stdoutBytes)) names.push_back(tv.at("name"));
        // Case is ignored, É sorts with e, and runs of digits compare as numbers. Plain byte order
        // would give Alpha, Gamma, TV 10, TV 2, beta, Émile.
        EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "\u00C9mile", "Gamma", "TV 2", "TV 10"}));
    }
}

}  // namespace
}  // namespace velmora
