#include "server/folder_memo.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace velmora {
namespace {

// Local filesystems, whose every change passes through this kernel and so
// reaches inotify. A network filesystem changes on other machines unseen, and
// FUSE or overlay can change below what is watched.
constexpr std::array<long, 5> reportingFilesystems = {
    EXT4_SUPER_MAGIC,  // and ext2, ext3
    XFS_SUPER_MAGIC,  BTRFS_SUPER_MAGIC, TMPFS_MAGIC, F2FS_SUPER_MAGIC,
};

// What may change a folder's items: their names, contents and dates, and the
// folder itself going.
constexpr std::uint32_t watchedEvents = IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                        IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

void FolderMemo::Read::add(std::string_view name, const struct stat& status) {
    Item item;
    item.kept = S_ISREG(status.st_mode) && status.st_nlink == 1;
    if (item.kept) {
        item.size = status.st_size;
        item.seconds = status.st_mtim.tv_sec;
        item.nanoseconds = static_cast<std::uint32_t>(status.st_mtim.tv_nsec);
    }
    add(item, name);
}

void FolderMemo::Read::add(Item item, std::string_view name) {
    item.nameStart = static_cast<std::uint32_t>(names.size());
    names.append(name);
    names.push_back('\0');
    items.push_back(item);
}

struct stat FolderMemo::Read::status(const Item& item) const {
    struct stat status {};
    status.st_mode = S_IFREG;
    status.st_nlink = 1;
    status.st_size = item.size;
    status.st_mtim.tv_sec = item.seconds;
    status.st_mtim.tv_nsec = item.nanoseconds;
    return status;
}

FolderMemo& FolderMemo::shared() {
    static auto* const memo = new FolderMemo;
    return *memo;
}

FolderMemo::Visit FolderMemo::visit(int folder) {
    Visit visit;
    struct stat status {};
    if (::fstat(folder, &status) != 0) return visit;
    visit.identified = true;
    visit.device = status.st_dev;
    visit.inode = status.st_ino;
    visit.modified = status.st_mtim;
    visit.changed = status.st_ctim;
    std::lock_guard lock(mutex_);
    readEvents();
    const auto kept = find(visit);
    if (kept == folders_.end()) return visit;
    kept->lastUse = ++uses_;
    // Dates that moved without an event yet mean a change under way.
    if (kept->items && sameTime(kept->modified, visit.modified) && sameTime(kept->changed, visit.changed) &&
        std::chrono::steady_clock::now() - kept->keptAt < keptFor_)
        visit.items = kept->items;
    else
        visit.generation = kept->generation;
    return visit;
}

bool FolderMemo::watch(int folder, Visit& visit) {
    struct statfs filesystem {};
    if (!visit.identified || ::fstatfs(folder, &filesystem) != 0 ||
        std::find(reportingFilesystems.begin(), reportingFilesystems.end(), filesystem.f_type) ==
            reportingFilesystems.end())
        return false;
    // The kernel follows this to the very folder opened, wherever its path now leads.
    const std::string opened = "/proc/self/fd/" + std::to_string(folder);
    std::lock_guard lock(mutex_);
    // Made at the first watch, and asked for again while descriptors run short.
    if (inotify_.get() < 0) inotify_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (inotify_.get() < 0) return false;
    readEvents();
    auto kept = find(visit);
    if (kept == folders_.end()) {
        const int watch = ::inotify_add_watch(inotify_.get(), opened.c_str(), watchedEvents);
        if (watch < 0) return false;
        if (folders_.size() >= keptFolders) {
            forget(std::min_element(folders_.begin(), folders_.end(),
                                    [](const Folder& a, const Folder& b) { return a.lastUse < b.lastUse; }));
        }
        kept = folders_.insert(folders_.end(), Folder{visit.device, visit.inode, watch, ++serial_, 0});
    }
    kept->lastUse = ++uses_;
    visit.generation = kept->generation;
    return true;
}

void FolderMemo::keep(const Visit& visit, Read read) {
    if (!visit.generation || read.items.size() < smallest || read.items.size() > keptItems) return;
    if (beforeKeeping_) beforeKeeping_();
    auto items = std::make_shared<const Read>(std::move(read));
    std::lock_guard lock(mutex_);
    readEvents();
    auto kept = find(visit);
    if (kept == folders_.end() || kept->generation != *visit.generation) return;
    dropItems(*kept);
    while (heldItems_ + items->items.size() > keptItems) {
        // The least recently used of the other folders that hold items.
        auto oldest = folders_.end();
        for (auto folder = folders_.begin(); folder != folders_.end(); ++folder) {
            if (folder->items && (oldest == folders_.end() || folder->lastUse < oldest->lastUse)) oldest = folder;
        }
        forget(oldest);
    }
    kept = find(visit);
    heldItems_ += items->items.size();
    kept->items = std::move(items);
    kept->modified = visit.modified;
    kept->changed = visit.changed;
    kept->keptAt = std::chrono::steady_clock::now();
}

void FolderMemo::arrange(const Visit& visit, const std::vector<std::uint32_t>& order) {
    if (!visit.items || order.size() != visit.items->items.size()) return;
    const Read& read = *visit.items;
    Read arranged;
    arranged.names.reserve(read.names.size());
    arranged.items.reserve(order.size());
    // Each item once, or what is kept would list some twice and others never.
    std::vector<bool> placed(order.size());
    for (const std::uint32_t at : order) {
        if (at >= placed.size() || placed[at]) return;
        placed[at] = true;
        arranged.add(read.items[at], read.name(read.items[at]));
    }
    auto items = std::make_shared<const Read>(std::move(arranged));
    std::lock_guard lock(mutex_);
    readEvents();
    const auto kept = find(visit);
    // Anything else is newer than this listing's read, or gone.
    if (kept != folders_.end() && kept->items == visit.items) kept->items = std::move(items);
}

bool FolderMemo::holds(const std::filesystem::path& folder) {
    const UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return opened.get() >= 0 && visit(opened.get()).items != nullptr;
}

void FolderMemo::readEvents() {
    if (folders_.empty()) return;  // what is left can only be of watches already forgotten
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t size = ::read(inotify_.get(), buffer, sizeof buffer);
        if (size < 0 && errno == EINTR) continue;
        if (size <= 0) return;  // EAGAIN: none left
        for (ssize_t at = 0; at < size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                for (auto& folder : folders_) {
                    folder.generation = ++serial_;
                    dropItems(folder);
                }
                continue;
            }
            const auto folder = std::find_if(folders_.begin(), folders_.end(),
                                             [&](const Folder& kept) { return kept.watch == event->wd; });
            if (folder == folders_.end()) continue;
            if (event->mask & IN_IGNORED) {
                // The watch is gone with its folder (deleted, or its filesystem unmounted).
                dropItems(*folder);
                folders_.erase(folder);
                continue;
            }
            folder->generation = ++serial_;
            dropItems(*folder);
        }
    }
}

FolderMemo::Folders::iterator FolderMemo::find(const Visit& visit) {
    return std::find_if(folders_.begin(), folders_.end(), [&](const Folder& folder) {
        return folder.device == visit.device && folder.inode == visit.inode;
    });
}

void FolderMemo::dropItems(Folder& folder) {
    if (!folder.items) return;
    heldItems_ -= folder.items->items.size();
    folder.items.reset();
}

void FolderMemo::forget(Folders::iterator folder) {
    ::inotify_rm_watch(inotify_.get(), folder->watch);
    dropItems(*folder);
    folders_.erase(folder);
}

}  // namespace velmora
