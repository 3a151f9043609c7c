/*
 * Tests the client tracker, which remembers the check-ins of Apple TVs and the requests that
 * clients make. The tests await its calls on a small thread pool and mostly give it a clock that
 * moves only when they change `now`, so that times can be compared exactly. The delayed save runs
 * on real time instead, so the tests that depend on it poll for the store file. Check-ins are
 * examined both through the tracker and in the JSON it writes, while most tests of request notes
 * give no store at all.
 */
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <thread>

#include "base/stored_file.h"
#include "server/tests/server_fixture.h"
#include "testing/files.h"

namespace velmora::servertest {
namespace {

// Trackers are locals of the tests, so they are destroyed before the threads, the folder and the
// clock value they use.
class ClientTrackerTest : public ::testing::Test {
protected:
    std::filesystem::path store() const { return folder.path() / "apple-tvs.json"; }
    // Parsing throws when the file is missing or empty, so call this only after a save was awaited
    // or the file was seen to exist.
    nlohmann::json stored() const { return nlohmann::json::parse(std::ifstream(store())); }
    // The lambda reads `now` through the fixture, so a tracker sees each later change of it.
    // Change it only between awaited calls, as nothing guards it.
    ClientTracker::Now clock() {
        return [this] { return now; };
    }

    IoThreads threads{2};
    test_support::TemporaryFolder folder;
    // The half second shows that fractions of a second reach the stored file.
    Clock::time_point now = dateFromReferenceSeconds(700000000.5);
};

TEST_F(ClientTrackerTest, NamedCheckInReplacesTheUnnamedOneOfItsAddress) {
    ClientTracker tracker(threads.io.get_executor(), store(), clock());
    threads.await(tracker.checkIn(std::nullopt, "192.168.1.5", true));
    threads.await(tracker.saveCheckIns());
    EXPECT_EQ(stored(),
              nlohmann::json::parse(R"([{"address": "192.168.1.5", "keeps": true, "lastSeen": 700000000.5}])"));

    // The same address now gives a name: the file must hold one entry with that name, not a named
    // one beside the unnamed one.
    threads.await(tracker.checkIn("Den", "192.168.1.5", true));
    threads.await(tracker.saveCheckIns());
    EXPECT_EQ(stored(), nlohmann::json::parse(
                            R"([{"name": "Den", "address": "192.168.1.5", "keeps": true, "lastSeen": 700000000.5}])"));

    // The other way round, a check-in without a name from a known address updates "Den": it keeps
    // its name and takes the new time and the new `keeps`.
    now += std::chrono::seconds(10);
    threads.await(tracker.checkIn(std::nullopt, "192.168.1.5", false));
    auto checkIns = threads.await(tracker.checkIns());
    ASSERT_EQ(checkIns.size(), 1u);
    EXPECT_EQ(checkIns.at("Den"), (ClientTracker::CheckIn{"Den", "192.168.1.5", false, now}));
}

TEST_F(ClientTrackerTest, StoreIsReadBackLaterEntriesWinAndBadFilesGiveNothing) {
    // The second "A" replaces the first. The third entry has no name but shares the address of the
    // second; it neither adds a check-in nor moves the time, which stays 2 and not 3. The unknown
    // key "extra" does no harm.
    std::ofstream(store()) << R"([{"name": "A", "address": "10.0.0.1", "keeps": true, "lastSeen": 1, "extra": 0},
                                  {"name": "A", "address": "10.0.0.2", "keeps": false, "lastSeen": 2},
                                  {"address": "10.0.0.2", "keeps": true, "lastSeen": 3}])";
    ClientTracker tracker(threads.io.get_executor(), store());
    auto checkIns = threads.await(tracker.checkIns());
    ASSERT_EQ(checkIns.size(), 1u);
    EXPECT_EQ(checkIns.at("A").address, "10.0.0.2");
    EXPECT_EQ(checkIns.at("A").lastSeen, dateFromReferenceSeconds(2));

    // An empty file, text that is not JSON, an object in place of the list, and an entry without
    // "lastSeen".
    for (std::string contents : {"", "not json", "{}", R"([{"address": "10.0.0.1", "keeps": true}])"}) {
        // The temporary stream closes at the end of the statement, so the contents are on disk
        // before the tracker reads them.
        std::ofstream(store()) << contents;
        ClientTracker broken(threads.io.get_executor(), store());
        EXPECT_TRUE(threads.await(broken.checkIns()).empty()) << contents;
    }
}

TEST_F(ClientTrackerTest, OneBadCheckInCostsOnlyItselfAndTheFileIsKeptBeforeTheNextWrite) {
    const std::string good = R"({"name": "Den", "address": "10.0.0.1", "keeps": true, "lastSeen": 1})";
    const std::vector<std::pair<const char*, std::string>> bad{
        {"name of the wrong type", R"({"name": 5, "address": "10.0.0.2", "keeps": true, "lastSeen": 1})"},
        {"no address", R"({"name": "Attic", "keeps": true, "lastSeen": 1})"},
        {"not an object", R"("Attic")"},
    };
    for (const auto& [name, entry] : bad) {
        SCOPED_TRACE(name);
        // The bad entry comes first, which is why the log line is expected to name entry 0, and
        // the good one after it must still be read.
        const std::string contents = "[" + entry + ", " + good + "]";
        test_support::writeText(store(), contents);
        // Copies left by the previous row would otherwise pass for the one this row must make.
        test_support::removeUnreadableCopies(store());
        std::vector<std::string> lines;
        // The capture writes into `lines`, which is declared before it and so outlives it.
        const LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
        ClientTracker tracker(threads.io.get_executor(), store(), clock());
        auto checkIns = threads.await(tracker.checkIns());
        ASSERT_EQ(checkIns.size(), 1u);
        EXPECT_TRUE(checkIns.contains("Den"));
        // Reading alone has made the copy, and it holds the whole file with the bad entry, before
        // any write can drop that entry.
        EXPECT_EQ(test_support::newestUnreadableCopyText(store()), contents);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("entry 0"), std::string::npos) << lines[0];

        // This write replaces the store with "Den" and "Loft" only; the copy must still hold the
        // original text.
        threads.await(tracker.checkIn("Loft", "10.0.0.3", false));
        threads.await(tracker.saveCheckIns());
        EXPECT_EQ(stored().size(), 2u);
        EXPECT_EQ(test_support::newestUnreadableCopyText(store()), contents);
    }
}

TEST_F(ClientTrackerTest, ABurstOfCheckInsWritesOnceAfterTwoSecondsAndKeepsTheLatestHundred) {
    {
        // The inner scope ends the tracker's life before the last expectation, which relies on
        // what its destruction writes.
        ClientTracker tracker(threads.io.get_executor(), store(), clock());
        for (int i = 0; i < 250; ++i) {
            // A second between check-ins gives each its own time, so the latest hundred are well
            // defined: of TV 0 to TV 249, TV 150 to TV 249 stay.
            now += std::chrono::seconds(1);
            threads.await(tracker.checkIn("TV " + std::to_string(i), "10.0.1." + std::to_string(i), true));
        }
        // The test clock has moved on by 250 seconds by now, so the save's delay cannot be
        // measured on it.
        EXPECT_FALSE(std::filesystem::exists(store())) << "nothing is written at once";
        EXPECT_EQ(threads.await(tracker.checkIns()).size(), ClientTracker::checkInLimit);
        // The delayed save comes by itself.
        for (int wait = 0; wait < 100 && !std::filesystem::exists(store()); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The loop above waits up to 100 times 50 ms, five seconds, for a save that is due after
        // two.
        ASSERT_TRUE(std::filesystem::exists(store()));
        std::set<std::string> names;
        for (const auto& entry : stored()) names.insert(entry.at("name").get<std::string>());
        EXPECT_EQ(names.size(), ClientTracker::checkInLimit);
        EXPECT_TRUE(names.contains("TV 249"));
        EXPECT_TRUE(names.contains("TV 150"));
        EXPECT_FALSE(names.contains("TV 149"));

        // A check-in just before the tracker goes is still written.
        threads.await(tracker.checkIn("Last", "10.0.2.1", true));
    }
    // The delayed save had already run, so "Last" can only have reached the file through a later
    // write, and the tracker was gone before this read.
    EXPECT_TRUE(stored().dump().find("\"Last\"") != std::string::npos);
}

// Nothing reads the check-ins here: the delayed save alone takes them in,
// however many wait, and the file still keeps the latest hundred.
TEST_F(ClientTrackerTest, AFloodOfUnreadCheckInsIsWrittenWithTheLatestHundred) {
    ClientTracker tracker(threads.io.get_executor(), store(), clock());
    // All share one address but have different names, so they count as separate check-ins. Of TV 0
    // to TV 2999, the latest hundred begin at TV 2900.
    for (int i = 0; i < 3000; ++i) {
        now += std::chrono::milliseconds(10);
        threads.await(tracker.checkIn("TV " + std::to_string(i), "10.0.3.1", true));
    }
    // A slow run may see an earlier save first; the last check-in's comes within the delay.
    std::set<std::string> names;
    for (int wait = 0; wait < 160 && !names.contains("TV 2999"); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Cleared on each round, so that the names come from one save and are not the union of
        // two, which could exceed the limit.
        names.clear();
        if (std::filesystem::exists(store()))
            for (const auto& entry : stored()) names.insert(entry.at("name").get<std::string>());
    }
    EXPECT_EQ(names.size(), ClientTracker::checkInLimit);
    EXPECT_TRUE(names.contains("TV 2999"));
    EXPECT_TRUE(names.contains("TV 2900"));
    EXPECT_FALSE(names.contains("TV 2899"));
}

// Threads leave their check-ins and notes apart: taken in together, the one
// made last still wins, whichever thread made it.
TEST_F(ClientTrackerTest, TheLatestCheckInAndNoteWinAcrossThreads) {
    ClientTracker tracker(threads.io.get_executor(), store(), clock());
    // One thread in each pool, so that everything sent through `first` comes from one thread and
    // everything through `second` from another.
    IoThreads first(1);
    IoThreads second(1);
    // The clock moves before each check-in, so no two times are equal, and awaiting each one keeps
    // the order of the calls the order of the times.
    const auto at = [&](IoThreads& thread, const std::string& name, bool keeps) {
        now += std::chrono::seconds(1);
        thread.await(tracker.checkIn(name, "10.0.4.1", keeps));
    };
    // One TV last seen from each thread, so that either order of taking the threads in gets one wrong.
    at(first, "Den", true);
    at(second, "Den", false);
    at(second, "Hall", true);
    at(first, "Hall", false);
    auto checkIns = threads.await(tracker.checkIns());
    ASSERT_EQ(checkIns.size(), 2u);
    EXPECT_FALSE(checkIns.at("Den").keeps);
    EXPECT_FALSE(checkIns.at("Hall").keeps);

    // noteRequest is a plain call that works on the calling thread, so it is posted to the chosen
    // one. get() waits for it, which keeps the captured references valid and `now` unchanged while
    // it runs.
    const auto note = [&](IoThreads& thread, const std::string& address, const std::string& path) {
        now += std::chrono::seconds(1);
        asio::post(thread.io, asio::use_future([&] { tracker.noteRequest(address, "AppleTV", path); })).get();
    };
    note(first, "10.0.4.2", "/old");
    note(second, "10.0.4.2", "/new");
    note(second, "10.0.4.3", "/old");
    note(first, "10.0.4.3", "/new");
    note(first, "10.0.4.4", "/new");
    auto clients = threads.await(tracker.clients());
    ASSERT_EQ(clients.size(), 3u);
    for (const auto& [address, client] : clients) EXPECT_EQ(client.lastPath, "/new") << address;
    // The clock has not moved since the last note, which came from `first`.
    EXPECT_EQ(threads.await(tracker.lastServed()), now);
}

TEST_F(ClientTrackerTest, InfoRequestsDoNotCountAsServing) {
    ClientTracker tracker(threads.io.get_executor(), std::nullopt, clock());
    tracker.noteRequest("10.0.0.3", "AppleTV", "/api/info");
    // The info request leaves the time of last serving unset; only the request for a share path
    // below sets it.
    EXPECT_FALSE(threads.await(tracker.lastServed()));
    tracker.noteRequest("10.0.0.3", "AppleTV", "/Movies");
    EXPECT_EQ(threads.await(tracker.lastServed()), now);
}

// A player asking for piece after piece of one file: its requests are noted
// again once the window has passed, and a request unlike the last at once.
TEST_F(ClientTrackerTest, ARepeatedRequestIsNotedAgainAfterTheWindowAndAnotherAtOnce) {
    ClientTracker tracker(threads.io.get_executor(), std::nullopt, clock());
    const auto seen = [&] { return threads.await(tracker.clients()).at("10.0.0.3"); };
    const auto start = now;
    tracker.noteRequest("10.0.0.3", "AppleTV", "/Movies/a.mkv");
    // Half a window after the first note the repeat is ignored, so the time seen stays at `start`.
    // The next step makes it one and a half windows, and the repeat is noted.
    now += ClientTracker::repeatWindow / 2;
    tracker.noteRequest("10.0.0.3", "AppleTV", "/Movies/a.mkv");
    EXPECT_EQ(seen().lastSeen, start);

    now += ClientTracker::repeatWindow;
    tracker.noteRequest("10.0.0.3", "AppleTV", "/Movies/a.mkv");
    EXPECT_EQ(seen().lastSeen, now);

    struct Row {
        const char* address;
        const char* agent;
        const char* path;
    };
    // Each row differs from the request before it in one field only: first the path, then the
    // agent, then the address. Each must be noted although just one millisecond has passed.
    for (const Row& row : {Row{"10.0.0.3", "AppleTV", "/Movies/b.mkv"}, Row{"10.0.0.3", "Other", "/Movies/b.mkv"},
                           Row{"10.0.0.4", "Other", "/Movies/b.mkv"}}) {
        now += std::chrono::milliseconds(1);
        tracker.noteRequest(row.address, row.agent, row.path);
        const auto client = threads.await(tracker.clients()).at(row.address);
        EXPECT_EQ(client.lastSeen, now) << row.address << " " << row.agent << " " << row.path;
        EXPECT_EQ(client.userAgent, row.agent);
        EXPECT_EQ(client.lastPath, row.path);
    }

    // Another tracker on this thread does not take this one's note for its own.
    ClientTracker other(threads.io.get_executor(), std::nullopt, clock());
    // The same request as the last row, at the same time: if the trackers shared their memory of
    // the last request, this one would be dropped as a repeat.
    other.noteRequest("10.0.0.4", "Other", "/Movies/b.mkv");
    EXPECT_EQ(threads.await(other.clients()).at("10.0.0.4").lastSeen, now);
}

TEST_F(ClientTrackerTest, RecentClientsLeaveOutThoseAsOldAsTheWindow) {
    ClientTracker tracker(threads.io.get_executor(), std::nullopt, clock());
    tracker.noteRequest("10.0.0.1", "", "/a");
    now += std::chrono::seconds(1);
    tracker.noteRequest("10.0.0.2", "", "/b");
    now += std::chrono::seconds(1);
    tracker.noteRequest("10.0.0.3", "", "/c");
    // Ages now 121, 120 and 119 seconds.
    now += std::chrono::seconds(119);
    // An age of exactly 120 seconds is already too old, so only the client aged 119 remains.
    auto recent = threads.await(tracker.recentClients(120));
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].address, "10.0.0.3");
    // Turning the clock back makes the ages 21, 20 and 19 seconds, so all three are recent, and
    // they come newest first.
    now -= std::chrono::seconds(100);
    recent = threads.await(tracker.recentClients(120));
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[0].address, "10.0.0.3");
    EXPECT_EQ(recent[2].address, "10.0.0.1");
}

TEST(DeviceLabel, FirstMatchingUserAgentTestWins) {
    auto label = [](std::string agent) { return ClientTracker::Client{"", std::move(agent), "", {}}.deviceLabel(); };
    EXPECT_EQ(label("Velmora/1 (tvOS 17)"), "Apple TV");
    EXPECT_EQ(label("AppleTV11,1"), "Apple TV");
    // This agent matches both the Mac and the iPhone test, so the Mac test must come first.
    EXPECT_EQ(label("iPhone; Mac OS X"), "Mac");
    EXPECT_EQ(label("iPad"), "iPhone or iPad");
    // Matching respects case: "AppleTV" is recognized above, but "appletv" falls through to the
    // general label, as an empty agent does.
    EXPECT_EQ(label("appletv"), "Device");
    EXPECT_EQ(label(""), "Device");
}

}  // namespace
}  // namespace velmora::servertest
