/*
 * Runs the updater end to end against a local HTTPS server, then checks version comparison and tar
 * listing lines on their own. A fixture test packs a folder with offer(), may alter the JSON it
 * gets back, hands it to publish(), builds an Updates with makeUpdates() and drives it with
 * activateUpdates() and check(). The outcome is read from the files on disk and from `events`,
 * where the ready observer and the relaunch hooks write in the order they are called. The feed
 * must be published, and its address set, before the check that is to read it.
 */
#include "model/updates.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "base/base64.h"
#include "base/user_defaults.h"
#include "model/main_executor.h"
#include "testing/files.h"
#include "testing/https_file_server.h"
#include "testing/update_feed.h"
#include "testing/run_awaitable.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test_support::HttpsFileServer;
using test_support::readText;
using test_support::writeText;

// ASSERT_EQ leaves this function, not the test that called it: after a failed command the test
// counts as failed but runs on.
void shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// The program's folder at version 1.0 and a feed on a loopback HTTPS server.
class UpdatesTest : public ::testing::Test {
public:
    // The members are built before this body runs, so the server already has its address and `app`
    // its path. Automatic checks are switched off so that the tests start their checks themselves.
    UpdatesTest() {
        bindMainExecutorToThisThread();
        writeText(app / "program", "version 1.0");
        writeText(app / "share" / "notes.txt", "old notes");
        defaults.set("updateFeedURL", server.url("/feed.json"));
        defaults.set("updatesCheckAutomatically", false);
    }
    // Joining first lets work still on the pool finish while the members it may use exist; the
    // main executor is unbound after that.
    ~UpdatesTest() override {
        pool.join();
        unbindMainExecutor();
    }

    // Packs `content` (made by the shell command, run in an empty folder) as the archive of the feed.
    nlohmann::json offer(const std::string& version, const std::string& content, const std::string& tarOptions = "") {
        // The counter gives source-1, source-2 and so on. The table of refused updates packs many
        // times in one test, and `mkdir share` would fail in a folder used before.
        const fs::path source = work.path() / ("source-" + std::to_string(++offers));
        fs::create_directories(source);
        shell("cd '" + source.string() + "' && " + content);
        return test_support::offerUpdate(server, source, version, tarOptions);
    }
    // Separate from offer() so that a test can change a field, such as the hash, between packing
    // and publishing.
    void publish(const nlohmann::json& feed) { test_support::publishUpdate(server, feed); }

    // Without `ca` no CA file is set, and curl falls back on its default authorities. The relaunch
    // hook records the path instead of starting a program.
    std::unique_ptr<Updates> makeUpdates(std::optional<fs::path> ca) {
        auto made = std::make_unique<Updates>(
            main.get_executor(), pool.get_executor(), defaults,
            Updates::Setup{.updater = {.feedURL = {},
                                       .publicKey = server.publicKey(),
                                       .caFile = std::move(ca),
                                       .version = "1.0",
                                       .appFolder = app,
                                       .executable = app / "program"},
                           .build = "7",
                           .beforeRelaunch = [this] { events.push_back("before relaunch"); },
                           .relaunch = [this](const fs::path& program) { events.push_back("run " + program.string()); }});
        // The callback keeps a plain pointer because the unique_ptr goes to the caller. The
        // fixture holds one token, so the next makeUpdates() replaces the observation before it.
        token = made->observe([this, updates = made.get()](Updates::Change change) {
            if (change == Updates::Change::ready) events.push_back("ready " + updates->ready().value_or("none"));
        });
        return made;
    }
    // Tests read the results right after this call, so it has to drive the coroutine on `main` to
    // its end.
    void check(Updates& updates) { test_support::runAwaitable(main, updates.checkForUpdates()); }

    // Nothing staged and the program's folder as it was.
    void expectUntouched(const std::string& message) {
        // A half-done update would show in one of four places: the two files' text, a leftover
        // staging folder, or a .previous folder, which appears once a swap has taken place.
        EXPECT_EQ(readText(app / "program"), "version 1.0") << message;
        EXPECT_EQ(readText(app / "share" / "notes.txt"), "old notes") << message;
        EXPECT_FALSE(fs::exists(stagingFolderFor(app))) << message;
        EXPECT_FALSE(fs::exists(app.string() + ".previous")) << message;
    }

    HttpsFileServer server;
    test_support::TemporaryFolder work;
    // Built from `work`, which therefore has to be declared above it. The space in the name also
    // ends up in the staging folder's path, so the paths given to tar contain one.
    const fs::path app = work.path() / "Velmora Companion";
    MemoryUserDefaults defaults;
    asio::io_context main;
    asio::thread_pool pool{1};
    std::vector<std::string> events;
    ObservationToken token;
    int offers = 0;
};

// The text says 1.1 whatever version the feed announces. A test that offers 2.0 still finds
// "version 1.1" on disk after the swap.
const std::string newProgram = "mkdir share && printf 'version 1.1' > program && printf 'new notes' > share/notes.txt";

TEST_F(UpdatesTest, AGoodUpdateIsStagedBesideTheFolderThenSwappedInAndRelaunched) {
    publish(offer("1.1", newProgram));
    auto updates = makeUpdates(server.caFile());
    updates->activateUpdates();
    EXPECT_TRUE(updates->canCheck());
    // Activation alone must not count as a check.
    EXPECT_FALSE(updates->lastCheck());
    check(*updates);
    EXPECT_EQ(updates->ready(), "1.1");
    EXPECT_EQ(updates->refusal(), std::nullopt);
    EXPECT_TRUE(updates->lastCheck());
    EXPECT_TRUE(defaults.object("updatesLastCheck").has_value()) << "kept in the settings";
    EXPECT_EQ(readText(app / "program"), "version 1.0") << "nothing changes before the install";
    EXPECT_EQ(updates->appVersionString(), "1.0 (7)");

    updates->installUpdateNow();
    EXPECT_EQ(readText(app / "program"), "version 1.1");
    EXPECT_EQ(readText(app / "share" / "notes.txt"), "new notes");
    EXPECT_EQ(readText(app.string() + ".previous/program"), "version 1.0") << "the old folder is kept";
    EXPECT_FALSE(fs::exists(stagingFolderFor(app)));
    // The order matters as much as the entries: the hook before the relaunch has to run ahead of
    // the relaunch itself.
    EXPECT_EQ(events, (std::vector<std::string>{"ready 1.1", "before relaunch", "run " + (app / "program").string()}));

    // The staged update was used up by the first call, so a second one must add no event to the
    // three above.
    updates->installUpdateNow();
    EXPECT_EQ(events.size(), 3u) << "it runs once";
}

// Same route as an install up to the staged folder. The event list then holds the ready entry
// alone, which proves that neither relaunch hook was called.
TEST_F(UpdatesTest, AQuitSwapsTheStagedFolderInWithoutRunningIt) {
    publish(offer("2.0", newProgram));
    auto updates = makeUpdates(server.caFile());
    updates->activateUpdates();
    check(*updates);
    updates->installOnQuit();
    EXPECT_EQ(readText(app / "program"), "version 1.1");
    EXPECT_EQ(events, (std::vector<std::string>{"ready 2.0"}));
}

// Each row makes its own feed, runs a full check and must leave the program's folder as it was.
// The feeds are functions, so the packing happens when the row's turn comes and not while the
// table is built.
TEST_F(UpdatesTest, ARefusedUpdateChangesNothing) {
    struct Case {
        const char* message;
        std::function<nlohmann::json(UpdatesTest&)> feed;
        // Compared as a prefix, because some messages end in text that differs from run to run,
        // such as a temporary path.
        std::optional<std::string> refusal;  // none: not offered at all
    };
    const std::vector<Case> cases{
        {"the same version", [](UpdatesTest& t) { return t.offer("1.0", newProgram); }, std::nullopt},
        {"an older version, numbers compared as numbers",
         [](UpdatesTest& t) { return t.offer("0.10", newProgram); }, std::nullopt},
        {"another key's signature",
         [](UpdatesTest& t) {
             auto feed = t.offer("1.1", newProgram);
             // 64 bytes is the length of an Ed25519 signature, so it decodes normally. Size and
             // hash still match, which leaves the signature check as the one that refuses.
             std::string other(64, '\x01');
             feed["signature"] = base64Encode({reinterpret_cast<const std::uint8_t*>(other.data()), other.size()});
             return feed;
         },
         "The update's signature doesn't match."},
        {"a hash that differs",
         [](UpdatesTest& t) {
             auto feed = t.offer("1.1", newProgram);
             // Has the length of a SHA-256 in hex, and the size stays right, so the hash
             // comparison is what fails.
             feed["sha256"] = std::string(64, '0');
             return feed;
         },
         "The update's SHA-256 doesn't match the feed."},
        {"a size that differs",
         [](UpdatesTest& t) {
             auto feed = t.offer("1.1", newProgram);
             // The download allows one byte more than announced. An archive of 500 bytes announced
             // as 499 has a limit of 500, so it arrives whole and is refused by the size
             // comparison afterwards.
             feed["size"] = feed["size"].get<std::int64_t>() - 1;
             return feed;
         },
         "The update's size doesn't match the feed."},
        {"a symbolic link",
         [](UpdatesTest& t) { return t.offer("1.1", newProgram + " && ln -s /etc/passwd share/link"); },
         "The update holds an unsafe member: "},
        {"a name with ..",
         [](UpdatesTest& t) {
             // With -P tar stores the names as given. Without it the leading part up to ".." would
             // be cut off and the member would look harmless.
             return t.offer("1.1", "mkdir inner && printf x > outside && printf y > program", "-P inner/../outside program");
         },
         "The update holds an unsafe member: inner/../outside"},
        {"an absolute name",
         [](UpdatesTest& t) {
             // $PWD is the temporary source folder, so the expected text below stops at the first
             // slash.
             return t.offer("1.1", "printf y > program && printf z > abs", "-P \"$PWD/abs\" program");
         },
         "The update holds an unsafe member: /"},
        {"no program in it", [](UpdatesTest& t) { return t.offer("1.1", "printf x > other"); },
         "The update doesn't hold the program at program."},
    };
    for (const auto& row : cases) {
        publish(row.feed(*this));
        auto updates = makeUpdates(server.caFile());
        updates->activateUpdates();
        check(*updates);
        EXPECT_EQ(updates->ready(), std::nullopt) << row.message;
        if (row.refusal) {
            ASSERT_TRUE(updates->refusal()) << row.message;
            EXPECT_TRUE(updates->refusal()->starts_with(*row.refusal)) << row.message << ": " << *updates->refusal();
        } else {
            // An offer that isn't newer is no error: nothing is ready and no sentence is shown.
            EXPECT_EQ(updates->refusal(), std::nullopt) << row.message;
        }
        EXPECT_TRUE(updates->canCheck()) << row.message;
        // Installing with nothing ready must do nothing, which the next line checks on disk.
        updates->installUpdateNow();
        expectUntouched(row.message);
        events.clear();
    }
}

// In these rows the feed and archive are good and only the connection is wrong, so a refusal can
// come from nothing but the transport checks. The plain HTTP row is turned away by its address,
// before a connection is made.
TEST_F(UpdatesTest, TheFeedsCertificateAndHostNameAreChecked) {
    publish(offer("1.1", newProgram));
    struct Case {
        const char* message;
        std::string feed;
        std::optional<fs::path> ca;
    };
    const std::vector<Case> cases{
        {"a certificate no trusted authority signed", server.url("/feed.json"), std::nullopt},
        {"a certificate for another host name", server.url("/feed.json", "localhost"), server.caFile()},
        {"plain HTTP", "http://127.0.0.1:" + std::to_string(server.port()) + "/feed.json", server.caFile()},
    };
    for (const auto& row : cases) {
        // Set before the Updates is made, as the fixture's constructor does with the normal
        // address.
        defaults.set("updateFeedURL", row.feed);
        auto updates = makeUpdates(row.ca);
        updates->activateUpdates();
        check(*updates);
        ASSERT_TRUE(updates->refusal()) << row.message;
        // What follows the prefix is partly curl's own wording, so it isn't compared.
        EXPECT_TRUE(updates->refusal()->starts_with("The update feed couldn't be read: ")) << *updates->refusal();
        expectUntouched(row.message);
    }
}

TEST_F(UpdatesTest, WithoutAFeedTheUpdaterDoesNotStart) {
    defaults.remove("updateFeedURL");
    auto updates = makeUpdates(server.caFile());
    updates->activateUpdates();
    EXPECT_FALSE(updates->available());
    EXPECT_FALSE(updates->canCheck());
    check(*updates);
    // A check that could not run must not leave a time behind.
    EXPECT_EQ(updates->lastCheck(), std::nullopt);
}

// The rows cover numeric order (1.10 over 1.9), missing parts read as zero (1.2.0 equals 1.2),
// leading zeros (01.2 equals 1.2), text that isn't a dotted number, and a number too long for 64
// bits.
TEST(UpdateVersions, DottedNumbersCompareAsNumbers) {
    struct Case {
        const char* candidate;
        const char* running;
        bool newer;
    };
    const Case cases[] = {
        {"1.10", "1.9", true},   {"1.2.1", "1.2", true}, {"1.2.0", "1.2", false}, {"01.2", "1.2", false},
        {"2", "1.99.99", true},  {"1.2", "1.10", false}, {"1.2a", "1.1", false},  {"1..2", "1.1", false},
        {"", "1.0", false},      {"99999999999999999999.0", "9.0", true},
    };
    for (const auto& row : cases)
        EXPECT_EQ(isNewerVersion(row.candidate, row.running), row.newer) << row.candidate << " over " << row.running;
}

// Feeds single lines in the layout of tar's verbose listing to the parser, without running tar.
// The first character gives the member's type, and the name starts after five fields, so a name
// with spaces has to come through whole.
TEST(UpdateMembers, OnlyFilesAndFoldersInsideTheArchivePass) {
    struct Case {
        const char* line;
        // Tells whether a throw is expected and labels a failed row; the exception's text isn't
        // compared with it.
        const char* refused;  // null: passes
    };
    const Case cases[] = {
        {"-rw-r--r-- 0/0 5 2026-12-17 02:25 ./bin/program", nullptr},
        {"drwxr-xr-x 0/0 0 2026-12-17 02:25 ./share/", nullptr},
        {"-rw-r--r-- 0/0 5 2026-12-17 02:25 a name with spaces", nullptr},
        {"lrwxrwxrwx 0/0 0 2026-12-17 02:25 link -> /etc/passwd", "a symbolic link"},
        {"hrw-r--r-- 0/0 0 2026-12-17 02:25 hard link to program", "a hard link"},
        {"crw-r--r-- 0/0 1,3 2026-12-17 02:25 null", "a device"},
        {"prw-r--r-- 0/0 0 2026-12-17 02:25 pipe", "a pipe"},
        {"-rw-r--r-- 0/0 5 2026-12-17 02:25 /etc/cron.d/x", "an absolute name"},
        {"-rw-r--r-- 0/0 5 2026-12-17 02:25 share/../../x", "a .. component"},
    };
    for (const auto& row : cases) {
        if (row.refused) {
            EXPECT_THROW(checkedTarMember(row.line), UpdateRefused) << row.refused;
        } else {
            EXPECT_NO_THROW(checkedTarMember(row.line)) << row.line;
        }
    }
}

}  // namespace
}  // namespace velmora
