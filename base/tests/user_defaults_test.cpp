/*
 * Checks what the settings stores keep, refuse and log. The file tests write through one store, or
 * put text straight into the file, and then open another store on it, so that the results must
 * have come through the disk. The typed readers and the two forms of binary values are checked on
 * the memory store, since both stores share that code. Where logging matters, a capture collects
 * the messages while the readers run.
 */
#include "base/user_defaults.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/base64.h"
#include "base/log.h"
#include "base/stored_file.h"
#include "testing/files.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Gives a test its own folder, named after the process id and the test, so tests running side by
// side do not meet. The folder is emptied before the test as well as after, because an aborted run
// may have left files under the same name.
class FileUserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("defaults-test-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path file() const { return folder / "defaults.json"; }
    fs::path folder;
};

TEST_F(FileUserDefaultsTest, ValuesSurviveANewStoreAndTheFileIsPrivate) {
    const fs::path file = folder / "defaults.json";
    {
        // The inner scope ends this store before the next one opens, so the values read below can
        // come only from the file.
        FileUserDefaults defaults(file);
        defaults.set("port", 9000);
        defaults.set("quality", "high");
        defaults.setData("shares", {0, 1, 2, 250, 255});
        // Setting and then removing a key shows that a removal reaches the file too.
        defaults.set("gone", true);
        defaults.remove("gone");
    }
    FileUserDefaults reopened(file);
    EXPECT_EQ(reopened.integer("port"), 9000);
    EXPECT_EQ(reopened.string("quality"), "high");
    EXPECT_EQ(reopened.data("shares"), (std::vector<std::uint8_t>{0, 1, 2, 250, 255}));
    EXPECT_FALSE(reopened.object("gone"));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask keeps the permission bits alone: 0600 lets the owner read and write, and nobody
    // else.
    EXPECT_EQ(info.st_mode & 0777, 0600);
}

TEST_F(FileUserDefaultsTest, AnUnreadableFileGivesEmptyDefaults) {
    const fs::path file = folder / "defaults.json";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the store reads it.
    std::ofstream(file) << "{ not json";
    FileUserDefaults defaults(file);
    EXPECT_FALSE(defaults.object("port"));
}

// A second broken file is kept beside the first: the user's original shares, port and id survive both.
TEST_F(FileUserDefaultsTest, EachBrokenFileIsKeptAsideAndNoneReplacesAnother) {
    // The handler drops what it is given: this test looks at the files, not at the log.
    const LogCapture quiet([](const std::string&, const std::string&) {});
    std::ofstream(file()) << R"({"port": 9001, "companionID": "ORIGINAL",)";
    // Opening this store reads the broken text, and the set then writes a new file over it. The
    // original survives only if it was put aside before that write.
    FileUserDefaults(file()).set("port", 8790);
    // Breaks the file that the first store had just written, so port 8790 is lost and a second
    // copy is due.
    std::ofstream(file(), std::ios::trunc) << "{ broken again";
    FileUserDefaults reopened(file());
    EXPECT_FALSE(reopened.object("port"));

    const auto copies = unreadableCopies(file());
    ASSERT_EQ(copies.size(), 2u);
    // The copies are expected oldest first, with their text unchanged down to the cut-off end.
    EXPECT_EQ(test_support::readText(copies[0]), R"({"port": 9001, "companionID": "ORIGINAL",)");
    EXPECT_EQ(test_support::readText(copies[1]), "{ broken again");
}

TEST(UserDefaults, TypedReadersTreatOtherTypesAsAbsent) {
    MemoryUserDefaults defaults;
    defaults.set("text", "hello");
    defaults.set("number", 12);
    defaults.set("flag", true);
    // The shape is right, one key named data, but its text does not decode.
    defaults.set("fakeData", nlohmann::json{{"data", "not base64!"}});
    EXPECT_EQ(defaults.integer("text"), std::nullopt);
    EXPECT_EQ(defaults.integer("flag"), std::nullopt);
    EXPECT_EQ(defaults.boolean("number"), std::nullopt);
    // Numbers are the one other type that the text reader takes; the flag below is refused.
    EXPECT_EQ(defaults.string("number"), "12");
    EXPECT_EQ(defaults.string("flag"), std::nullopt);
    EXPECT_EQ(defaults.data("text"), std::nullopt) << "text stays distinct from data";
    EXPECT_EQ(defaults.data("fakeData"), std::nullopt);
}

// One stored value, the bytes that reading it should give (none if it is refused) and whether the
// refusal is logged.
struct DataFormCase {
    const char* name;
    nlohmann::json stored;
    std::optional<std::string> bytes;  // what data() reads
    bool logged;
};

TEST(UserDefaults, DataReadsTheJSONAndTheBase64FormsAndLogsOtherShapes) {
    // In the first row the space after the colon disappears, because the bytes are the value
    // written out compactly. The row with two keys is refused although both names are known: an
    // object must have exactly one.
    const std::vector<DataFormCase> cases{
        {"json form", nlohmann::json::parse(R"({"json": [{"name": "Movies"}]})"), R"([{"name":"Movies"}])", false},
        {"data form", nlohmann::json{{"data", base64Encode(std::vector<std::uint8_t>{'[', '1', ']'})}}, "[1]", false},
        {"plain array", nlohmann::json::parse(R"([{"name": "Movies"}])"), std::nullopt, true},
        {"data not base64", nlohmann::json{{"data", "not base64!"}}, std::nullopt, true},
        {"two keys", nlohmann::json{{"json", 1}, {"data", ""}}, std::nullopt, true},
        {"text", "[1]", std::nullopt, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        MemoryUserDefaults defaults;
        defaults.set("shares", row.stored);
        std::vector<std::string> lines;
        // Installed after the value is set, so the lines counted below come from the read alone.
        const LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
        const auto bytes = defaults.data("shares");
        EXPECT_EQ(bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end())) : std::nullopt,
                  row.bytes);
        ASSERT_EQ(lines.size(), row.logged ? 1u : 0u);
        if (row.logged) {
            EXPECT_NE(lines[0].find("\"shares\""), std::string::npos) << lines[0];
        }
        EXPECT_EQ(defaults.object("shares"), row.stored) << "a read never changes the stored value";
    }
}

TEST(UserDefaults, JSONBytesAreWrittenReadablyAndOtherBytesAsBase64) {
    MemoryUserDefaults defaults;
    const std::string text = R"([{"id":"A","name":"Movies"}])";
    defaults.setData("shares", {text.begin(), text.end()});
    EXPECT_EQ(defaults.object("shares"), nlohmann::json::parse(R"({"json": [{"id": "A", "name": "Movies"}]})"));
    // Three ways of not being JSON: raw control bytes, no bytes at all, and a quoted text whose
    // byte 0xFF is not UTF-8. The empty one must read back as empty bytes, not as absent.
    const std::vector<std::vector<std::uint8_t>> notJSON{{0, 1, 2, 250, 255}, {}, {'"', 0xFF, '"'}};
    for (const auto& bytes : notJSON) {
        defaults.setData("blob", bytes);
        EXPECT_EQ(defaults.object("blob"), (nlohmann::json{{"data", base64Encode(bytes)}}));
        EXPECT_EQ(defaults.data("blob"), bytes);
    }
}

TEST_F(FileUserDefaultsTest, AKeyOfTheWrongShapeIsLoggedAndKeptWhenOthersAreWritten) {
    test_support::writeText(file(), R"({"port": "8790", "sharingEnabled": 1, "shares": [1]})");
    std::vector<std::string> lines;
    const LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
    FileUserDefaults defaults(file());
    EXPECT_EQ(defaults.integer("port"), std::nullopt);
    EXPECT_EQ(defaults.boolean("sharingEnabled"), std::nullopt);
    EXPECT_EQ(defaults.data("shares"), std::nullopt);
    // One line for each refused read, in the order of the reads; opening the file added none.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("\"port\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("a whole number"), std::string::npos) << lines[0];

    // Writing one key rewrites the whole file from memory, so the three refused values must have
    // been kept there unchanged.
    defaults.set("companionID", "X");
    EXPECT_EQ(nlohmann::json::parse(test_support::readText(file())),
              nlohmann::json::parse(R"({"port": "8790", "sharingEnabled": 1, "shares": [1], "companionID": "X"})"));
}

}  // namespace
}  // namespace velmora
