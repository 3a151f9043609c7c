#include "base/stored_file.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "testing/files.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

struct StoredCase {
    const char* name;
    std::optional<std::string> bytes;  // none: no file
    bool parses;
    bool read;       // the answer of readStoredFile
    bool keptAside;  // NAME.unreadable holds the bytes afterwards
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
        // An older file kept aside is replaced, never appended to.
        test_support::writeText(unreadableFile(file), "older");
        if (row.bytes) test_support::writeText(file, *row.bytes);
        std::vector<std::string> lines;
        const LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });

        std::optional<std::string> handed;
        const bool read = readStoredFile(file, [&](const std::string& text) {
            handed = text;
            if (!row.parses) parseStoredJSON(text);
        });

        EXPECT_EQ(read, row.read);
        EXPECT_EQ(handed, row.bytes);
        if (row.keptAside) {
            EXPECT_FALSE(fs::exists(file));
            EXPECT_EQ(test_support::readText(unreadableFile(file)), *row.bytes);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(file.string() + " ("), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(unreadableFile(file).string()), std::string::npos) << lines[0];
            EXPECT_EQ(lines[0].find("json.exception"), std::string::npos) << lines[0];
        } else {
            EXPECT_EQ(test_support::readText(unreadableFile(file)), "older");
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
    keepCopyOfStoredFile(file, "[1, \"x\"]", "entry 1: not a number");
    EXPECT_EQ(test_support::readText(file), "[1, \"x\"]");
    EXPECT_EQ(test_support::readText(unreadableFile(file)), "[1, \"x\"]");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("entry 1: not a number"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace velmora
