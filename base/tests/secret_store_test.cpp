/*
 * Checks the two secret stores, one in memory and one that keeps each item as a JSON file under a
 * folder for its service. The file tests change modes, links and contents behind the store's back,
 * then call it again to see whether it repairs, refuses or sets aside what it finds. Copies set
 * aside come in two forms here: files listed by unreadableCopies, and items added through
 * addUnreadableCopy, which do appear as accounts.
 */
#include "base/secret_store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/stored_file.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// lstat reports on a link itself, not on its target. If the call fails, the expectation records it
// and the zeroed struct gives mode 0.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Holds a zero byte and a byte that isn't valid UTF-8, so handling the value as a C string or as
// text would show up.
const std::vector<std::uint8_t> secretValue{0x5e, 0xc2, 0xe7, 0x00, 0xff};

class FileSecretStoreTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: root needs folder, store needs
    // root, and capture must go before the vector that it writes to.
    test_support::TemporaryFolder folder;
    fs::path root = folder.path() / "Keychain";
    FileSecretStore store{root};
    std::vector<std::string> logged;
    LogCapture capture{[this](const std::string&, const std::string& message) { logged.push_back(message); }};

    // The item most tests use. Its account has a slash and a space, so each of them also exercises
    // the escaping of names.
    fs::path file() const { return store.itemFile("svc.one", "a/b c"); }
};

// Letters, digits, hyphen and underscore stay; other bytes become a percent sign and two uppercase
// hex digits. Dots are escaped as well, so ".." can't name the parent folder, and a slash can't
// start a new path component. A character of several UTF-8 bytes gives one escape per byte.
TEST(SecretItemFileName, KeepsOnlyPlainBytes) {
    EXPECT_EQ(secretItemFileName("identity"), "identity");
    EXPECT_EQ(secretItemFileName("a-Z_09"), "a-Z_09");
    EXPECT_EQ(secretItemFileName("eu.vexo/..x y"), "eu%2Evexo%2F%2E%2Ex%20y");
    EXPECT_EQ(secretItemFileName("\xc3\xa9"), "%C3%A9");
    EXPECT_EQ(secretItemFileName(".."), "%2E%2E");
}

TEST(MemorySecretStore, FindsRemovesAndReplaces) {
    MemorySecretStore store;
    EXPECT_EQ(store.find("s", "a"), std::nullopt);
    store.add("s", "a", "label", secretValue);
    // Adding under the same service and account replaces both label and value; it doesn't create a
    // second item.
    store.add("s", "a", "label 2", {1});
    EXPECT_EQ(store.item("s", "a"), (MemorySecretStore::Item{"label 2", {1}}));
    EXPECT_EQ(store.find("s", "b"), std::nullopt);
    store.removeAll("s", "a");
    store.removeAll("s", "a");
    EXPECT_EQ(store.find("s", "a"), std::nullopt);
}

TEST_F(FileSecretStoreTest, StoresOneFilePerItemOnlyThisUserCanRead) {
    EXPECT_EQ(store.find("svc.one", "a/b c"), std::nullopt) << "nothing stored yet";
    store.add("svc.one", "a/b c", "My label", secretValue);
    EXPECT_EQ(file(), root / "svc%2Eone" / "a%2Fb%20c");
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(file().parent_path()), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);
    // The value is stored as base64, since JSON text can't carry arbitrary bytes.
    const auto json = nlohmann::json::parse(*readFile(file()));
    EXPECT_EQ(json, (nlohmann::json{{"label", "My label"}, {"value", "XsLnAP8="}}));
    EXPECT_EQ(store.find("svc.one", "a/b c"), secretValue);
    EXPECT_EQ(FileSecretStore(root).find("svc.one", "a/b c"), secretValue) << "another store reads it back";

    store.removeAll("svc.one", "a/b c");
    EXPECT_FALSE(fs::exists(file()));
    // Removing an item that is already gone is no error.
    store.removeAll("svc.one", "a/b c");
    EXPECT_EQ(store.find("svc.one", "a/b c"), std::nullopt);
}

TEST_F(FileSecretStoreTest, LooseModesAreTightenedAndTheItemIsUsed) {
    store.add("svc.one", "a/b c", "l", secretValue);
    fs::permissions(file(), fs::perms(0644));
    fs::permissions(file().parent_path(), fs::perms(0755));
    EXPECT_EQ(store.find("svc.one", "a/b c"), secretValue);
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(file().parent_path()), 0700u);
    // One line for each tightened mode. The second one mentions 0600, the file's mode, so the
    // folder is dealt with first.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[1].find("0600"), std::string::npos);
}

TEST_F(FileSecretStoreTest, AnythingButThisUsersRegularFileIsNeverUsedNorReplaced) {
    store.add("svc.one", "a/b c", "l", secretValue);
    // A well-formed item, so a store that followed the link would succeed in reading it. The check
    // after the loop shows that it wasn't written through the link either.
    const fs::path elsewhere = folder.write("elsewhere.json", R"({"label":"x","value":"AAAA"})");
    struct Case {
        const char* what;
        std::function<void()> place;
    };
    const Case cases[] = {
        {"a link to a readable item", [&] { fs::create_symlink(elsewhere, file()); }},
        {"a dangling link", [&] { fs::create_symlink(folder.path() / "missing", file()); }},
        {"a folder", [&] { fs::create_directory(file()); }},
    };
    for (const auto& testCase : cases) {
        // remove_all deletes a link itself and leaves its target alone, so elsewhere survives from
        // case to case.
        fs::remove_all(file());
        testCase.place();
        // Find, add and removeAll must each throw an error that names the file. The failure after
        // them is reached only if an operation returned normally.
        for (int operation = 0; operation < 3; ++operation) {
            try {
                if (operation == 0) store.find("svc.one", "a/b c");
                if (operation == 1) store.add("svc.one", "a/b c", "l", secretValue);
                if (operation == 2) store.removeAll("svc.one", "a/b c");
                ADD_FAILURE() << testCase.what << ": operation " << operation << " went on";
            } catch (const SecretStoreError& error) {
                EXPECT_NE(std::string(error.sentence()).find(file().string()), std::string::npos) << error.sentence();
            }
        }
        // symlink_status looks at the link itself; a plain exists() would call the dangling link
        // missing.
        EXPECT_TRUE(fs::exists(fs::symlink_status(file()))) << testCase.what << " is left in place";
    }
    EXPECT_EQ(*readFile(elsewhere), R"({"label":"x","value":"AAAA"})");

    fs::remove_all(file());
    fs::remove_all(file().parent_path());
    // The linked folder holds no such item, so a store that followed the link would answer nullopt
    // instead of throwing.
    fs::create_directory_symlink(folder.path(), file().parent_path());
    EXPECT_THROW(store.find("svc.one", "a/b c"), SecretStoreError) << "the service folder is a link";
}

TEST_F(FileSecretStoreTest, AFileThatDoesNotReadBackIsKeptAsideBeforeANewOne) {
    store.add("svc.one", "a/b c", "l", secretValue);
    const struct {
        const char* contents;
        const char* why;
    } cases[] = {{"not json", "not JSON"},
                 {R"({"label":"l"})", "no value"},
                 {R"({"label":"l","value":"***"})", "value not base64"},
                 {R"({"label":1,"value":"AAAA"})", "label not text"}};
    for (const auto& testCase : cases) {
        // Clears the copy kept in the previous case, so that exactly one is expected below.
        fs::remove_all(root / "svc%2Eone");
        store.add("svc.one", "a/b c", "l", secretValue);
        writeFileAtomically(file(), testCase.contents);
        // Only what find logs should count towards the single line expected.
        logged.clear();
        EXPECT_EQ(store.find("svc.one", "a/b c"), std::nullopt) << testCase.why;
        const auto copies = unreadableCopies(file());
        ASSERT_EQ(copies.size(), 1u) << testCase.why;
        const fs::path aside = copies[0];
        EXPECT_EQ(readFile(aside), testCase.contents) << testCase.why;
        EXPECT_EQ(logged.size(), 1u) << testCase.why;
        // The broken file was moved away, so the name is free for a new item, and storing it must
        // not touch the copy.
        store.add("svc.one", "a/b c", "l", secretValue);
        EXPECT_EQ(store.find("svc.one", "a/b c"), secretValue);
        EXPECT_EQ(readFile(aside), testCase.contents) << "the kept file stays";
    }
}

// Accounts are named by what was stored, whatever their file names; files kept aside are no accounts.
TEST_F(FileSecretStoreTest, AccountsAreTheStoredNamesAndCopiesKeepTheFiveNewest) {
    store.add("svc.one", "a/b c", "l", secretValue);
    store.add("svc.one", "pairings", "l", {1});
    writeFileAtomically(file(), "not json");
    EXPECT_EQ(store.find("svc.one", "a/b c"), std::nullopt);
    ASSERT_EQ(unreadableCopies(file()).size(), 1u);
    // The broken item's file has been set aside by find, so it is no longer listed, and neither is
    // its copy.
    EXPECT_EQ(store.accounts("svc.one"), std::vector<std::string>{"pairings"});
    EXPECT_TRUE(store.accounts("svc.none").empty());

    const auto start = std::chrono::system_clock::from_time_t(1704164645);
    std::vector<std::string> copies;
    // Dividing i by 2 gives the minutes 0, 0, 1, 1, 2, 2, 3. Items with equal times need the
    // attempt suffix, as the second name shows.
    for (int i = 0; i < 7; ++i)
        copies.push_back(addUnreadableCopy(store, "svc.one", "pairings", "l (unreadable)",
                                           {static_cast<std::uint8_t>(i)}, start + std::chrono::minutes(i / 2)));
    EXPECT_EQ(copies[0], "pairings.unreadable-20240102-030405");
    EXPECT_EQ(copies[1], "pairings.unreadable-20240102-030405-2");
    auto accounts = store.accounts("svc.one");
    std::sort(accounts.begin(), accounts.end());
    std::vector<std::string> expected{"pairings"};
    // Seven copies were added and five are kept, so the first two are gone. The item "pairings"
    // itself doesn't count towards the five.
    expected.insert(expected.end(), copies.begin() + 2, copies.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(accounts, expected);
    EXPECT_EQ(store.find("svc.one", copies.back()), std::vector<std::uint8_t>{6});
    EXPECT_EQ(modeOf(store.itemFile("svc.one", copies.back())), 0600u);
}

}  // namespace
}  // namespace velmora
