/*
 * Keeps byte values under a service and an account, either in memory or as one JSON file per item
 * in a folder per service. In the file store, `find`, `removeAll`, `accounts` and `add` take the
 * mutex, check the root and then the service folder, and only then touch an item.
 * `secretItemFileName` turns names into file names and `secretItemName` turns them back for
 * listing. `addUnreadableCopy` works through the common interface, so it serves both stores.
 */
#include "base/secret_store.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/json_fields.h"
#include "base/log.h"
#include "base/stored_file.h"
#include "base/support_folders.h"
#include "base/unique_fd.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

bool isOwn(const struct stat& info) { return info.st_uid == ::geteuid(); }

// The entry's mode; nothing when `path` does not exist. Throws unless it is this user's
// entry of `type` (S_IFDIR, S_IFREG), never following a link.
std::optional<mode_t> ownEntryMode(const fs::path& path, mode_t type) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        // Only a missing path counts as absent. Another error, such as a parent that may not be
        // searched, throws, so it can't be mistaken for "no item".
        if (errno == ENOENT) return std::nullopt;
        throw SecretStoreError::notOwnFile(path);
    }
    if ((info.st_mode & S_IFMT) != type || !isOwn(info)) throw SecretStoreError::notOwnFile(path);
    return info.st_mode;
}

// False when `path` does not exist; a folder others may enter is tightened to 0700.
bool checkFolder(const fs::path& path) {
    const auto mode = ownEntryMode(path, S_IFDIR);
    if (!mode) return false;
    // 077 selects the group and other bits: 0755 leaves 055 and is tightened, 0700 leaves 0 and is
    // kept.
    if ((*mode & 077) != 0) {
        ::chmod(path.c_str(), 0700);
        remoteLog().log("Tightened the key folder %{public}s to 0700", path.string());
    }
    return true;
}

void makeFolder(const fs::path& path) {
    // An entry that already exists is no error yet: `checkFolder` then decides whether it is a
    // folder of this user. `mkdir` makes a single level, so the parent has to exist.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) throwErrno(errno, "mkdir " + path.string());
    checkFolder(path);
}

std::optional<std::string> readItemFile(const fs::path& path) {
    // O_NOFOLLOW makes the open fail on a link, which ends in `notOwnFile`. O_NONBLOCK keeps the
    // open from hanging on a named pipe before the type check below can refuse it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw SecretStoreError::notOwnFile(path);
    }
    struct stat info {};
    // Asks about the opened descriptor, not the path, so the file checked is the file read even if
    // the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || !isOwn(info))
        throw SecretStoreError::notOwnFile(path);
    if ((info.st_mode & 077) != 0) {
        ::fchmod(fd.get(), 0600);
        remoteLog().log("Tightened the key file %{public}s to 0600", path.string());
    }
    std::string contents;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            // A signal interrupted the read before any data came; nothing is lost by trying again.
            if (errno == EINTR) continue;
            throwErrno(errno, "read " + path.string());
        }
        if (count == 0) break;
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    return contents;
}

// Gives nothing for text that is not JSON or lacks a field. `label` must be present although only
// the value is returned. `find` moves such a file aside.
std::optional<std::vector<std::uint8_t>> parseItem(const std::string& contents) {
    const auto json = nlohmann::json::parse(contents, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    try {
        std::string label;
        std::string value;
        json_fields::required(json, "label", label);
        json_fields::required(json, "value", value);
        return base64Decode(value);
    } catch (const JSONReadError&) {
        return std::nullopt;
    }
}

// Takes capital digits only, as `secretItemFileName` writes no others.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The name that secretItemFileName turned into `fileName`; none for any other file name.
std::optional<std::string> secretItemName(const std::string& fileName) {
    std::string name;
    for (std::size_t i = 0; i < fileName.size(); ++i) {
        if (fileName[i] != '%') {
            name += fileName[i];
            continue;
        }
        // Two characters must follow the "%". In "ab%4" it stands at 2 and 2 + 2 reaches the size
        // 4, so the name is refused.
        if (i + 2 >= fileName.size()) return std::nullopt;
        const int high = hexDigit(fileName[i + 1]);
        const int low = hexDigit(fileName[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%2E" gives 2 * 16 + 14 = 46, the character ".".
        name += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Encoding again must give the same file name, so each item has one spelling. "ab%41" decodes
    // to "abA", which encodes as "abA", and is therefore refused.
    if (secretItemFileName(name) != fileName) return std::nullopt;
    return name;
}

// Keeps a file that does not read back under a name nothing writes.
void keepAside(const fs::path& path) {
    const fs::path aside = moveToUnreadableCopy(path, std::chrono::system_clock::now());
    remoteLog().error("The key file %{public}s didn't read back; kept it as %{public}s", path.string(), aside.string());
}

}  // namespace

SecretStoreError SecretStoreError::notOwnFile(const fs::path& path) {
    return SecretStoreError("Velmora Companion didn't use the key file “" + path.string() +
                            "” because it isn't a file of this user. Move it away, then try again.");
}

std::optional<std::vector<std::uint8_t>> MemorySecretStore::find(const std::string& service,
                                                                 const std::string& account) {
    // `item` takes the lock itself, so it must not be held here.
    auto found = item(service, account);
    if (!found) return std::nullopt;
    return found->value;
}

void MemorySecretStore::removeAll(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    items_.erase({service, account});
}

void MemorySecretStore::add(const std::string& service, const std::string& account, const std::string& label,
                            const std::vector<std::uint8_t>& value) {
    std::lock_guard lock(mutex_);
    // Replaces an item already stored under the same pair.
    items_[{service, account}] = Item{label, value};
}

std::vector<std::string> MemorySecretStore::accounts(const std::string& service) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> accounts;
    for (const auto& [key, item] : items_)
        if (key.first == service) accounts.push_back(key.second);
    return accounts;
}

std::optional<MemorySecretStore::Item> MemorySecretStore::item(const std::string& service,
                                                               const std::string& account) const {
    std::lock_guard lock(mutex_);
    auto found = items_.find({service, account});
    if (found == items_.end()) return std::nullopt;
    // A copy, so the caller holds nothing inside the map once the lock is released.
    return found->second;
}

std::string addUnreadableCopy(SecretStore& store, const std::string& service, const std::string& account,
                              const std::string& label, const std::vector<std::uint8_t>& value,
                              std::chrono::system_clock::time_point now) {
    const std::string copy = freeUnreadableCopyName(account, store.accounts(service), now);
    store.add(service, copy, label, value);
    // The accounts are listed again after the add, so that the new copy is counted when the
    // surplus is worked out.
    for (const auto& surplus : surplusUnreadableCopies(account, store.accounts(service)))
        store.removeAll(service, surplus);
    return copy;
}

// Letters, digits, "-" and "_" stay; each other byte becomes "%" and two hex digits, so "a.b"
// gives "a%2Eb". As "/" is encoded too, a name can't lead out of its folder, and encoding "%"
// itself keeps the result reversible.
std::string secretItemFileName(const std::string& name) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that bytes from 0x80 up give indexes 0 to 15 below: 0xC3 becomes "%C3".
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

FileSecretStore::FileSecretStore(fs::path root) : root_(std::move(root)) {}

fs::path FileSecretStore::standardRoot() { return supportDirectory() / "Keychain"; }

fs::path FileSecretStore::itemFile(const std::string& service, const std::string& account) const {
    return root_ / secretItemFileName(service) / secretItemFileName(account);
}

std::optional<std::vector<std::uint8_t>> FileSecretStore::find(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    const fs::path file = itemFile(service, account);
    // The root is checked before the folder inside it, and the first one missing ends the lookup.
    // Looking up creates no folder.
    if (!checkFolder(root_) || !checkFolder(file.parent_path())) return std::nullopt;
    const auto contents = readItemFile(file);
    if (!contents) return std::nullopt;
    auto value = parseItem(*contents);
    // Moved out of the way, the file isn't overwritten by a later `add`; the caller sees the item
    // as absent.
    if (!value) keepAside(file);
    return value;
}

void FileSecretStore::removeAll(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    const fs::path file = itemFile(service, account);
    if (!checkFolder(root_) || !checkFolder(file.parent_path())) return;
    // Nothing to remove if the file is missing; an entry that is not this user's regular file
    // throws instead of being deleted.
    if (!ownEntryMode(file, S_IFREG)) return;
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) throwErrno(errno, "unlink " + file.string());
}

std::vector<std::string> FileSecretStore::accounts(const std::string& service) {
    std::lock_guard lock(mutex_);
    const fs::path folder = root_ / secretItemFileName(service);
    std::vector<std::string> accounts;
    if (!checkFolder(root_) || !checkFolder(folder)) return accounts;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    // The error-code forms don't throw: a folder that can't be opened gives an empty list, and an
    // error midway ends the listing with the names found so far.
    for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
        // Temporaries and files kept aside have a "." in their names; item names never do.
        if (auto account = secretItemName(entries->path().filename().string())) accounts.push_back(std::move(*account));
    }
    return accounts;
}

void FileSecretStore::add(const std::string& service, const std::string& account, const std::string& label,
                          const std::vector<std::uint8_t>& value) {
    std::lock_guard lock(mutex_);
    const fs::path file = itemFile(service, account);
    // Root first, as each call makes only one level.
    makeFolder(root_);
    makeFolder(file.parent_path());
    // Called for its throw: a link or another user's file under this name stops the write. A
    // missing file is fine, so the result is not used.
    ownEntryMode(file, S_IFREG);
    const nlohmann::json item{{"label", label}, {"value", base64Encode(value)}};
    writeFileAtomically(file, item.dump() + "\n");
}

}  // namespace velmora
