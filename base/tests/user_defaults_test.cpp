#include "base/user_defaults.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace velmora {
namespace {

namespace fs = std::filesystem;

class FileUserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("defaults-test-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(FileUserDefaultsTest, ValuesSurviveANewStoreAndTheFileIsPrivate) {
    const fs::path file = folder / "defaults.json";
    {
        FileUserDefaults defaults(file);
        defaults.set("port", 9000);
        defaults.set("quality", "high");
        defaults.setData("shares", {0, 1, 2, 250, 255});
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
    EXPECT_EQ(info.st_mode & 0777, 0600);
}

TEST_F(FileUserDefaultsTest, AnUnreadableFileGivesEmptyDefaults) {
    const fs::path file = folder / "defaults.json";
    std::ofstream(file) << "{ not json";
    FileUserDefaults defaults(file);
    EXPECT_FALSE(defaults.object("port"));
}

TEST(UserDefaults, TypedReadersTreatOtherTypesAsAbsent) {
    MemoryUserDefaults defaults;
    defaults.set("text", "hello");
    defaults.set("number", 12);
    defaults.set("flag", true);
    defaults.set("fakeData", nlohmann::json{{"data", "not base64!"}});
    EXPECT_EQ(defaults.integer("text"), std::nullopt);
    EXPECT_EQ(defaults.integer("flag"), std::nullopt);
    EXPECT_EQ(defaults.boolean("number"), std::nullopt);
    EXPECT_EQ(defaults.string("number"), "12");
    EXPECT_EQ(defaults.string("flag"), std::nullopt);
    EXPECT_EQ(defaults.data("text"), std::nullopt) << "text stays distinct from data";
    EXPECT_EQ(defaults.data("fakeData"), std::nullopt);
}

}  // namespace
}  // namespace velmora
