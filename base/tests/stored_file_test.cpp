/*
 * Checks how a stored file that can't be parsed is kept under a dated name instead of being lost.
 * readStoredFile passes the text to a callback and, if that throws, moves the file aside;
 * keepCopyOfStoredFile writes a copy and leaves the file where it is. Both draw on the same
 * naming, ordering and limit of five, which are also tested alone on plain lists of names. The
 * tests pass in a fixed clock where they need to predict names, and capture the log to check what
 * is reported.
 */
#include "base/stored_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <stdexcept>

#include "testing/files.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::system_clock;

// 2024-01-02 03:04:05 UTC.
const system_clock::time_point storedFileNow = system_clock::from_time_t(1704164645);

// Returns the same moment at each call, so the name of a copy can be written out in the test.
WallClock fixedClock(system_clock::time_point now) {
    return [now] { return now; };
}

// One row for the next test: what is on disk, how the callback reacts, and what must be left
// afterwards.
struct StoredCase {
    const char* name;
    std::optional<std::string> bytes;  // none: no file
    // When false, the callback runs parseStoredJSON on the text, which throws for these rows. When
    // true, it accepts the text unparsed.
    bool parses;
    bool read;       // the answer of readStoredFile
    bool keptAside;  // a new dated copy holds the bytes afterwards
};

TEST(StoredFile, KeepsWhatDoesNotParseAsideAndLogsBothNames) {
    const std::vector<StoredCase> cases{
        {"absent", std::nullopt, true, false, false},
        {"valid", "{\"a\": 1}", true, true, false},
        {"does not parse", "{\"a\": 1,}", false, false, true},
        {"empty", "", false, false, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        test_support::TemporaryFolder folder;
        const fs::path file = folder.path() / "table.json";
        // Copies kept earlier, and the undated name older versions wrote, stay as they are.
        const fs::path older = folder.write("table.json.unreadable-20231231-235959", "older");
        const fs::path undated = folder.write("table.json.unreadable", "undated");
        if (row.bytes) test_support::writeText(file, *row.bytes);
        std::vector<std::string> lines;
        const LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });

        // Stays empty if the callback isn't called. Comparing it with the row's bytes shows that
        // an absent file never reaches the callback, while an empty one does, as an empty string.
        std::optional<std::string> handed;
        const bool read = readStoredFile(
            file,
            [&](const std::string& text) {
                handed = text;
                if (!row.parses) parseStoredJSON(text);
            },
            serverLog(), fixedClock(storedFileNow));

        EXPECT_EQ(read, row.read);
        EXPECT_EQ(handed, row.bytes);
        EXPECT_EQ(test_support::readText(older), "older");
        EXPECT_EQ(test_support::readText(undated), "undated");
        const fs::path copy = folder.path() / "table.json.unreadable-20240102-030405";
        if (row.keptAside) {
            // The file is moved, not copied, so its own name is free again.
            EXPECT_FALSE(fs::exists(file));
            EXPECT_EQ(test_support::readText(copy), *row.bytes);
            // The earlier copy comes first, and the undated file isn't counted as a copy.
            EXPECT_EQ(unreadableCopies(file), (std::vector<fs::path>{older, copy}));
            ASSERT_EQ(lines.size(), 1u);
            // The line must name the file, followed by a reason in brackets, and the copy. The
            // library's own "json.exception" prefix must have been taken out of the reason.
            EXPECT_NE(lines[0].find(file.string() + " ("), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(copy.string()), std::string::npos) << lines[0];
            EXPECT_EQ(lines[0].find("json.exception"), std::string::npos) << lines[0];
        } else {
            EXPECT_EQ(unreadableCopies(file), std::vector<fs::path>{older});
            EXPECT_EQ(fs::exists(file), row.bytes.has_value());
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST(StoredFile, ACopyKeepsTheFileInPlace) {
    test_support::TemporaryFolder folder;
    const fs::path file = folder.write("table.json", "[1, \"x\"]");
    std::vector<std::string> lines;
    const LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
    // The text to keep is passed in by the caller, along with the reason that goes into the log.
    keepCopyOfStoredFile(file, "[1, \"x\"]", "entry 1: not a number", serverLog(), fixedClock(storedFileNow));
    EXPECT_EQ(test_support::readText(file), "[1, \"x\"]");
    const fs::path copy = folder.path() / "table.json.unreadable-20240102-030405";
    EXPECT_EQ(test_support::readText(copy), "[1, \"x\"]");
    struct stat status {};
    // Asserted because the mode checked next means nothing if stat failed.
    ASSERT_EQ(::stat(copy.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "a copy may hold what only the user may read";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("entry 1: not a number"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(copy.string()), std::string::npos) << lines[0];
}

TEST(StoredFile, CopyNamesCarryTheUTCSecondAndAnAttemptNumber) {
    // Fractions of a second are cut off, not rounded: 999 ms later still gives 030405. The first
    // attempt has no suffix; later ones append their number.
    const struct {
        system_clock::time_point now;
        int attempt;
        const char* name;
    } cases[] = {
        {storedFileNow, 1, "a.json.unreadable-20240102-030405"},
        {storedFileNow, 2, "a.json.unreadable-20240102-030405-2"},
        {storedFileNow + std::chrono::milliseconds(999), 1, "a.json.unreadable-20240102-030405"},
        {system_clock::from_time_t(0), 1, "a.json.unreadable-19700101-000000"},
        {system_clock::from_time_t(1735689599), 12, "a.json.unreadable-20241231-235959-12"},
    };
    for (const auto& row : cases) EXPECT_EQ(unreadableCopyName("a.json", row.now, row.attempt), row.name);
}

TEST(StoredFile, CopiesAreOrderedByTimeThenAttemptAndOnlyDatedNamesCount) {
    // The list is out of order on purpose. Attempts compare as numbers, so 2 comes before 10,
    // where sorting as text would put 10 first. An attempt of 0 or with a leading zero is
    // rejected, as is a date with seven digits.
    const std::vector<std::string> names{
        "a.json.unreadable-20240102-030405-10",
        "a.json.unreadable-20240102-030405-2",
        "a.json.unreadable-20240102-030405",
        "a.json.unreadable-20231231-235959",
        "a.json.unreadable",                      // older versions' name: never removed
        "a.json.unreadable-20240102-030405.bak",  // not a copy
        "a.json.unreadable-2024010-030405",       // not a copy
        "a.json.unreadable-20240102-030405-0",    // not a copy
        "a.json.unreadable-20240102-030405-02",   // not a copy
        "b.json.unreadable-20240102-030405",      // another file's copy
        "a.json",
    };
    EXPECT_EQ(
        unreadableCopyNames("a.json", names),
        (std::vector<std::string>{"a.json.unreadable-20231231-235959", "a.json.unreadable-20240102-030405",
                                  "a.json.unreadable-20240102-030405-2", "a.json.unreadable-20240102-030405-10"}));
    // Four of these names count as copies, which is under the limit, so none is surplus.
    EXPECT_TRUE(surplusUnreadableCopies("a.json", names).empty());
}

// A file that breaks again and again: every break is kept, up to the five newest.
TEST(StoredFile, RepeatedBreaksKeepTheFiveNewestCopiesAndNeverReplaceOne) {
    test_support::TemporaryFolder folder;
    const fs::path file = folder.path() / "state.json";
    const fs::path undated = folder.write("state.json.unreadable", "undated");
    // Keeps the expected log lines of this test out of the way.
    const LogCapture quiet([](const std::string&, const std::string&) {});
    // Two breaks within one second, then one a minute for five minutes.
    const std::vector<system_clock::time_point> times{storedFileNow,
                                                      storedFileNow + std::chrono::milliseconds(300),
                                                      storedFileNow + seconds(60),
                                                      storedFileNow + seconds(120),
                                                      storedFileNow + seconds(180),
                                                      storedFileNow + seconds(240),
                                                      storedFileNow + seconds(300)};
    for (std::size_t i = 0; i < times.size(); ++i) {
        test_support::writeText(file, "broken " + std::to_string(i));
        // Each read moves the broken file aside, so the next round writes a new one.
        readStoredFile(
            file, [](const std::string& text) { parseStoredJSON(text); }, serverLog(), fixedClock(times[i]));
        // The first two breaks fall within one UTC second. The second must take the suffix -2 and
        // leave the first copy as it was.
        if (i == 1) {
            ASSERT_EQ(unreadableCopies(file).size(), 2u);
            EXPECT_EQ(test_support::readText(unreadableCopies(file)[0]), "broken 0");
            EXPECT_EQ(unreadableCopies(file)[1].filename(), "state.json.unreadable-20240102-030405-2");
        }
    }
    const auto copies = unreadableCopies(file);
    // Seven breaks with five kept means that "broken 0" and "broken 1" are gone, so copy i holds
    // "broken " and i + 2. The newest is five minutes after 03:04:05, hence 030905.
    ASSERT_EQ(copies.size(), keptUnreadableCopies);
    for (std::size_t i = 0; i < copies.size(); ++i)
        EXPECT_EQ(test_support::readText(copies[i]), "broken " + std::to_string(i + 2)) << copies[i];
    EXPECT_EQ(copies.back().filename(), "state.json.unreadable-20240102-030905");
    EXPECT_EQ(test_support::readText(undated), "undated");

    // Copies made by keepCopyOfStoredFile count against the same five.
    keepCopyOfStoredFile(file, "partly", "entry 2", serverLog(), fixedClock(storedFileNow + seconds(360)));
    // The last read had moved the file away, so this copy was made from the given text alone. It
    // is the newest and pushes out "broken 2".
    ASSERT_EQ(unreadableCopies(file).size(), keptUnreadableCopies);
    EXPECT_EQ(test_support::readText(unreadableCopies(file).back()), "partly");
    EXPECT_EQ(test_support::readText(unreadableCopies(file).front()), "broken 3");
}

TEST(StoredFile, AFileThatCannotBeMovedAsideStaysAndIsLogged) {
    // Root isn't bound by folder permissions, so the move below would succeed.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write a read-only folder";
    test_support::TemporaryFolder folder;
    const fs::path inner = folder.path() / "locked";
    const fs::path file = folder.write("locked/state.json", "{");
    ::chmod(inner.c_str(), 0500);
    std::vector<std::string> lines;
    const LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
    // Mode 0500 still lets the file be read, but nothing in the folder can be renamed or created.
    // The read must return false without throwing.
    EXPECT_FALSE(readStoredFile(file, [](const std::string& text) { parseStoredJSON(text); }));
    ::chmod(inner.c_str(), 0700);
    // The folder is writable again by now, so the temporary folder can be cleaned up. The broken
    // text must still be in its place.
    EXPECT_EQ(test_support::readText(file), "{");
    EXPECT_TRUE(unreadableCopies(file).empty());
    // Failing to parse and failing to move are reported together in one line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("nor keep it aside"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace velmora
