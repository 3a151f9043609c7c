/*
 * Implements settings stores that map keys to JSON values. The typed readers fetch a value through
 * the virtual object(), check its type and log a mismatch, so they work alike for both stores. The
 * memory store guards its map with a mutex; the file store fills the same map once when it is
 * built and rewrites the whole file after a change, still holding that mutex.
 */
#include "base/user_defaults.h"

#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/log.h"
#include "base/stored_file.h"
#include "base/support_folders.h"
#include "base/unicode_text.h"

namespace velmora {

namespace {

// A value of the wrong shape is left alone (and stays in the file); the log says what was expected.
void logWrongShape(const std::string& key, const nlohmann::json& value, std::string_view expected) {
    // Only the name of the value's type goes into the line, not the value.
    serverLog().error("Ignoring the setting \"%{public}s\": it is %{public}s, not %{public}s.", key,
                      std::string(value.type_name()), std::string(expected));
}

}  // namespace

void logUnusedSetting(std::string_view key, const nlohmann::json& found, std::string_view why, std::string_view used) {
    // A hand-edited value may be long or not UTF-8: the line shows its start, readably.
    constexpr std::size_t shownBytes = 80;
    // Strict dumping throws on text that is not UTF-8; the replace handler keeps this log call
    // from failing on it.
    std::string shown = found.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The mark comes on top of the 80 bytes, and the cut does not split a character.
    if (shown.size() > shownBytes) shown = prefixWithinBytes(shown, shownBytes) + "…";
    serverLog().error("The setting \"%{public}s\" is %{public}s, %{public}s; using %{public}s instead.",
                      std::string(key), shown, std::string(why), std::string(used));
}

std::optional<std::int64_t> UserDefaults::integer(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    // The library counts unsigned numbers as integers too. One above INT64_MAX, such as
    // 9223372036854775808, would turn negative in the conversion below, so it is refused. So is
    // 9000.0, which is stored as a floating-point number.
    if (!value->is_number_integer() ||
        (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
        logWrongShape(key, *value, "a whole number");
        return std::nullopt;
    }
    return value->get<std::int64_t>();
}

std::optional<bool> UserDefaults::boolean(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    // Numbers do not stand in for flags: a stored 1 is refused, not read as true.
    if (!value->is_boolean()) {
        logWrongShape(key, *value, "true or false");
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number()) return value->dump();
    logWrongShape(key, *value, "a text");
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> UserDefaults::data(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    // The single key tells which form was stored; an object with more keys is ambiguous and falls
    // through to the log.
    if (value->is_object() && value->size() == 1) {
        if (auto json = value->find("json"); json != value->end()) {
            // The value is written out anew, so spacing and key order can differ from the bytes
            // once given to setData, though the JSON means the same.
            const std::string text = json->dump();
            return std::vector<std::uint8_t>(text.begin(), text.end());
        }
        if (auto text = value->find("data"); text != value->end() && text->is_string()) {
            // Text that does not decode goes on to the log line below, like a wrong shape.
            if (auto bytes = base64Decode(text->get_ref<const std::string&>())) return bytes;
        }
    }
    logWrongShape(key, *value, "{\"json\": value} or {\"data\": base64 text}");
    return std::nullopt;
}

void UserDefaults::setData(const std::string& key, const std::vector<std::uint8_t>& bytes) {
    // JSON text stays readable and editable in the file; other bytes go as base64.
    auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_discarded()) {
        set(key, nlohmann::json{{"json", std::move(json)}});
        return;
    }
    set(key, nlohmann::json{{"data", base64Encode(bytes)}});
}

std::string UserDefaults::keepUnreadableValue(const std::string& key, nlohmann::json value,
                                              std::chrono::system_clock::time_point now) {
    // The name is chosen against the keys that exist now, so this has to come before the copy is
    // stored.
    const std::string copy = freeUnreadableCopyName(key, keys(), now);
    set(copy, std::move(value));
    // The keys are listed again so that the new copy counts among those kept. In a file store each
    // removal saves the file.
    for (const auto& surplus : surplusUnreadableCopies(key, keys())) remove(surplus);
    return copy;
}

std::optional<nlohmann::json> MemoryUserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    // The caller gets its own copy, made under the lock, and can use it after another thread
    // changes the map.
    return found->second;
}

void MemoryUserDefaults::set(const std::string& key, nlohmann::json value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
}

void MemoryUserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Erasing a key that is not there does nothing.
    values_.erase(key);
}

std::vector<std::string> MemoryUserDefaults::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    // The map is ordered, so the keys come out sorted by their bytes.
    for (const auto& [key, value] : values_) keys.push_back(key);
    return keys;
}

FileUserDefaults::FileUserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    // Parsing and the check of the top level come before the first value is stored, so a rejected
    // text leaves the map empty and not half filled. No lock is needed, as no other thread can
    // know the object yet.
    readStoredFile(file_, [this](const std::string& text) {
        nlohmann::json stored = parseStoredJSON(text);
        if (!stored.is_object()) throw std::runtime_error("its top is not a JSON object");
        for (auto& [key, value] : stored.items()) values_[key] = std::move(value);
    });
}

std::filesystem::path FileUserDefaults::standardFile() { return configDirectory() / "defaults.json"; }

void FileUserDefaults::set(const std::string& key, nlohmann::json value) {
    // Held through the save, so the file is written in the order of the changes. The mutex is not
    // recursive: calling the base class's set from here would lock it twice.
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
    saveLocked();
}

void FileUserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
    saveLocked();
}

// The caller must hold mutex_; locking it again here would deadlock.
void FileUserDefaults::saveLocked() const {
    nlohmann::json document = nlohmann::json::object();
    // Starts from the whole map, so values that no reader accepted are written back as well.
    for (const auto& [key, value] : values_) document[key] = value;
    // A failed save is logged and not thrown. The change stays in memory, and the next save that
    // succeeds writes it with the rest. Dumping is inside the try because it throws on text that
    // is not UTF-8.
    try {
        writeFileAtomically(file_, document.dump(2) + "\n");
    } catch (const std::exception& error) {
        serverLog().error("Couldn't save settings: %{public}s", std::string(error.what()));
    }
}

}  // namespace velmora
