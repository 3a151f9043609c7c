/*
 * Exercises the table that turns tokens back into sent files and folders, and the JSON store
 * behind it. Registering gives a token derived from the path, and for a file also from its size
 * and date, and writes the table when it has changed. Resolving takes a token and the path
 * components after it and gives a path. Registration and files() are awaited on the fixture's
 * threads, while resolving is a direct call.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <utime.h>

#include "base/stable_id.h"
#include "base/stored_file.h"
#include "server/tests/server_fixture.h"
#include "testing/files.h"

namespace velmora::servertest {
namespace {

// The store does not exist until a test or a registration writes it. A SentFiles made in a test
// body is destroyed before threads, whose executor it uses.
class SentFilesTest : public ::testing::Test {
protected:
    std::filesystem::path store() const { return folder.path() / "sent-files.json"; }

    IoThreads threads{2};
    test_support::TemporaryFolder folder;
};

// Splits the time into whole seconds and nanoseconds: 100.25 becomes 100 s and 250000000 ns. A
// failed assertion leaves only this helper, and the calling test goes on.
void setModificationTime(const std::filesystem::path& file, double seconds) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((seconds - static_cast<double>(times[1].tv_sec)) * 1e9);
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A change of size or date gives another seed. A whole date keeps its decimal, 100 as "100.0", and
// a missing file counts as size 0 and date 0.0 instead of failing.
TEST_F(SentFilesTest, FileSeedJoinsPathSizeAndDate) {
    auto file = folder.write("a.mkv", std::string(700, 'x'));
    setModificationTime(file, 100.25);
    EXPECT_EQ(sentFileSeed(file), file.string() + "|700|100.25");
    setModificationTime(file, 100);
    EXPECT_EQ(sentFileSeed(file), file.string() + "|700|100.0");
    EXPECT_EQ(sentFileSeed(folder.path() / "missing.mkv"), (folder.path() / "missing.mkv").string() + "|0|0.0");
}

TEST_F(SentFilesTest, RegisteringTheSameFileAgainWritesNothing) {
    auto file = folder.write("a.mkv", "movie");
    SentFiles sent(threads.io.get_executor(), store());
    auto token = threads.await(sent.registerSentFile(file));
    EXPECT_EQ(token, stableID(sentFileSeed(file)));
    // With the store removed, a write by the second registration would bring it back and be
    // noticed.
    std::filesystem::remove(store());
    EXPECT_EQ(threads.await(sent.registerSentFile(file)), token);
    EXPECT_FALSE(std::filesystem::exists(store()));

    SentFiles reloaded(threads.io.get_executor(), store());
    EXPECT_TRUE(threads.await(reloaded.files()).empty());
}

TEST_F(SentFilesTest, OneBadTokenCostsOnlyItselfAndTheFileIsKeptBeforeTheNextWrite) {
    // The movie must exist, because the registration further down drops tokens whose file is gone.
    const auto movie = folder.write("a.mkv", "movie");
    const std::vector<std::pair<const char*, std::string>> bad{
        {"a number", "5"},
        {"an object", R"({"path": "/tmp"})"},
        {"null", "null"},
    };
    for (const auto& [name, value] : bad) {
        SCOPED_TRACE(name);
        const std::string contents = R"({"BAD": )" + value + R"(, "GOOD": ")" + movie.string() + R"("})";
        test_support::writeText(store(), contents);
        // A copy left by the round before could otherwise pass for this round's.
        test_support::removeUnreadableCopies(store());
        std::vector<std::string> lines;
        const LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
        SentFiles sent(threads.io.get_executor(), store());
        EXPECT_EQ(sent.resolveSentToken("GOOD", {}), movie);
        EXPECT_EQ(threads.await(sent.files()).size(), 1u);
        // The copy is there before any registration has overwritten the store, with the bad entry
        // still in it.
        EXPECT_EQ(test_support::newestUnreadableCopyText(store()), contents);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("BAD"), std::string::npos) << lines[0];

        threads.await(sent.registerSentFile(folder.write("b.mkv", "other")));
        // The two are GOOD and the new file; BAD is not carried over.
        EXPECT_EQ(nlohmann::json::parse(test_support::readText(store())).size(), 2u);
        EXPECT_EQ(test_support::newestUnreadableCopyText(store()), contents);
    }
}

TEST_F(SentFilesTest, FolderTokensAreSharedAndResolveInsideTheFolderOnly) {
    auto first = folder.write("Show/e01.mkv", "1");
    auto second = folder.write("Show/./e02.mkv", "2");
    folder.write("Show/Season 1/e01.mkv", "3");
    SentFiles sent(threads.io.get_executor(), store());
    // A file is passed in, but the folder holding it is registered, so both files share one token.
    // In the store, "dir:" tells a folder from a file.
    auto token = threads.await(sent.registerSentFolder(first));
    EXPECT_EQ(threads.await(sent.registerSentFolder(second)), token);
    EXPECT_EQ(token, stableID("folder|" + (folder.path() / "Show").string()));

    auto stored = nlohmann::json::parse(std::ifstream(store()));
    EXPECT_EQ(stored, (nlohmann::json{{token, "dir:" + (folder.path() / "Show").string()}}));

    auto resolve = [&](std::vector<std::string> components) {
        return sent.resolveSentToken(token, std::move(components));
    };
    EXPECT_EQ(resolve({"Season 1", "e01.mkv"}), folder.path() / "Show" / "Season 1" / "e01.mkv");
    EXPECT_EQ(resolve({"missing.mkv"}), folder.path() / "Show" / "missing.mkv");
    // A missing file resolves, but an empty list and names that are empty, start with a dot or
    // hold a slash or NUL do not. The length 3 is needed because a plain literal would end at the
    // NUL and give just "a".
    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
             {}, {"..x"}, {".hidden"}, {".."}, {"."}, {""}, {"a/b"}, {std::string("a\0b", 3)}}) {
        EXPECT_FALSE(resolve(bad));
    }
}

TEST_F(SentFilesTest, FileTokenIgnoresTheNameAfterIt) {
    auto file = folder.write("a.mkv", "movie");
    SentFiles sent(threads.io.get_executor(), std::nullopt);
    auto token = threads.await(sent.registerSentFile(file));
    EXPECT_EQ(sent.resolveSentToken(token, {"other.mkv"}), file);
    EXPECT_EQ(sent.resolveSentToken(token, {"x", "y", "z"}), file);
    EXPECT_FALSE(sent.resolveSentToken("unknown", {"a.mkv"}));
}

TEST_F(SentFilesTest, GoneFilesArePrunedAtTheNextRegistration) {
    auto gone = folder.write("gone.mkv", "1");
    auto kept = folder.write("kept.mkv", "2");
    SentFiles sent(threads.io.get_executor(), store());
    auto goneToken = threads.await(sent.registerSentFile(gone));
    std::filesystem::remove(gone);
    // Resolving still answers for a file that is gone; its token is dropped only when the next
    // registration prunes the table.
    EXPECT_EQ(sent.resolveSentToken(goneToken, {"gone.mkv"}), gone);
    threads.await(sent.registerSentFile(kept));
    EXPECT_FALSE(sent.resolveSentToken(goneToken, {"gone.mkv"}));
    EXPECT_EQ(nlohmann::json::parse(std::ifstream(store())).size(), 1u);
}

TEST_F(SentFilesTest, MalformedStoreGivesAnEmptyTable) {
    for (std::string contents : {"[\"a\"]", "{\"a\": 1}", "not json"}) {
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before SentFiles reads it.
        std::ofstream(store()) << contents;
        SentFiles sent(threads.io.get_executor(), store());
        EXPECT_TRUE(threads.await(sent.files()).empty()) << contents;
    }
    // Stored paths come back as written, though the test makes neither file: "dir:/x" followed by
    // z.mkv gives /x/z.mkv.
    std::ofstream(store()) << R"({"abc": "/x/y.mkv", "def": "dir:/x"})";
    SentFiles sent(threads.io.get_executor(), store());
    EXPECT_EQ(sent.resolveSentToken("abc", {}), std::filesystem::path("/x/y.mkv"));
    EXPECT_EQ(sent.resolveSentToken("def", {"z.mkv"}), std::filesystem::path("/x/z.mkv"));
}

}  // namespace
}  // namespace velmora::servertest
