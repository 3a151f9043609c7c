/*
 * Runs a LibraryModel against an in-memory settings store, real folders on disk and a ProbeCache
 * whose probe can be held back. Tests that use a model put files and settings in place first, then
 * build it through the fixture, which counts share changes and records scans as the model reports
 * them. Scans progress while the fixture runs the io_context, so a test starts something, waits
 * for a condition, and then reads the model, the recorded scans or the stored bytes. Walks have a
 * one-thread pool of their own, and the walk tests call enumerateVideoFiles directly without a
 * model.
 */
#include "model/library_model.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

#include "base/ascii_case.h"
#include "base/log.h"
#include "base/user_defaults.h"
#include "testing/fake_services.h"
#include "testing/share_test_support.h"

namespace velmora {
namespace {

using test_support::TemporaryFolder;
using namespace std::chrono_literals;

// Probes wait here while `held`, so a test can act while a batch is out.
struct ProbeGate {
    // Null lets probes straight through. A test points this at a timer on its own stack, so it is
    // set back to null once the probes are released.
    asio::steady_timer* timer = nullptr;
    // Counts probes that have begun, waiting ones included; it does not go down when a probe ends.
    int started = 0;
};
// At namespace scope because the probe lambda captures nothing. Tests in one process share it, so
// the fixture resets it at both ends.
ProbeGate gate;

// The parameters are taken by value so that they live in the coroutine frame and are still valid
// after the wait.
asio::awaitable<ProbeOutcome> gatedProbe(boost::urls::url source, FFmpegTools tools) {
    // Counted before the wait, so a test can tell how many probes are out while they are held.
    ++gate.started;
    if (gate.timer) {
        // Cancelling the timer ends the wait with an error. Redirecting it into this ignored code
        // keeps it from being thrown, which would make a released probe fail instead of going on
        // to its outcome.
        boost::system::error_code ignored;
        co_await gate.timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    co_return co_await test_support::contentProbe(std::move(source), std::move(tools));
}

class Library : public ::testing::Test {
protected:
    // Tools are set to completion before a test body runs, so a model made later finds them there.
    // The test without ffmpeg takes them away again.
    Library() {
        ProbeCacheOptions options;
        options.probe = [](boost::urls::url source, FFmpegTools tools) { return gatedProbe(std::move(source), tools); };
        probes = std::make_unique<ProbeCache>(io.get_executor(), std::nullopt, std::move(options));
        test_support::runAwaitable(io, probes->setTools(FFmpegTools{"/bin/true", "/bin/true", "test", {}}));
        gate = {};
    }
    // The order matters: the model goes first, while its executors still exist, and join then
    // waits for a walk still on the pool. Only after that are the members destroyed, beginning
    // with the temporary folder such a walk would be reading.
    ~Library() override {
        model.reset();
        walks.join();
        gate = {};
    }

    // Calling this again acts like a restart of the program: a new model reads the same settings,
    // then replaces the old one. The save count and the scan history carry on across the calls.
    LibraryModel& makeModel() {
        model = std::make_unique<LibraryModel>(io.get_executor(), walks.get_executor(), defaults, *probes);
        // Observing starts after construction, so whatever the model does while loading is not
        // counted.
        watch = model->observe([this](LibraryModel::Change change) {
            // Counts announcements, not differences: adding a folder that is already shared raises
            // it too.
            if (change == LibraryModel::Change::shares) ++saves;
            if (change != LibraryModel::Change::scans) return;
            // Copies every scan present at each change. With one share that is one entry per
            // change, which lets a test check intermediate steps that polling could miss.
            for (const auto& [id, scan] : model->scans()) scanHistory.push_back(scan);
        });
        return *model;
    }

    // Runs the model's executor until `done` holds (or 20 seconds pass).
    template <typename Predicate>
    bool runUntil(Predicate done) {
        // Keeps run_for from returning at once when the context has nothing queued, as happens
        // while a walk is busy on the other pool.
        const auto guard = asio::make_work_guard(io);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // An earlier run that ran out of work leaves the context stopped, and run_for would then
        // do nothing.
        io.restart();
        while (!done() && std::chrono::steady_clock::now() < deadline) io.run_for(2ms);
        // Asked once more, so a condition met in the last slice before the deadline still counts.
        return done();
    }

    // Points into the model's own map, so fetch it anew after running the executor or changing
    // shares. Null means the model has no scan for that share.
    const LibraryModel::Scan* scanOf(const Share& share) const {
        const auto scan = model->scans().find(share.id);
        return scan == model->scans().end() ? nullptr : &scan->second;
    }

    // False for a share without a scan as well as for one in progress, so waiting on a removed
    // share would run to the deadline.
    bool finished(const Share& share) const {
        const auto* scan = scanOf(share);
        return scan && scan->finished;
    }

    // Reads the stored bytes rather than asking the model, which shows that a change was really
    // written. A setting that was not stored counts as an empty list.
    std::vector<Share> storedShares() const {
        const auto bytes = defaults.data("shares");
        return bytes ? nlohmann::json::parse(bytes->begin(), bytes->end()).get<std::vector<Share>>()
                     : std::vector<Share>{};
    }

    // Declared first and so destroyed last, after the probe cache and the model that hold its
    // executor.
    asio::io_context io;
    // With a single thread, walks of several shares run one after another.
    asio::thread_pool walks{1};
    MemoryUserDefaults defaults;
    std::unique_ptr<ProbeCache> probes;
    std::unique_ptr<LibraryModel> model;
    std::vector<LibraryModel::Scan> scanHistory;
    int saves = 0;
    ObservationToken watch;
    TemporaryFolder folder;
};

// A setting that cannot be parsed gives no shares, but its bytes must stay: writing an empty list
// over them would lose what the user had.
TEST_F(Library, LoadsStoredSharesAndLeavesUnreadableOnesAlone) {
    const std::vector<Share> stored{{makeShareID(), "Movies", "/m"}};
    const std::string text = nlohmann::json(stored).dump();
    defaults.setData("shares", {text.begin(), text.end()});
    EXPECT_EQ(makeModel().shares(), stored);

    defaults.setData("shares", {'[', '{'});
    EXPECT_TRUE(makeModel().shares().empty());
    EXPECT_EQ(defaults.data("shares"), (std::vector<std::uint8_t>{'[', '{'}));
}

// Each row holds one kind of mistake. An entry without an id is repaired silently, one that is
// unusable is skipped with one log line, and a setting that is not a list loads nothing.
TEST_F(Library, ASharedFolderWrittenByHandGetsAnIDAndABadOneCostsOnlyItself) {
    struct SharesCase {
        const char* name;
        std::string stored;                                       // the JSON under "json"
        std::vector<std::pair<std::string, std::string>> loaded;  // name, path
        std::size_t logLines;
    };
    const std::vector<SharesCase> cases{
        {"no id", R"([{"name": "Movies", "path": "/m"}])", {{"Movies", "/m"}}, 0},
        {"one without path", R"([{"name": "Broken"}, {"name": "Movies", "path": "/m"}])", {{"Movies", "/m"}}, 1},
        {"not an object", R"(["/m", {"name": "Movies", "path": "/m"}])", {{"Movies", "/m"}}, 1},
        {"not a list", R"({"name": "Movies", "path": "/m"})", {}, 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Stored as an object with the list under "json", unlike the plain bytes of the test
        // above, so both forms are read.
        defaults.set("shares", nlohmann::json{{"json", nlohmann::json::parse(row.stored)}});
        std::vector<std::string> lines;
        const LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
        const auto shares = makeModel().shares();
        std::vector<std::pair<std::string, std::string>> loaded;
        for (const auto& share : shares) loaded.emplace_back(share.name, share.path);
        EXPECT_EQ(loaded, row.loaded);
        // Checked before the second model is made below, whose own log lines would otherwise be
        // added to the count.
        EXPECT_EQ(lines.size(), row.logLines);
        // The id made now is stored, so the next start reads the same one; bad entries stay in the setting.
        const auto stored = defaults.object("shares")->at("json");
        // Rows that load nothing stop here; in "not a list" the stored value has no entries to
        // look at.
        if (!shares.empty()) {
            // With one bad and one good entry, one share is loaded but two entries remain stored.
            EXPECT_EQ(stored.size(), nlohmann::json::parse(row.stored).size());
            // Share equality includes the id, so this fails if an id were made afresh on each
            // start.
            EXPECT_EQ(makeModel().shares(), shares);
            // In each row that gets here, the usable entry is the last one.
            const std::string id = stored.back().at("id");
            EXPECT_EQ(id, asciiUppercased(id));
        }
    }
}

// Compares whole messages, which name the entry, the value found and the value used in its place.
TEST_F(Library, StoredSharesThatCannotBeReachedAsTheyAreAreLoggedWithWhatIsUsed) {
    struct SharesCase {
        const char* name;
        std::string stored;                                       // the JSON under "json"
        std::vector<std::pair<std::string, std::string>> loaded;  // name, path
        std::vector<std::string> lines;
    };
    // Indexes in the messages count stored entries, skipped ones included. Names are taken in list
    // order, and a replacement counts as taken: ".x" at /media/Films becomes "Films", so the real
    // "Films" after it becomes "Films 2". The composed and decomposed forms of "Café" collide, yet
    // each share keeps its spelling. "films" and "Films" do not collide.
    const std::vector<SharesCase> cases{
        {"a relative path",
         R"([{"name": "Movies", "path": "Movies"}, {"name": "TV", "path": "/tv"}])",
         {{"TV", "/tv"}},
         {R"(The setting "shares[0].path" is "Movies", not an absolute path; using nothing (the folder is not shared) instead.)"}},
        {"an empty path",
         R"([{"name": "Movies", "path": ""}])",
         {},
         {R"(The setting "shares[0].path" is "", not an absolute path; using nothing (the folder is not shared) instead.)"}},
        {"two shares of one name",
         R"([{"name": "Films", "path": "/a"}, {"name": "TV", "path": "/tv"}, {"name": "Films", "path": "/b"}])",
         {{"Films", "/a"}, {"TV", "/tv"}, {"Films 2", "/b"}},
         {R"(The setting "shares[2].name" is "Films", also the name of an earlier shared folder; using "Films 2" instead.)"}},
        {"one name in two Unicode forms",
         "[{\"name\": \"Caf\u00e9\", \"path\": \"/a\"}, {\"name\": \"Cafe\u0301\", \"path\": \"/b\"}]",
         {{"Caf\u00e9", "/a"}, {"Cafe\u0301 2", "/b"}},
         {"The setting \"shares[1].name\" is \"Cafe\u0301\", also the name of an earlier shared folder; using "
          "\"Cafe\u0301 2\" instead."}},
        {"a route's name",
         R"([{"name": "hls", "path": "/media/Films"}])",
         {{"Films", "/media/Films"}},
         {R"(The setting "shares[0].name" is "hls", not a name a request can reach; using "Films" instead.)"}},
        {"a hidden name",
         R"([{"name": ".x", "path": "/media/Films"}, {"name": "Films", "path": "/f"}])",
         {{"Films", "/media/Films"}, {"Films 2", "/f"}},
         {R"(The setting "shares[0].name" is ".x", not a name a request can reach; using "Films" instead.)",
          R"(The setting "shares[1].name" is "Films", also the name of an earlier shared folder; using "Films 2" instead.)"}},
        {"names that differ in case are two names",
         R"([{"name": "films", "path": "/a"}, {"name": "Films", "path": "/b"}])",
         {{"films", "/a"}, {"Films", "/b"}},
         {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        defaults.set("shares", nlohmann::json{{"json", nlohmann::json::parse(row.stored)}});
        std::vector<std::string> lines;
        const LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
        std::vector<std::pair<std::string, std::string>> loaded;
        for (const auto& share : makeModel().shares()) loaded.emplace_back(share.name, share.path);
        EXPECT_EQ(loaded, row.loaded);
        EXPECT_EQ(lines, row.lines);
    }
}

// Five paths go in and three shares come out, since the plain file and the missing path are
// dropped without stopping the rest.
TEST_F(Library, AddsFoldersWithUniqueNamesAndSaves) {
    auto& library = makeModel();
    const auto first = folder.path() / "a" / "Movies";
    const auto second = folder.path() / "b" / "Movies";
    const auto hidden = folder.path() / ".secret";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    std::filesystem::create_directories(hidden);
    folder.write("file.txt");

    library.addSharedFolders({first, second, hidden, folder.path() / "file.txt", folder.path() / "missing"});
    ASSERT_EQ(library.shares().size(), 3u);
    EXPECT_EQ(library.shares()[0].name, "Movies");
    // Both folders end in "Movies", so the later one gets a number.
    EXPECT_EQ(library.shares()[1].name, "Movies 2");
    // A name with a leading dot cannot be reached by a request, so ".secret" is shared under a
    // neutral name.
    EXPECT_EQ(library.shares()[2].name, "Folder");
    EXPECT_EQ(library.shares()[0].path, first.string());
    EXPECT_EQ(storedShares(), library.shares());
    // One call makes one save, however many folders it adds.
    EXPECT_EQ(saves, 1);

    // Already shared, also when written with "." or a trailing "/": nothing added, still saved.
    library.addSharedFolders({first, first.string() + "/", folder.path() / "a" / "." / "Movies"});
    EXPECT_EQ(library.shares().size(), 3u);
    EXPECT_EQ(saves, 2);
    // startScan is not called here: adding a share starts its scan.
    EXPECT_TRUE(runUntil([&] { return finished(library.shares()[0]) && finished(library.shares()[2]); }));
}

// A refused name leaves both the share and the save count as they were.
TEST_F(Library, RenamesOnlyToAcceptableNames) {
    auto& library = makeModel();
    std::filesystem::create_directories(folder.path() / "Movies");
    std::filesystem::create_directories(folder.path() / "Shows");
    library.addSharedFolders({folder.path() / "Movies", folder.path() / "Shows"});
    const auto id = library.shares()[0].id;
    const int savesBefore = saves;

    // In turn: hidden, empty, blank once trimmed, used by the other share, the name of a route,
    // and holding a path separator.
    for (const std::string refused : {".films", "", " \t ", "Shows", "hls", "a/b"}) {
        library.renameShare(id, refused);
        EXPECT_EQ(library.shares()[0].name, "Movies") << refused;
    }
    // An id that belongs to no share is ignored, without a save.
    library.renameShare(makeShareID(), "Other");
    EXPECT_EQ(saves, savesBefore);

    // Blanks around the name are trimmed before it is checked and stored.
    library.renameShare(id, " \tFilms \t");
    EXPECT_EQ(library.shares()[0].name, "Films");
    EXPECT_EQ(storedShares()[0].name, "Films");
    library.renameShare(id, "Films");
    EXPECT_EQ(saves, savesBefore + 2) << "renaming to the same name still saves";
    EXPECT_TRUE(runUntil([&] { return finished(library.shares()[0]) && finished(library.shares()[1]); }));
}

TEST_F(Library, ScansInBatchesOfEight) {
    // The text in a file picks its probe outcome, so "transcode" in top.MKV gives the one
    // transcode verdict expected below.
    for (int i = 1; i <= 16; ++i) folder.write("Season 1/Extras/e" + std::to_string(i) + ".mkv", "direct");
    folder.write("top.MKV", "transcode");
    // This file, the hidden one and the text file must not be counted, leaving 16 episodes and
    // top.MKV: 17 videos. The upper-case extension still counts as a video.
    folder.write(".hidden/x.mkv", "direct");
    folder.write(".y.mkv", "direct");
    folder.write("notes.txt", "direct");
    auto& library = makeModel();
    library.addSharedFolders({folder.path()});
    const Share share = library.shares().at(0);
    ASSERT_TRUE(runUntil([&] { return finished(share); }));

    std::vector<std::int64_t> done;
    for (const auto& scan : scanHistory) done.push_back(scan.done);
    // Five changes: two with nothing probed yet, then one after each batch of 8, 8 and 1.
    EXPECT_EQ(done, (std::vector<std::int64_t>{0, 0, 8, 16, 17}));
    const auto& scan = *scanOf(share);
    EXPECT_EQ(scan.total, 17);
    ASSERT_EQ(scan.items.size(), 17u);
    EXPECT_EQ(scan.transcodeCount(), 1);
    // Sorted by path, digits by value: e2 before e10; the top-level file after the folder "Season 1".
    EXPECT_EQ(scan.items[1].file.filename(), "e2.mkv");
    // e1 to e16 fill indexes 0 to 15, so e10 is at 9; plain text order would put it at 1, right
    // after e1.
    EXPECT_EQ(scan.items[9].file.filename(), "e10.mkv");
    EXPECT_EQ(scan.items[0].folder, "Season 1/Extras");
    EXPECT_EQ(scan.items[16].file.filename(), "top.MKV");
    EXPECT_EQ(scan.items[16].folder, "");
    // The size is in bytes, and "transcode" has nine.
    EXPECT_EQ(scan.items[16].size, 9);
    ASSERT_TRUE(scan.items[16].outcome);
    EXPECT_EQ(scan.items[16].outcome->verdict.kind, Verdict::Kind::transcode);
}

TEST_F(Library, EmptyFolderFinishesAtOnceAndUnansweredVideosStayItems) {
    std::filesystem::create_directories(folder.path() / "empty");
    folder.write("other/odd.mkv", "direct");
    test_support::runAwaitable(io, probes->setTools(std::nullopt));  // no ffmpeg: no outcomes
    auto& library = makeModel();
    library.addSharedFolders({folder.path() / "empty", folder.path() / "other"});
    const Share empty = library.shares().at(0);
    const Share other = library.shares().at(1);
    ASSERT_TRUE(runUntil([&] { return finished(empty) && finished(other); }));
    EXPECT_EQ(*scanOf(empty), (LibraryModel::Scan{{}, 0, 0, true}));
    ASSERT_EQ(scanOf(other)->items.size(), 1u);
    // A probe without an answer must not hold up the scan: the video is listed, just without an
    // outcome.
    EXPECT_FALSE(scanOf(other)->items[0].outcome);

    // A folder that went away (its drive unplugged) is not an empty one; it is again once back.
    std::filesystem::remove(folder.path() / "empty");
    library.startScan(empty);
    // This wait relies on startScan dropping the finished state at once; otherwise it would end on
    // the result of the earlier scan.
    ASSERT_TRUE(runUntil([&] { return finished(empty); }));
    EXPECT_EQ(*scanOf(empty), (LibraryModel::Scan{.items = {}, .total = 0, .done = 0, .finished = true, .missing = true}));
    std::filesystem::create_directories(folder.path() / "empty");
    library.startScan(empty);
    ASSERT_TRUE(runUntil([&] { return finished(empty); }));
    EXPECT_FALSE(scanOf(empty)->missing);
}

// The walk is capped so that a huge folder cannot grow the list without end. A missing folder
// gives an empty list instead of an exception.
TEST_F(Library, WalkKeepsTheFirst5000Videos) {
    for (int i = 0; i < 6000; ++i) folder.write("v" + std::to_string(i) + ".mp4", "");
    EXPECT_EQ(enumerateVideoFiles(folder.path()).size(), 5000u);
    EXPECT_TRUE(enumerateVideoFiles(folder.path() / "missing").empty());
}

TEST_F(Library, WalkCountsLinkedVideosOnlyWhenTheyLeadIntoAShare) {
    const auto a = folder.write("A/film.mkv", "a").parent_path();
    folder.write("B/b.mkv", "bb");
    folder.write("outside/x.mkv", "xxx");
    // Of the six links, two count: this one leads back into the share and the next into the other
    // share. The rest lead outside, to nothing, or to themselves.
    std::filesystem::create_symlink(a / "film.mkv", a / "same.mkv");
    std::filesystem::create_symlink(folder.path() / "B" / "b.mkv", a / "other.mkv");
    std::filesystem::create_symlink("/etc/passwd", a / "passwd.mkv");
    std::filesystem::create_symlink(folder.path() / "outside" / "x.mkv", a / "outside.mkv");
    std::filesystem::create_symlink(folder.path() / "none.mkv", a / "dangling.mkv");
    std::filesystem::create_symlink(a / "loop.mkv", a / "loop.mkv");
    // Roots are given in canonical form because link targets are compared once resolved, and the
    // temporary folder may itself lie behind a link.
    const std::vector<std::filesystem::path> roots = {std::filesystem::canonical(a),
                                                      std::filesystem::canonical(folder.path() / "B")};
    // A link is listed under its own path but with the size of its target, so other.mkv has the 2
    // bytes of b.mkv.
    EXPECT_EQ(enumerateVideoFiles(a, roots),
              (std::vector<VideoFile>{{a / "film.mkv", 1}, {a / "other.mkv", 2}, {a / "same.mkv", 1}}));
    // Without the other share, its file lies outside.
    EXPECT_EQ(enumerateVideoFiles(a), (std::vector<VideoFile>{{a / "film.mkv", 1}, {a / "same.mkv", 1}}));
}

// The scan agrees with the listings: a linked folder is walked when it lies
// inside a share, under the link's name, and a folder is walked only once.
TEST_F(Library, WalkFollowsLinkedFoldersOnlyIntoSharesAndOnlyOnce) {
    const auto a = folder.write("A/film.mkv", "a").parent_path();
    folder.write("A/Season/e1.mkv", "e");
    folder.write("B/Extras/b.mkv", "bb");
    folder.write("outside/x.mkv", "xxx");
    std::filesystem::create_directory_symlink(folder.path() / "B" / "Extras", a / "Extras");
    std::filesystem::create_directory_symlink(folder.path() / "outside", a / "Outside");
    std::filesystem::create_directory_symlink("/etc", a / "etc");
    // Followed blindly, this would list film.mkv again under Season/Up and go round without end.
    std::filesystem::create_directory_symlink(a, a / "Season" / "Up");  // a loop
    std::filesystem::create_directory_symlink(a / "Season", a / "Again");
    std::filesystem::create_directory_symlink(folder.path() / "gone", a / "Dangling");
    const std::vector<std::filesystem::path> roots = {std::filesystem::canonical(a),
                                                      std::filesystem::canonical(folder.path() / "B")};
    std::map<std::string, std::int64_t> found;
    for (const auto& video : enumerateVideoFiles(a, roots))
        found.emplace(video.file.lexically_relative(a).string(), video.size);
    // "Season" is walked once, through the link "Again" or itself, whichever comes first.
    const std::string season = found.contains("Again/e1.mkv") ? "Again/e1.mkv" : "Season/e1.mkv";
    // Three videos, none twice. Directory order is not fixed, which is why either name of the
    // Season folder is accepted.
    EXPECT_EQ(found, (std::map<std::string, std::int64_t>{{"Extras/b.mkv", 2}, {"film.mkv", 1}, {season, 1}}));
    // Without the other share, its folder lies outside.
    EXPECT_EQ(enumerateVideoFiles(a).size(), 2u);
}

TEST_F(Library, RestartedScanNeverGetsTheOldScansItems) {
    for (int i = 0; i < 10; ++i) folder.write("v" + std::to_string(i) + ".mkv", "direct");
    // An hour is far beyond the test's own limits, so the wait ends through cancel.
    asio::steady_timer held(io, std::chrono::hours(1));
    gate.timer = &held;
    auto& library = makeModel();
    library.addSharedFolders({folder.path()});
    const Share share = library.shares().at(0);
    ASSERT_TRUE(runUntil([&] { return gate.started == 4; })) << "the first batch is out, 4 probes at once";

    // The first batch is still out when the second scan starts. Results of the old scan that were
    // still taken would show up as more than 10 items or a wrong done count.
    library.startScan(share);
    ASSERT_TRUE(runUntil([&] { return scanOf(share)->total == 10; }));
    // Both steps are needed: cancel releases the probes already waiting, and the null pointer lets
    // later ones through, which would otherwise wait on the same timer again.
    held.cancel();
    gate.timer = nullptr;
    ASSERT_TRUE(runUntil([&] { return finished(share); }));
    EXPECT_EQ(scanOf(share)->items.size(), 10u);
    EXPECT_EQ(scanOf(share)->done, 10);
}

TEST_F(Library, RemovedScanMakesNoFurtherChanges) {
    for (int i = 0; i < 10; ++i) folder.write("v" + std::to_string(i) + ".mkv", "direct");
    asio::steady_timer held(io, std::chrono::hours(1));
    gate.timer = &held;
    auto& library = makeModel();
    library.addSharedFolders({folder.path()});
    const Share share = library.shares().at(0);
    ASSERT_TRUE(runUntil([&] { return gate.started == 4; }));

    library.removeShare(share.id);
    // Taken after the removal. The observer records scans that are in the map, so the history can
    // grow from here only if the removed scan were put back.
    const std::size_t changes = scanHistory.size();
    held.cancel();
    gate.timer = nullptr;
    // There is no condition to wait for, so the context runs without the work guard of runUntil
    // and can end by itself.
    io.restart();
    io.run_for(10s);  // ends as soon as the released probes and the scan have run out of work
    EXPECT_FALSE(scanOf(share));
    EXPECT_EQ(scanHistory.size(), changes);
    EXPECT_TRUE(library.shares().empty());
    EXPECT_TRUE(storedShares().empty());
}

}  // namespace
}  // namespace velmora
