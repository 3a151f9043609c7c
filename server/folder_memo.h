#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace velmora {

// What listings last read of a few large folders, kept true by inotify, so a
// folder that has not changed is listed again without reading the status of
// each of its files: on a large folder those reads miss the kernel's caches,
// and a folder ten times larger costs far more than ten times as much.
//
//     FolderMemo::Visit visit = memo.visit(folder);
//     if (visit.items) ...                  // list from *visit.items
//     // else read; once it finds `smallest` items, if memo.watch(folder, visit),
//     // read again from the top and memo.keep(visit, read) at the end
//
// Any event on a folder's watch, or a change of the folder's own dates, makes
// what is kept of it stale; a lost event (the queue overflowed) makes all of
// it stale. What is kept is read again after `keptFor` anyway: a few changes
// reach no event of the folder's (a write through a mapping, or through a
// name that a file was given elsewhere after it was read).
// Nothing fails aloud: without inotify nothing is kept, and a folder
// that cannot be watched, lies on a filesystem whose changes inotify may miss
// (network, FUSE, overlay) or is small is read every time, as before.
// Safe on any thread; the lock is held only to read events and to find, watch,
// keep or forget a folder.
class FolderMemo {
public:
    // What one read of a folder found, item by item in the order it came.
    struct Read {
        // A regular file of one name keeps its size and date: a change to it is
        // reported on its folder's watch. Anything else keeps only its name and
        // is read again at every listing: a sub-folder's date changes with its
        // contents, a link's target and a file of several names may change
        // through another folder, and none of that is reported here.
        struct Item {
            std::int64_t size = 0;
            std::int64_t seconds = 0;
            std::uint32_t nanoseconds = 0;
            std::uint32_t nameStart = 0;  // in `names`, which ends each name with a NUL
            bool kept = false;
        };
        std::string names;
        std::vector<Item> items;

        // Adds the item `name`, whose own status (a link not followed) is `status`.
        void add(std::string_view name, const struct stat& status);
        // Adds `item`, whose name is `name`.
        void add(Item item, std::string_view name);
        // The name, NUL-terminated.
        const char* name(const Item& item) const { return names.data() + item.nameStart; }
        // The status of a kept file as far as it was kept: its kind, size and date.
        struct stat status(const Item& item) const;
    };

    // One listing's use of the memo for one open folder.
    struct Visit {
        std::shared_ptr<const Read> items;        // what the folder holds, when the memo knows it still does
        std::optional<std::uint64_t> generation;  // set once the folder is watched: a read may then be kept
        bool identified = false;
        dev_t device = 0;
        ino_t inode = 0;
        timespec modified{};
        timespec changed{};
    };

    // Never destroyed: a listing may still run while the program exits.
    static FolderMemo& shared();

    // Looks up the open folder `folder` after the events so far.
    Visit visit(int folder);
    // Watches `folder` (a read of it found `smallest` items). True when a read
    // started after this, from the top, may be kept.
    bool watch(int folder, Visit& visit);
    // Keeps `read`, the whole of the visited folder read since it was watched,
    // unless a change was reported since the visit or the watch.
    void keep(const Visit& visit, Read read);

    // Puts what is kept of the visited folder, while it is still what the
    // visit found, in the order `order` gives (the place of the item to put
    // at each place): a listing that shows them so then reads the memo from
    // first to last, and need not move 100,000 entries out of the cache.
    void arrange(const Visit& visit, const std::vector<std::uint32_t>& order);
    // Tests: whether a listing of `folder` would now take its items from here.
    bool holds(const std::filesystem::path& folder);
    // Tests: runs `hook` between a read and its keeping. Set while no listing runs.
    void setBeforeKeeping(std::function<void()> hook) { beforeKeeping_ = std::move(hook); }
    // Tests and the listing bench: how long a read stays kept. Set while no listing runs.
    void setKeptFor(std::chrono::steady_clock::duration keptFor) { keptFor_ = keptFor; }

    static constexpr std::size_t smallest = 256;  // a smaller folder stats in well under a millisecond
    static constexpr std::size_t keptFolders = 64;
    static constexpr std::size_t keptItems = 400000;  // about 25 MB with names of 30 bytes
    static constexpr std::chrono::steady_clock::duration keptFor = std::chrono::seconds(30);

private:
    struct Folder {
        dev_t device;
        ino_t inode;
        int watch;
        std::uint64_t generation;  // renumbered at each event
        std::uint64_t lastUse;
        timespec modified{};
        timespec changed{};
        std::chrono::steady_clock::time_point keptAt{};
        std::shared_ptr<const Read> items;  // none while stale
    };
    using Folders = std::vector<Folder>;

    void readEvents();
    Folders::iterator find(const Visit& visit);
    void dropItems(Folder& folder);
    void forget(Folders::iterator folder);

    UniqueFd inotify_;
    std::mutex mutex_;
    Folders folders_;
    std::size_t heldItems_ = 0;
    std::uint64_t serial_ = 0;
    std::uint64_t uses_ = 0;
    std::function<void()> beforeKeeping_;
    std::chrono::steady_clock::duration keptFor_ = keptFor;
};

}  // namespace velmora
