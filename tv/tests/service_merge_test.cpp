/*
 * Runs mergeServices over a table of cases and compares the whole returned list, so order counts
 * as well as content. The airplay and app helpers build the two kinds of service, and a MergeCase
 * holds the groups of both, the computer's own host and interfaces, and the expected TVs. One loop
 * passes every case through the call. The cases share nothing that changes, so they can be
 * reordered or extended freely.
 */
#include "tv/service_merge.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Groups = std::vector<std::vector<TVService>>;

// The port is fixed at 7000 and appears in no expected entry: a TV without a paired app is listed
// with 8080 instead. An empty model leaves the TXT key out altogether, which is how the case for a
// receiver without a model is built.
TVService airplay(std::string name, std::string host, std::string address, std::string model = "AppleTV14,1") {
    TVService service{std::move(name), std::move(host), std::move(address), 7000, {}};
    if (!model.empty()) service.txt["model"] = model;
    return service;
}

TVService app(std::string host, std::string address, std::int64_t port = 8080, std::string name = "Velmora") {
    return {std::move(name), std::move(host), std::move(address), port, {}};
}

const std::vector<NetworkInfo::Interface> homeLAN = {{"eth0", "192.168.1.5", "255.255.255.0"}};

// Rows are filled by position, so a new field belongs at the end with a default, or the existing
// rows shift. A row that leaves out the last two fields runs as studio.local on homeLAN.
struct MergeCase {
    const char* what;
    Groups airplay;
    Groups apps;
    std::vector<AppleTV> expected;
    std::optional<std::string> ownHost = "studio.local";
    std::vector<NetworkInfo::Interface> interfaces = homeLAN;
};

TEST(MergeServices, Table) {
    const auto living = airplay("Living Room", "Living-Room.local.", "192.168.1.20");
    const std::vector<MergeCase> cases = {
        {"app running",
         {{living}},
         {{app("Living-Room.local.", "192.168.1.20")}},
         {{"Living Room", "192.168.1.20", 8080, false, true}}},
        {"app not running", {{living}}, {}, {{"Living Room", "192.168.1.20", 8080, false, false}}},
        {"app on another port, twin by host only",
         {{living}},
         {{app("living-room.local", "192.168.1.21", 8090)}},
         {{"Living Room", "192.168.1.21", 8090, false, true}}},
        {"twin by address only",
         {{living}},
         {{app("other.local.", "192.168.1.20", 8091)}},
         {{"Living Room", "192.168.1.20", 8091, false, true}}},
        {"speaker dropped, its app named after its host",
         {{airplay("Kitchen", "Bedroom-TV.local.", "192.168.1.30", "AudioAccessory5,1")}},
         {{app("Bedroom-TV.local.", "192.168.1.30", 8095)}},
         {{"Bedroom TV", "192.168.1.30", 8095, false, true}}},
        {"receiver without model", {{airplay("NoModel", "x.local.", "192.168.1.31", "")}}, {}, {}},
        {"model prefix is case-sensitive", {{airplay("Lower", "x.local.", "192.168.1.31", "appletv5,3")}}, {}, {}},
        {"own host in other case with final dot",
         {{airplay("Me", "STUDIO.local.", "192.168.1.40")}},
         {{app("Studio.Local", "192.168.1.41")}},
         {}},
        {"loopback and own interface address",
         {{airplay("Loop", "a.local.", "127.0.0.1")}},
         {{app("b.local.", "192.168.1.5")}},
         {}},
        {"subnet beats smaller address, either order",
         {{airplay("A", "a.local.", "169.254.10.2"), airplay("A", "a.local.", "192.168.1.20")},
          {airplay("B", "b.local.", "192.168.1.21"), airplay("B", "b.local.", "169.254.10.3")}},
         {},
         {{"A", "192.168.1.20", 8080, false, false}, {"B", "192.168.1.21", 8080, false, false}}},
        {"no interfaces: smallest address text",
         {{airplay("A", "a.local.", "192.168.1.9"), airplay("A", "a.local.", "192.168.1.10")}},
         {},
         {{"A", "192.168.1.10", 8080, false, false}},
         std::nullopt,
         {}},
        {"same id twice: the name that sorts first",
         {{airplay("Zulu", "z.local.", "192.168.1.50")}, {airplay("Alpha", "a.local.", "192.168.1.50")}},
         {},
         {{"Alpha", "192.168.1.50", 8080, false, false}}},
        {"numeric order",
         {{airplay("TV 10", "a.local.", "192.168.1.60")}, {airplay("TV 9", "b.local.", "192.168.1.61")}},
         {},
         {{"TV 9", "192.168.1.61", 8080, false, false}, {"TV 10", "192.168.1.60", 8080, false, false}}},
        {"each app claimed once",
         {{airplay("One", "tv.local.", "192.168.1.70")}, {airplay("Two", "tv.local.", "192.168.1.70")}},
         {{app("tv.local.", "192.168.1.70", 8090)}},
         {{"One", "192.168.1.70", 8090, false, true}, {"Two", "192.168.1.70", 8080, false, false}}},
        {"empty group skipped", {{}}, {{}}, {}},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(mergeServices(entry.airplay, entry.apps, entry.ownHost, entry.interfaces), entry.expected)
            << entry.what;
}

}  // namespace
}  // namespace velmora
