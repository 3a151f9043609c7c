#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The program's user defaults: one JSON value per key. The typed readers
// treat a value of the wrong type as absent and log its key and the reason;
// the value itself stays as it was until that key is written.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<nlohmann::json> object(const std::string& key) const = 0;
    virtual void set(const std::string& key, nlohmann::json value) = 0;
    virtual void remove(const std::string& key) = 0;
    virtual std::vector<std::string> keys() const = 0;

    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    // A stored text, or a stored number as its decimal text.
    std::optional<std::string> string(const std::string& key) const;
    // Bytes that are a JSON text are kept as {"json": value}, so a person can
    // read and edit them; other bytes as {"data": "<base64>"}. Both read back.
    std::optional<std::vector<std::uint8_t>> data(const std::string& key) const;
    void setData(const std::string& key, const std::vector<std::uint8_t>& bytes);

    // Keeps a value of `key` that did not read under a new key
    // KEY.unreadable-YYYYMMDD-HHMMSS (named as base/stored_file.h names
    // copies), never replacing one, and removes such keys beyond the five
    // newest. Answers the new key.
    std::string keepUnreadableValue(const std::string& key, nlohmann::json value,
                                    std::chrono::system_clock::time_point now);
};

// One log line for a setting that is not used as found: its key, what was
// found (as JSON, shortened), why it is not used and what is used instead:
// The setting "port" is 70000, outside 1–65535; using 8790 instead.
void logUnusedSetting(std::string_view key, const nlohmann::json& found, std::string_view why, std::string_view used);

// Kept in memory only; for tests.
class MemoryUserDefaults : public UserDefaults {
public:
    std::optional<nlohmann::json> object(const std::string& key) const override;
    void set(const std::string& key, nlohmann::json value) override;
    void remove(const std::string& key) override;
    std::vector<std::string> keys() const override;

protected:
    mutable std::mutex mutex_;
    std::map<std::string, nlohmann::json> values_;
};

// One JSON object in a file, read once and written through atomically on every change.
class FileUserDefaults : public MemoryUserDefaults {
public:
    explicit FileUserDefaults(std::filesystem::path file);

    // "$XDG_CONFIG_HOME/Velmora Companion/defaults.json".
    static std::filesystem::path standardFile();

    void set(const std::string& key, nlohmann::json value) override;
    void remove(const std::string& key) override;

private:
    void saveLocked() const;

    std::filesystem::path file_;
};

}  // namespace velmora
