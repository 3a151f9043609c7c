#include "server/folder_memo.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "media/probe_cache.h"
#include "server/listing_directory.h"
#include "testing/run_awaitable.h"
#include "testing/temporary_folder.h"

namespace velmora::foldermemotest {
namespace {

namespace fs = std::filesystem;
using Described = std::map<std::string, std::string>;

// An entry as these tests compare it: its kind, size and date, by name.
std::string described(const ListingEntry& entry) {
    std::string text = entry.isDirectory() ? "folder" : "file";
    if (entry.size) text += " of " + std::to_string(*entry.size) + " bytes";
    if (entry.modified) text += " at " + std::to_string(entry.modified->time_since_epoch().count());
    return text;
}

Described described(const std::vector<ListingEntry>& entries) {
    Described byName;
    for (const auto& entry : entries) byName[entry.name] = described(entry);
    return byName;
}

// The entries that `listed` and `expected` give differently, one per line;
// empty when they agree.
std::string mismatches(const Described& listed, const Described& expected) {
    std::string text;
    for (const auto& [name, entry] : listed) {
        const auto other = expected.find(name);
        if (other == expected.end())
            text += name + ": listed, expected missing\n";
        else if (other->second != entry)
            text += name + ": listed " + entry + ", expected " + other->second + "\n";
    }
    for (const auto& [name, entry] : expected)
        if (!listed.contains(name)) text += name + ": missing, expected " + entry + "\n";
    return text;
}

// What a listing must say of `item` (links followed) as it is now.
std::string describedAsItIs(const fs::path& item) {
    struct stat status {};
    if (::stat(item.c_str(), &status) != 0) return "missing";
    const auto modified = ListingDate(std::chrono::duration_cast<ListingDate::duration>(
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    if (S_ISDIR(status.st_mode))
        return described(ListingEntry{item.filename(), ListingEntry::Directory{}, {}, modified, {}});
    return described(ListingEntry{item.filename(), ListingEntry::File{}, status.st_size, modified, {}});
}

// What a listing must say of a folder of plain files and folders.
Described describedFolder(const std::vector<fs::path>& items) {
    Described byName;
    for (const auto& item : items) byName[item.filename()] = describedAsItIs(item);
    return byName;
}

void append(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::app) << bytes; }

// Sets the date of `item` (not following a link) to one long past.
void dateLongAgo(const fs::path& item) {
    const timespec times[2] = {{1000000000, 0}, {1000000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, item.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << item;
}

// Writes `count` files named `prefix` and a number into `folder`.
std::vector<fs::path> writeFiles(const fs::path& folder, std::size_t count, const std::string& prefix = "f") {
    fs::create_directories(folder);
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%04zu.txt", prefix.c_str(), i);
        files.push_back(folder / name);
        std::ofstream(files.back()) << prefix;
    }
    return files;
}

// A share holding "big", just large enough to be kept, beside a folder that
// lies outside every share. "big" holds what a listing leaves out too: a
// hidden file, a FIFO, a name that is not UTF-8 and a link leading out.
class FolderMemoListing : public ::testing::Test {
protected:
    void SetUp() override {
        share = root / "share";
        big = share / "big";
        outside = root / "outside";
        writeFiles(big, FolderMemo::smallest);
        fs::create_directories(outside);
        temporary.write("share/big/.hidden", "hidden");
        temporary.write("share/big/bad \xff.txt", "not UTF-8");
        ASSERT_EQ(::mkfifo((big / "pipe").c_str(), 0600), 0);
        temporary.write("outside/secret.txt", "secret");
        fs::create_symlink(outside / "secret.txt", big / "escape.txt");
    }
    void TearDown() override {
        FolderMemo::shared().setBeforeKeeping({});
        FolderMemo::shared().setKeptFor(FolderMemo::keptFor);
    }

    std::vector<ListingEntry> list(const fs::path& folder) {
        return test_support::runAwaitable(io, listDirectory(folder, probes, {share}));
    }
    bool held(const fs::path& folder) { return FolderMemo::shared().holds(folder); }

    test_support::TemporaryFolder temporary;
    const fs::path root = fs::canonical(temporary.path());
    fs::path share, big, outside;
    asio::io_context io;
    ProbeCache probes{io.get_executor(), std::nullopt};
};

// Each change, whether its folder's watch reports it or not, shows in the
// next listing; the others read as before.
TEST_F(FolderMemoListing, EachChangeShowsInTheNextListing) {
    temporary.write("share/big/twin.txt", "twin");
    fs::create_hard_link(big / "twin.txt", outside / "twin.txt");
    fs::create_directories(big / "sub");
    dateLongAgo(big / "sub");
    temporary.write("share/elsewhere/target.txt", "target");
    fs::create_symlink(share / "elsewhere" / "target.txt", big / "link.txt");

    const auto first = list(big);
    ASSERT_TRUE(held(big)) << "a folder of " << FolderMemo::smallest << " files is kept";
    const auto second = list(big);
    EXPECT_TRUE(second == first) << "the kept listing reads as the first\n"
                                 << mismatches(described(second), described(first));
    EXPECT_FALSE(described(first).contains("escape.txt"));

    struct Change {
        const char* what;
        std::string name;  // the entry it changes
        bool shown;        // whether that entry is listed after it
        std::function<void()> make;
    };
    const std::vector<Change> changes = {
        {"a file appended to", "f0007.txt", true, [&] { append(big / "f0007.txt", " and more"); }},
        {"a file's date set", "f0008.txt", true, [&] { dateLongAgo(big / "f0008.txt"); }},
        {"a file created", "new.txt", true, [&] { temporary.write("share/big/new.txt", "new file"); }},
        {"a file deleted", "f0009.txt", false, [&] { fs::remove(big / "f0009.txt"); }},
        {"a file renamed in", "moved.txt", true,
         [&] {
             temporary.write("outside/moved.txt", "moved in");
             fs::rename(outside / "moved.txt", big / "moved.txt");
         }},
        {"a file renamed out", "f0010.txt", false, [&] { fs::rename(big / "f0010.txt", outside / "f0010.txt"); }},
        {"a file saved over by a rename", "f0011.txt", true,
         [&] {
             temporary.write("outside/saved.txt", "saved anew");
             fs::rename(outside / "saved.txt", big / "f0011.txt");
         }},
        {"a sub-folder that gains a file", "sub", true, [&] { temporary.write("share/big/sub/inner.txt"); }},
        {"a file of two names changed through the other", "twin.txt", true, [&] { append(outside / "twin.txt", "s"); }},
        {"a link whose target is replaced by another file in a share", "link.txt", true,
         [&] {
             temporary.write("share/elsewhere/larger.txt", "a larger target");
             fs::rename(share / "elsewhere" / "larger.txt", share / "elsewhere" / "target.txt");
         }},
        {"a link whose target now leads outside every share", "link.txt", false,
         [&] {
             fs::remove(share / "elsewhere" / "target.txt");
             fs::create_symlink(outside / "secret.txt", share / "elsewhere" / "target.txt");
         }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        const Described before = described(list(big));
        ASSERT_TRUE(held(big)) << "the listing before the change came from the memo";
        change.make();
        Described expected = before;
        expected.erase(change.name);
        if (change.shown) expected[change.name] = describedAsItIs(big / change.name);
        EXPECT_EQ(mismatches(described(list(big)), expected), "");
        EXPECT_EQ(mismatches(described(list(big)), expected), "") << "listed again";
    }
}

// A change that no event of the folder's reports (a file given a second
// name elsewhere after the folder was kept, then changed through it) shows
// once what was kept is older than the memo keeps it.
TEST_F(FolderMemoListing, AChangeNoEventReportsShowsOnceTheKeptReadIsOld) {
    list(big);
    ASSERT_TRUE(held(big));
    fs::create_hard_link(big / "f0003.txt", outside / "f0003.txt");
    append(outside / "f0003.txt", " and more");
    FolderMemo::shared().setKeptFor(std::chrono::seconds(0));
    EXPECT_FALSE(held(big));
    EXPECT_EQ(described(list(big))["f0003.txt"], describedAsItIs(big / "f0003.txt"));
}

// A change made while a read is under way, its event read meanwhile by
// another listing, keeps that read out of the memo.
TEST_F(FolderMemoListing, AReadThatAChangeOvertookIsNotKept) {
    const std::vector<std::pair<const char*, std::function<void()>>> reads = {
        {"the first read", [] {}},
        {"a read after a change", [&] { temporary.write("share/big/new.txt"); }},
    };
    for (const auto& [what, before] : reads) {
        SCOPED_TRACE(what);
        before();
        const fs::path file = big / "f0001.txt";
        FolderMemo::shared().setBeforeKeeping([&] {
            append(file, "+");
            held(big);
        });
        list(big);
        FolderMemo::shared().setBeforeKeeping({});
        EXPECT_FALSE(held(big));
        EXPECT_EQ(described(list(big)).at("f0001.txt"), describedAsItIs(file));
        EXPECT_TRUE(held(big)) << "a read that nothing overtook is kept";
        EXPECT_EQ(described(list(big)).at("f0001.txt"), describedAsItIs(file));
    }
}

// The memo knows a folder by what was opened, not by its path.
TEST_F(FolderMemoListing, AFolderReplacedAtItsPathListsTheNewOne) {
    const auto old = list(big);
    ASSERT_TRUE(held(big));
    fs::rename(big, share / "old");
    const auto files = writeFiles(big, FolderMemo::smallest, "g");
    EXPECT_EQ(mismatches(described(list(big)), describedFolder(files)), "");
    EXPECT_EQ(mismatches(described(list(big)), describedFolder(files)), "") << "listed again";
    const auto listedOld = list(share / "old");
    EXPECT_TRUE(listedOld == old) << mismatches(described(listedOld), described(old));
}

// A folder opened for its path alone, as one that cannot be read is, lists
// nothing, kept or not.
TEST_F(FolderMemoListing, AFolderOpenedForItsPathAloneListsNothing) {
    list(big);
    ASSERT_TRUE(held(big));
    UniqueFd opened(::open(big.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(opened.get(), 0);
    EXPECT_TRUE(test_support::runAwaitable(io, listOpenedDirectory(std::move(opened), big, probes, {share})).empty());
}

// A smaller folder is read at every listing; kept or not, a change shows.
TEST_F(FolderMemoListing, OnlyFoldersOfEnoughItemsAreKept) {
    const std::vector<std::pair<std::size_t, bool>> sizes = {
        {FolderMemo::smallest - 1, false}, {FolderMemo::smallest, true}, {FolderMemo::smallest * 3, true}};
    for (const auto& [count, kept] : sizes) {
        SCOPED_TRACE(count);
        const fs::path folder = share / std::to_string(count);
        const auto files = writeFiles(folder, count);
        EXPECT_EQ(mismatches(described(list(folder)), describedFolder(files)), "");
        EXPECT_EQ(held(folder), kept);
        append(files.back(), "more");
        EXPECT_EQ(mismatches(described(list(folder)), describedFolder(files)), "");
    }
}

// Past the folders it keeps, the memo forgets the one listed longest ago,
// and a forgotten folder is read again, changes and all.
TEST_F(FolderMemoListing, MoreFoldersThanKeptStillListRight) {
    std::vector<std::pair<fs::path, std::vector<fs::path>>> folders;
    for (std::size_t i = 0; i <= FolderMemo::keptFolders; ++i) {
        const fs::path folder = share / "many" / std::to_string(i);
        folders.emplace_back(folder, writeFiles(folder, FolderMemo::smallest));
    }
    for (const auto& [folder, files] : folders)
        EXPECT_EQ(mismatches(described(list(folder)), describedFolder(files)), "") << folder;
    EXPECT_FALSE(held(folders.front().first)) << "the first folder is forgotten";
    EXPECT_TRUE(held(folders.back().first));
    for (const auto& [folder, files] : folders) {
        append(files.front(), "more");
        EXPECT_EQ(mismatches(described(list(folder)), describedFolder(files)), "") << folder;
    }
}

// A listing puts what the memo keeps of a folder in the listing's order,
// each name with its own facts, so the next listings read it from first to
// last; a change between a listing's visit and that arranging is not undone.
TEST_F(FolderMemoListing, TheMemoTakesTheListingsOrder) {
    const fs::path folder = share / "plain";
    fs::create_directories(folder / "sub");
    std::vector<fs::path> items{folder / "sub"};
    const std::size_t count = FolderMemo::smallest + 44;
    for (std::size_t i = 0; i < count; ++i) {  // created out of order, each of its own size
        const std::size_t number = i * 7919 % count;
        items.push_back(folder / ("f" + std::to_string(number) + ".txt"));
        std::ofstream(items.back()) << std::string(number % 97, '+');
    }
    const auto keptNames = [&folder] {
        const UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const FolderMemo::Visit visit = FolderMemo::shared().visit(opened.get());
        std::vector<std::string> names;
        if (visit.items)
            for (const auto& item : visit.items->items) names.emplace_back(visit.items->name(item));
        return names;
    };
    const auto listedNames = [](const std::vector<ListingEntry>& entries) {
        std::vector<std::string> names;
        for (const auto& entry : entries) names.push_back(entry.name);
        return names;
    };

    const auto first = list(folder);
    ASSERT_TRUE(held(folder));
    EXPECT_EQ(mismatches(described(first), describedFolder(items)), "");
    const auto second = list(folder);
    EXPECT_TRUE(second == first) << "from the memo as read";
    EXPECT_EQ(keptNames(), listedNames(first));
    for (int again = 0; again < 2; ++again) {
        const auto listed = list(folder);
        EXPECT_TRUE(listed == first) << "from the arranged memo, " << again;
    }

    // Arrangings the memo must not take.
    const std::vector<std::pair<const char*, bool>> arrangings = {{"an order that repeats an item", false},
                                                                  {"a change after the visit", true}};
    for (const auto& [what, change] : arrangings) {
        SCOPED_TRACE(what);
        const UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const FolderMemo::Visit visit = FolderMemo::shared().visit(opened.get());
        ASSERT_TRUE(visit.items);
        std::vector<std::uint32_t> order(visit.items->items.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = change ? static_cast<std::uint32_t>(order.size() - 1 - i) : static_cast<std::uint32_t>(i / 2);
        if (change) append(items[3], "changed");
        FolderMemo::shared().arrange(visit, order);
        EXPECT_EQ(mismatches(described(list(folder)), describedFolder(items)), "");
        EXPECT_EQ(list(folder).size(), items.size());
    }
}

// Listings on several threads, each after a change of its own: each shows
// its change, whatever the others read and kept meanwhile.
TEST_F(FolderMemoListing, ListingsOnSeveralThreadsEachShowTheChangeBeforeThem) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            const fs::path file = big / ("f000" + std::to_string(t) + ".txt");
            asio::io_context own;
            for (int i = 0; i < 20; ++i) {
                append(file, "+");
                const auto listed = test_support::runAwaitable(own, listDirectory(big, probes, {share}));
                EXPECT_EQ(described(listed).at(file.filename().string()), describedAsItIs(file)) << "listing " << i;
            }
        });
    }
    for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace velmora::foldermemotest
