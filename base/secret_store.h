#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/user_error.h"

namespace velmora {

// This computer's store of secrets: items found by service and account, each with a
// label. Values are never logged nor put into error texts.
//
// The file store refuses to read, replace or delete an item file that is not this
// user's regular file (a link, a folder, another user's file) and throws
// `SecretStoreError`, whose sentence names the path: using a fresh item silently
// instead could cost the user every pairing.
class SecretStoreError : public UserError {
public:
    using UserError::UserError;
    static SecretStoreError notOwnFile(const std::filesystem::path& path);
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The item's value; nothing when there is none.
    virtual std::optional<std::vector<std::uint8_t>> find(const std::string& service, const std::string& account) = 0;
    // Removes every item of this service and account; none is fine.
    virtual void removeAll(const std::string& service, const std::string& account) = 0;
    // Stores an item, replacing one of the same service and account. Throws when it
    // can't be stored (SecretStoreError, std::system_error).
    virtual void add(const std::string& service, const std::string& account, const std::string& label,
                     const std::vector<std::uint8_t>& value) = 0;
    // The accounts of `service` that hold an item, in no set order.
    virtual std::vector<std::string> accounts(const std::string& service) = 0;
};

// Keeps a value of `account` that did not read under a new account
// ACCOUNT.unreadable-YYYYMMDD-HHMMSS (named as base/stored_file.h names
// copies), never replacing one, and removes such accounts beyond the five
// newest. Answers the new account; throws as `add` does.
std::string addUnreadableCopy(SecretStore& store, const std::string& service, const std::string& account,
                              const std::string& label, const std::vector<std::uint8_t>& value,
                              std::chrono::system_clock::time_point now);

// Items in memory only, for tests.
class MemorySecretStore : public SecretStore {
public:
    struct Item {
        std::string label;
        std::vector<std::uint8_t> value;
        bool operator==(const Item&) const = default;
    };

    std::optional<std::vector<std::uint8_t>> find(const std::string& service, const std::string& account) override;
    void removeAll(const std::string& service, const std::string& account) override;
    void add(const std::string& service, const std::string& account, const std::string& label,
             const std::vector<std::uint8_t>& value) override;
    std::vector<std::string> accounts(const std::string& service) override;

    std::optional<Item> item(const std::string& service, const std::string& account) const;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Item> items_;
};

// Items as files: ROOT/SERVICE/ACCOUNT, each name with every byte outside A–Z a–z
// 0–9 - _ written as %XX. Folders are 0700, files 0600 and hold
// {"label": text, "value": base64}. A file that does not parse is kept aside as
// an unreadable copy (base/stored_file.h; logged) and counts as no item.
class FileSecretStore : public SecretStore {
public:
    explicit FileSecretStore(std::filesystem::path root);
    // The folder "Keychain" in the support folder; the name stays, as the
    // pairings of earlier runs live there.
    static std::filesystem::path standardRoot();

    std::optional<std::vector<std::uint8_t>> find(const std::string& service, const std::string& account) override;
    void removeAll(const std::string& service, const std::string& account) override;
    void add(const std::string& service, const std::string& account, const std::string& label,
             const std::vector<std::uint8_t>& value) override;
    std::vector<std::string> accounts(const std::string& service) override;

    std::filesystem::path itemFile(const std::string& service, const std::string& account) const;

private:
    std::mutex mutex_;
    std::filesystem::path root_;
};

// "%XX" for every byte outside A–Z a–z 0–9 - _ (upper-case hex).
std::string secretItemFileName(const std::string& name);

}  // namespace velmora
