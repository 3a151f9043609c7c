/*
 * Checks the rules for stored pairings, first as plain functions on lists and then through a store
 * in memory. The decision tests combine the records, the TV, the key seen on the link and the
 * app's hello into a pairing need or none. The list tests cover which records are replaced,
 * forgotten or dropped as unreadable. The store tests check the exact text and labels written, and
 * that a damaged list is kept under another account when a new one takes its place.
 */
#include "tv/tv_pairings.h"

#include <gtest/gtest.h>

#include "base/stored_file.h"

namespace velmora {
namespace {

using Reason = TVPairingNeed::Reason;

// Fingerprints are compared as whole strings, so 64 equal letters are enough to tell the keys
// apart.
const std::string keyA(64, 'a');
const std::string keyB(64, 'b');
const std::string keyC(64, 'c');

AppleTV livingRoom() { return {"Living Room", "10.0.0.5", 8080}; }

// An empty optional stands for a value the hello doesn't have, which the decision must treat
// differently from false: without pinRequired, a PIN is asked for.
LinkHeader helloOf(std::optional<bool> paired, std::optional<bool> pinRequired) {
    LinkHeader hello;
    hello.id = 1;
    hello.paired = paired;
    hello.pinRequired = pinRequired;
    return hello;
}

TEST(PairingDecision, FollowsTheStoredKeysAndTheHello) {
    // An expected nullopt means that no pairing is needed. That takes both the link's key on
    // record and a hello with paired set to true; a hello claiming it for an unknown key isn't
    // enough.
    const struct {
        const char* name;
        std::vector<TVPairingRecord> records;
        LinkHeader hello;
        std::optional<TVPairingNeed> expected;
    } cases[] = {
        {"empty list, hello says nothing", {}, helloOf({}, {}), TVPairingNeed{Reason::first, true}},
        {"empty list, approval", {}, helloOf(false, false), TVPairingNeed{Reason::first, false}},
        {"this key, paired", {{keyA, "x", "y"}}, helloOf(true, true), std::nullopt},
        {"this key, app forgot", {{keyA, "x", "y"}}, helloOf(false, false), TVPairingNeed{Reason::forgotten, false}},
        {"this key, paired absent", {{keyA, "x", "y"}}, helloOf({}, {}), TVPairingNeed{Reason::forgotten, true}},
        {"other key, same host",
         {{keyB, "Kitchen", "10.0.0.5"}},
         helloOf(true, true),
         TVPairingNeed{Reason::newIdentity, true}},
        {"other key, same name",
         {{keyB, "Living Room", "10.0.0.9"}},
         helloOf({}, false),
         TVPairingNeed{Reason::newIdentity, false}},
        {"other key, other TV",
         {{keyB, "Kitchen", "10.0.0.9"}},
         helloOf(true, true),
         TVPairingNeed{Reason::first, true}},
        {"this key wins over a replaced one",
         {{keyB, "Living Room", "10.0.0.5"}, {keyA, "Old", "10.0.0.1"}},
         helloOf(true, true),
         std::nullopt},
    };
    // The link's key is looked for among all records before names and hosts count. In the last
    // case keyB matches the TV's name and host and alone would give newIdentity, but keyA is also
    // stored, so the result is nullopt.
    for (const auto& testCase : cases)
        EXPECT_EQ(pairingDecision(testCase.records, livingRoom(), keyA, testCase.hello), testCase.expected)
            << testCase.name;
}

TEST(PairingList, RememberingKeepsOneRecordPerKeyAndDropsOnlyTheReplacedOne) {
    const TVPairingRecord fresh{keyA, "Living Room", "10.0.0.5"};
    const TVPairingRecord oldKey{keyB, "Living Room", "10.0.0.5"};
    const TVPairingRecord sameName{keyC, "Living Room", "10.0.0.9"};
    const TVPairingRecord staleSelf{keyA, "Old name", "10.0.0.1"};
    // Only the record passed as replaced goes. The one that merely shares the name stays, and the
    // fresh record is added at the end.
    EXPECT_EQ(rememberPairing({oldKey, sameName}, fresh, oldKey), (std::vector{sameName, fresh}));
    // An older record with the same key is dropped without being named, so a key never appears
    // twice.
    EXPECT_EQ(rememberPairing({staleSelf, sameName}, fresh, std::nullopt), (std::vector{sameName, fresh}));
    EXPECT_EQ(rememberPairing({}, fresh, std::nullopt), (std::vector{fresh}));
}

TEST(PairingList, ForgettingDropsTheTVsNameHostAndLinkKey) {
    const TVPairingRecord byName{keyA, "Living Room", "10.0.0.9"};
    const TVPairingRecord byHost{keyB, "Renamed", "10.0.0.5"};
    const TVPairingRecord byKey{keyC, "Elsewhere", "10.0.0.7"};
    const TVPairingRecord other{std::string(64, 'd'), "Kitchen", "10.0.0.8"};
    // A match on either the name or the host is enough to drop a record. byKey matches neither, so
    // it stays until the link's key is passed as well, as in the next call.
    EXPECT_EQ(forgetPairing({byName, byHost, byKey, other}, livingRoom(), std::nullopt), (std::vector{byKey, other}));
    EXPECT_EQ(forgetPairing({byName, byHost, byKey, other}, livingRoom(), keyC), (std::vector{other}));
    EXPECT_TRUE(hasPairing({byName}, livingRoom()));
    // This check has no key to go by, so a record stored under another name and host isn't found.
    EXPECT_FALSE(hasPairing({byKey, other}, livingRoom()));
}

TEST(PairingList, DecodingKeepsTheEntriesThatRead) {
    // complete is false as soon as something couldn't be read, even if other entries were kept. Of
    // the list of three, the entry without a host and the number 7 are dropped, leaving one
    // record. An unknown extra key does no harm.
    const struct {
        const char* text;
        std::size_t kept;
        bool complete;
    } cases[] = {
        {"", 0, true},
        {"[]", 0, true},
        {"not json", 0, false},
        {R"({"fingerprint":"a"})", 0, false},
        {R"([{"fingerprint":"a","name":"n","host":"h","extra":1}])", 1, true},
        {R"([{"fingerprint":"a","name":"n","host":"h"},{"fingerprint":"b","name":"n"},7])", 1, false},
        {R"([{"fingerprint":"a","name":"n","host":null}])", 0, false},
    };
    for (const auto& testCase : cases) {
        const auto decoded = decodePairings(testCase.text);
        EXPECT_EQ(decoded.records.size(), testCase.kept) << testCase.text;
        EXPECT_EQ(decoded.complete, testCase.complete) << testCase.text;
    }
}

// The account can be chosen so that the copies set aside can be read in the same way as the list
// itself.
std::string storedPairingsText(MemorySecretStore& store, const char* account = tvPairingsAccount) {
    const auto item = store.item(tvPairingsService, account);
    return item ? std::string(item->value.begin(), item->value.end()) : "<none>";
}

TEST(TVPairingsStore, WritesCompactJSONWithItsLabel) {
    auto store = std::make_shared<MemorySecretStore>();
    TVPairings pairings(store);
    EXPECT_TRUE(pairings.read().empty());
    pairings.write({{keyA, "Living Room", "10.0.0.5"}});
    EXPECT_EQ(storedPairingsText(*store),
              R"([{"fingerprint":")" + keyA + R"(","name":"Living Room","host":"10.0.0.5"}])");
    EXPECT_EQ(store->item(tvPairingsService, tvPairingsAccount)->label, "Velmora Companion: paired Apple TVs");
    EXPECT_EQ(pairings.read(), (std::vector<TVPairingRecord>{{keyA, "Living Room", "10.0.0.5"}}));
    // Writing over nothing or over a readable list leaves no copy behind, so the list is the only
    // account.
    EXPECT_EQ(store->accounts(tvPairingsService), std::vector<std::string>{tvPairingsAccount});
}

// Each damaged list is kept under its own item: a second one never replaces the first.
TEST(TVPairingsStore, KeepsEachUnreadableListAsideBeforeReplacingIt) {
    auto store = std::make_shared<MemorySecretStore>();
    TVPairings pairings(store);
    // The first list still has one readable entry and the second has none, so the rounds write two
    // records and one.
    const std::vector<std::string> damagedLists{R"([{"fingerprint":"a","name":"n","host":"h"},{"fingerprint":5}])",
                                                R"([{"fingerprint":"b"}])"};
    for (const auto& damaged : damagedLists) {
        // In the second round this puts damaged text in place of the good list that the first
        // round wrote.
        store->add(tvPairingsService, tvPairingsAccount, tvPairingsLabel, {damaged.begin(), damaged.end()});
        auto records = pairings.read();
        records.push_back({keyA, "Living Room", "10.0.0.5"});
        // read() has already left out the damaged entries, so this write would lose them if the
        // old text weren't set aside.
        pairings.write(records);
        EXPECT_EQ(pairings.read(), records);
    }
    auto accounts = store->accounts(tvPairingsService);
    // Takes out the list itself, so that only the copies are counted: one for each damaged list.
    std::erase(accounts, std::string(tvPairingsAccount));
    ASSERT_EQ(accounts.size(), 2u);
    std::vector<std::string> kept;
    // The names have to come back in the order the copies were made, because the texts are
    // compared with damagedLists as a sequence.
    for (const auto& account : unreadableCopyNames(tvPairingsAccount, accounts)) {
        kept.push_back(storedPairingsText(*store, account.c_str()));
        EXPECT_EQ(store->item(tvPairingsService, account)->label, "Velmora Companion: paired Apple TVs (unreadable)");
    }
    EXPECT_EQ(kept, damagedLists);
}

}  // namespace
}  // namespace velmora
