/*
 * Drives a TVBrowser through a fake DNS-SD backend and checks the lists, problems and change
 * notices that come out. A test starts browsing, then plays the network's part: it adds an
 * instance, answers its resolve and answers the address query, after which the TV appears in
 * discovered. The fixture keeps the stored defaults apart from the browser, so a test can build a
 * second browser over the same saved list. Observed changes gather in one vector, which tests
 * clear before the step they want to watch.
 */
#include "tv/tv_browser.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/log.h"
#include "base/stored_file.h"
#include "tv/dns_sd_browser.h"

namespace velmora {

// GoogleTest finds this through the argument's namespace, which is why it stands outside the
// unnamed namespace below. Failed comparisons then print the TV's fields as JSON.
void PrintTo(const AppleTV& tv, std::ostream* out) { *out << allFields(tv).dump(); }

namespace {

const std::string airplayType = "_airplay._tcp";
const std::string appType = "_http._tcp";
using Problem = TVBrowser::Problem;

// Builds a TXT record of one entry: a length byte, then the text. "model=AppleTV6,2" has 16
// characters and so becomes the byte 16 followed by those characters. The length is cast to one
// byte, so an entry must not exceed 255 bytes. An empty entry gives a single zero byte.
std::vector<std::uint8_t> txtBytes(const std::string& entry) {
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(entry.size())};
    bytes.insert(bytes.end(), entry.begin(), entry.end());
    return bytes;
}

// Tests reach the network side through fake and the results through browser. Both are replaced by
// makeBrowser, while defaults, failures and changes carry over.
class TVBrowserTest : public testing::Test {
protected:
    TVBrowserTest() { makeBrowser(); }

    // Builds the browser anew, as a restart of the program would, over the same defaults. The old
    // browser goes first, so two never work on the stored list at once. Any pointer taken from
    // fake earlier is dead after this call, and recorded changes are not cleared.
    void makeBrowser() {
        browser.reset();
        auto backend = std::make_unique<FakeDnsSdBrowser>();
        fake = backend.get();
        fake->browseFailures = failures;
        // The interface list is fixed, so the choice between several addresses doesn't depend on
        // the machine that runs the tests.
        browser = std::make_unique<TVBrowser>(std::move(backend), defaults, [] {
            return std::vector<NetworkInfo::Interface>{{"eth0", "192.168.1.5", "255.255.255.0"}};
        });
        token = browser->observe([this](TVBrowser::Property changed) { changes.push_back(changed); });
    }

    // An instance added, resolved and given an address on one interface.
    void announce(const std::string& type, const std::string& name, std::uint32_t interface, const std::string& host,
                  const std::string& address, std::uint16_t port, const std::string& txt = "") {
        // The order matters: adding the instance starts the resolve that the second line answers,
        // and that answer starts the address query for the third. A failed ASSERT leaves this
        // helper but not the calling test, which goes on to its own checks.
        ASSERT_TRUE(fake->addService(type, name, interface));
        ASSERT_TRUE(fake->resolveReply(name, interface, 0, {interface, host, port, txtBytes(txt)}));
        ASSERT_TRUE(fake->addressReply(host, interface, 0, address));
    }

    // Keys name the operation and its subject, such as "browse _http._tcp", "resolve Velmora|2" or
    // "address Living-TV.local|2", where the number is the interface.
    bool running(const std::string& key) const {
        const auto keys = fake->running();
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    }

    // Declared ahead of browser so that it is destroyed later: the browser loads its manual list
    // from here and writes it back.
    MemoryUserDefaults defaults;
    // Error codes by service type for browses that should fail at the start. They reach the fake
    // in makeBrowser, so a test sets them first and then calls makeBrowser again.
    std::map<std::string, std::int32_t> failures;
    // Not owned: the browser holds the backend, and this pointer is valid as long as that browser
    // lives.
    FakeDnsSdBrowser* fake = nullptr;
    std::unique_ptr<TVBrowser> browser;
    std::vector<TVBrowser::Property> changes;
    ObservationToken token;
};

TEST_F(TVBrowserTest, PairsTheAppWithItsAppleTVAndFallsBackWhenItLeaves) {
    browser->startBrowsing();
    EXPECT_TRUE(browser->isBrowsing());
    announce(airplayType, "Living Room", 2, "Living-TV.local", "192.168.1.20", 7000, "model=AppleTV14,1");
    // No app has been seen yet, so the port is the default 8080, not the 7000 of the AirPlay
    // service.
    EXPECT_EQ(browser->discovered(), (std::vector<AppleTV>{{"Living Room", "192.168.1.20", 8080, false, false}}));
    announce(appType, "Velmora", 2, "Living-TV.local", "192.168.1.20", 8090);
    // The port now comes from the app's service and the last flag turns true, while the name still
    // comes from the AirPlay instance.
    EXPECT_EQ(browser->discovered(), (std::vector<AppleTV>{{"Living Room", "192.168.1.20", 8090, false, true}}));

    // A changed TXT record arrives as another resolve answer and replaces the address query.
    ASSERT_TRUE(fake->resolveReply("Living Room", 2, 0, {2, "Living-TV.local", 7000, txtBytes("model=Other")}));
    // The AirPlay and the app lookup share host and interface, so their keys are equal and have to
    // be counted rather than just found.
    const auto queries = fake->running();
    EXPECT_EQ(std::count(queries.begin(), queries.end(), "address Living-TV.local|2"), 2)
        << "one query for each lookup on that host";
    ASSERT_TRUE(fake->addressReply("Living-TV.local", 2, 0, "192.168.1.20"));
    // The name is made from the host: "Living-TV.local" loses its ending and the hyphen becomes a
    // space.
    EXPECT_EQ(browser->discovered(), (std::vector<AppleTV>{{"Living TV", "192.168.1.20", 8090, false, true}}))
        << "no longer an Apple TV: the app is named after its host";

    // The model is put back first, so that removing the app shows the fallback to a TV without an
    // app and not an empty list.
    ASSERT_TRUE(fake->resolveReply("Living Room", 2, 0, {2, "Living-TV.local", 7000, txtBytes("model=AppleTV14,1")}));
    ASSERT_TRUE(fake->addressReply("Living-TV.local", 2, 0, "192.168.1.20"));
    ASSERT_TRUE(fake->removeService(appType, "Velmora", 2));
    EXPECT_EQ(browser->discovered(), (std::vector<AppleTV>{{"Living Room", "192.168.1.20", 8080, false, false}}));
    EXPECT_FALSE(running("resolve Velmora|2"));
}

TEST_F(TVBrowserTest, AnInstanceOnTwoInterfacesLeavesWithItsLastOne) {
    browser->startBrowsing();
    announce(airplayType, "Den", 2, "Den.local", "192.168.1.30", 7000, "model=AppleTV6,2");
    announce(airplayType, "Den", 3, "Den.local", "169.254.3.3", 7000, "model=AppleTV6,2");
    const std::vector<AppleTV> den{{"Den", "192.168.1.30", 8080, false, false}};
    EXPECT_EQ(browser->discovered(), den) << "the address on this computer's subnet wins";
    // If repeated adds were counted, the single removal on interface 3 below would leave the TV in
    // the list.
    ASSERT_TRUE(fake->addService(airplayType, "Den", 3)) << "a repeated add changes nothing";
    ASSERT_TRUE(fake->removeService(airplayType, "Den", 2));
    // The instance lives on through interface 3, whose address takes over although it lies outside
    // the subnet.
    EXPECT_EQ(browser->discovered(), (std::vector<AppleTV>{{"Den", "169.254.3.3", 8080, false, false}}));
    ASSERT_TRUE(fake->removeService(airplayType, "Den", 3));
    EXPECT_TRUE(browser->discovered().empty());
    // Removal also ended the resolves and address queries of both interfaces, and just the two
    // browses are left.
    EXPECT_EQ(fake->running(), (std::vector<std::string>{"browse " + airplayType, "browse " + appType}));
}

TEST_F(TVBrowserTest, OnlyTheAppsNamesAreResolvedAndTheirRemovalsCount) {
    browser->startBrowsing();
    // A name counts as the app's when it is one of the known names, alone or followed by a space
    // and a number in parentheses.
    for (const std::string name : {"Velmora", "Velmora (2)", "Orvanel (12)"}) {
        ASSERT_TRUE(fake->addService(appType, name, 2));
        EXPECT_TRUE(running("resolve " + name + "|2")) << name;
    }
    // These differ in one respect each: no parentheses, another case, a letter as the number,
    // non-ASCII bytes as the number, and further words after the name.
    for (const std::string name :
         {"Velmora 2", "velmora", "Velmora (x)", "Velmora (\xd9\xa3)", "Velmora Companion on Studio"}) {
        ASSERT_TRUE(fake->addService(appType, name, 2));
        EXPECT_FALSE(running("resolve " + name + "|2")) << name;
    }
    // This name was already added on interface 2 in the first loop. The repeated add keeps the
    // waiting lookup, and the answers now complete it.
    announce(appType, "Velmora", 2, "tv.local", "192.168.1.40", 8090);
    // Clearing here leaves the two removals below as the sole source of any notice. Neither name
    // was ever resolved, so neither may touch the finished "Velmora".
    changes.clear();
    ASSERT_TRUE(fake->removeService(appType, "Velmora 2", 2));
    ASSERT_TRUE(fake->removeService(appType, "Velmora Companion on Studio", 2));
    EXPECT_EQ(browser->discovered().size(), 1u);
    EXPECT_TRUE(changes.empty());
}

TEST_F(TVBrowserTest, ResolveAndAddressProblemsAreLoggedAndChangeNothing) {
    std::vector<std::string> lines;
    // The capture writes into lines, which is declared first and so outlives it.
    LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
    browser->startBrowsing();
    ASSERT_TRUE(fake->addService(appType, "Velmora", 2));
    // A failed answer doesn't end the resolve, since the fake accepts the next reply for the same
    // name and interface. The address query below behaves alike: an error first, then an answer.
    ASSERT_TRUE(fake->resolveReply("Velmora", 2, -65537));
    ASSERT_TRUE(fake->resolveReply("Velmora", 2, 0, {2, "tv.local", 8090, {}}));
    ASSERT_TRUE(fake->addressReply("tv.local", 2, -65541));
    ASSERT_TRUE(fake->addressReply("tv.local", 2, 0, "fe80::1"));
    EXPECT_TRUE(browser->discovered().empty()) << "an IPv6 answer is dropped";
    // Four answers give two lines: the good resolve and the dropped IPv6 address log nothing.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Bonjour resolve failed: -65537", "Bonjour address lookup failed: -65541"}));

    // Here the resolve can't even be started, unlike above, where it started and then reported an
    // error. The instance is still accepted.
    fake->resolveFailure = -65537;
    ASSERT_TRUE(fake->addService(appType, "Orvanel", 3));
    EXPECT_FALSE(running("resolve Orvanel|3")) << "the lookup waits without a resolve";
}

TEST_F(TVBrowserTest, AFailedKindIsRecordedWhileTheOtherBrowses) {
    failures = {{airplayType, -65537}};
    makeBrowser();
    std::vector<std::string> lines;
    LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
    browser->startBrowsing();
    EXPECT_TRUE(browser->isBrowsing());
    EXPECT_EQ(browser->problems(),
              (std::map<TVBrowser::Kind, Problem>{{TVBrowser::Kind::airplay, Problem::from(-65537)}}));
    // One kind still browses, so there is no problem with discovery as a whole, though the failed
    // kind is on record.
    EXPECT_EQ(browser->discoveryProblem(), std::nullopt);
    EXPECT_EQ(lines, (std::vector<std::string>{"Bonjour browse for _airplay._tcp failed: -65537"}));

    // The count of started operations shows whether a second start tried the failed kind again.
    const int started = fake->started;
    browser->startBrowsing();
    EXPECT_EQ(fake->started, started) << "a running browse keeps start from retrying";

    // Changed on the fake itself, because makeBrowser would build a new browser without the
    // recorded problem. The stop is needed too: while the app browse runs, starting again does
    // nothing.
    fake->browseFailures.clear();
    browser->stopBrowsing();
    EXPECT_EQ(browser->problems().size(), 1u) << "stopping keeps the problems";
    browser->startBrowsing();
    EXPECT_TRUE(browser->problems().empty());
}

TEST_F(TVBrowserTest, DiscoveryProblemOnlyWhenBothKindsFailed) {
    struct Case {
        std::int32_t airplay;
        std::int32_t app;
        Problem expected;
    };
    // A denied local network is reported whichever kind met it, with the code set to 0. When
    // neither was denied, the AirPlay problem is given, so -65563 and -65537 yield -65563.
    for (const Case& entry : {Case{-65537, -65570, Problem{Problem::Type::localNetworkDenied, 0}},
                              Case{-65570, -65537, Problem{Problem::Type::localNetworkDenied, 0}},
                              Case{-65563, -65537, Problem{Problem::Type::failed, -65563}}}) {
        failures = {{airplayType, entry.airplay}, {appType, entry.app}};
        makeBrowser();
        browser->startBrowsing();
        EXPECT_FALSE(browser->isBrowsing());
        EXPECT_EQ(browser->discoveryProblem(), entry.expected) << entry.airplay << " " << entry.app;
    }
}

TEST_F(TVBrowserTest, ABrowseThatFailsLaterKeepsWhatItFoundUntilStopped) {
    browser->startBrowsing();
    announce(airplayType, "Den", 2, "Den.local", "192.168.1.30", 7000, "model=AppleTV6,2");
    // An error reported through a running browse, not at its start. It ends that browse but leaves
    // the instances it found and their lookups.
    ASSERT_TRUE(fake->browseReply(airplayType, -65537, {false, "", airplayType, "", 0}));
    EXPECT_EQ(browser->problems().at(TVBrowser::Kind::airplay), Problem::from(-65537));
    EXPECT_FALSE(running("browse " + airplayType));
    EXPECT_TRUE(browser->isBrowsing());
    EXPECT_EQ(browser->discovered().size(), 1u);

    // Without a service type the error belongs to the browse that reported it.
    ASSERT_TRUE(fake->browseReply(appType, -65570));
    // Both browses have failed, so the browser no longer counts as browsing, yet the resolve for
    // Den is still open.
    EXPECT_FALSE(browser->isBrowsing());
    EXPECT_EQ(browser->discoveryProblem(), (Problem{Problem::Type::localNetworkDenied, 0}));
    EXPECT_TRUE(running("resolve Den|2"));

    // Stopping must do its work even though isBrowsing is already false, or the open lookups and
    // the found TV would stay behind.
    browser->stopBrowsing();
    EXPECT_TRUE(browser->discovered().empty());
    EXPECT_TRUE(fake->running().empty());
}

TEST_F(TVBrowserTest, HandAddedTVsAreTrimmedReplacedAndStoredWithoutVelmoraSeen) {
    // The host is trimmed before it is stored and compared, so the later "Again" entry meets the
    // same host and port and replaces this one.
    browser->addManualTV("", " 192.168.1.5\t", 8080);
    browser->addManualTV("Den", "tv.local", 8080);
    browser->addManualTV("Ignored", " \t ", 8080);
    browser->addManualTV("Again", "192.168.1.5", 8080);
    // A replaced entry is taken out and the new one goes to the end, which puts Den first. The
    // entry whose host was blank is missing.
    const std::vector<AppleTV> expected{{"Den", "tv.local", 8080, true, false},
                                        {"Again", "192.168.1.5", 8080, true, false}};
    EXPECT_EQ(browser->manual(), expected);

    const auto stored = defaults.data("manualAppleTVs");
    ASSERT_TRUE(stored);
    const auto json = nlohmann::json::parse(stored->begin(), stored->end());
    // The comparison covers the whole object, so an extra key for the last flag would fail here.
    EXPECT_EQ(json.at(0),
              nlohmann::json({{"name", "Den"}, {"host", "tv.local"}, {"port", 8080}, {"addedByHand", true}}));

    makeBrowser();
    EXPECT_EQ(browser->manual(), expected) << "loaded again at creation";
    // Name and flags differ from the stored entry on purpose: host and port alone decide what is
    // removed.
    browser->removeManualTV({"whatever", "tv.local", 8080, false, true});
    EXPECT_EQ(browser->manual(), (std::vector<AppleTV>{expected[1]}));
}

TEST_F(TVBrowserTest, AllTVsListsADiscoveredTVOnceAndKeepsItWhenRemovedByHand) {
    browser->startBrowsing();
    announce(appType, "Velmora", 2, "Den-Box.local.", "192.168.1.40", 8080);
    // Same address and port as the discovered TV, so allTVs shows the discovered entry and leaves
    // this one out, although it stays in manual.
    browser->addManualTV("Den", "192.168.1.40", 8080);
    browser->addManualTV("Other", "10.0.0.9", 8080);
    const AppleTV discovered{"Den Box", "192.168.1.40", 8080, false, true};
    EXPECT_EQ(browser->allTVs(), (std::vector<AppleTV>{discovered, {"Other", "10.0.0.9", 8080, true, false}}));
    // The front entry is Den, the first one added. Removing it leaves allTVs as it was, because
    // the visible entry came from discovery.
    browser->removeManualTV(browser->manual().front());
    EXPECT_EQ(browser->allTVs(), (std::vector<AppleTV>{discovered, {"Other", "10.0.0.9", 8080, true, false}}));
    EXPECT_EQ(browser->manual().size(), 1u);
}

TEST_F(TVBrowserTest, EachUnreadableStoredListIsKeptAsideAtTheNextSave) {
    // Both parse as JSON, an array with an empty object and an array with a number, but neither
    // holds a readable TV.
    const std::vector<std::vector<std::uint8_t>> damagedLists{{'[', '{', '}', ']'}, {'[', '7', ']'}};
    for (const auto& damaged : damagedLists) {
        defaults.setData("manualAppleTVs", damaged);
        makeBrowser();
        EXPECT_TRUE(browser->manual().empty());
        // Loading must not write: the damaged bytes are still under the original key until
        // something is saved.
        EXPECT_EQ(defaults.data("manualAppleTVs"), damaged) << "untouched until the next save";
        browser->addManualTV("Den", "tv.local", 8080);
        EXPECT_EQ(browser->manual().size(), 1u);
    }
    // A second damaged list never replaces the first.
    std::vector<std::vector<std::uint8_t>> kept;
    // The copies lie under names derived from the original key. Comparing them in order shows that
    // the second round added a copy beside the first.
    for (const auto& key : unreadableCopyNames("manualAppleTVs", defaults.keys())) kept.push_back(*defaults.data(key));
    EXPECT_EQ(kept, damagedLists);
}

TEST_F(TVBrowserTest, ObserversHearOnlyRealChanges) {
    browser->startBrowsing();
    // The list of discovered TVs is still empty at the start, so it gives no notice of its own.
    EXPECT_EQ(changes, (std::vector<TVBrowser::Property>{TVBrowser::Property::isBrowsing}));
    changes.clear();
    // An instance that was never added and an identical second manual TV leave the state as it
    // was. Of the three calls, one notice remains.
    ASSERT_TRUE(fake->removeService(airplayType, "Nothing", 2));
    browser->addManualTV("Den", "tv.local", 8080);
    browser->addManualTV("Den", "tv.local", 8080);
    EXPECT_EQ(changes, (std::vector<TVBrowser::Property>{TVBrowser::Property::manual}));
}

TEST_F(TVBrowserTest, StoppingFromAnObserverInsideAnAnswerIsSafe) {
    browser->startBrowsing();
    // Runs while the browser is still handling the address answer, so stopBrowsing removes the
    // very lookup being answered. The test for a non-empty list keeps a notice about the emptied
    // list from stopping again.
    auto stopper = browser->observe([this](TVBrowser::Property changed) {
        if (changed == TVBrowser::Property::discovered && !browser->discovered().empty()) browser->stopBrowsing();
    });
    announce(airplayType, "Den", 2, "Den.local", "192.168.1.30", 7000, "model=AppleTV6,2");
    EXPECT_FALSE(browser->isBrowsing());
    EXPECT_TRUE(fake->running().empty());
}

}  // namespace
}  // namespace velmora
