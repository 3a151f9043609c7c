/*
 * Loads settings from the user defaults into typed fields when the store is built, and sends later
 * changes through one shared template. Loading goes through a local reader that checks type and
 * range and picks a usable value, so the getters work from memory without looking at the defaults
 * again. A change goes to the field first, then to the defaults, then to the observers. Each key's
 * spelling must agree between the constructor, which uses literals, and the key table, which the
 * setters use.
 */
#include "model/settings_store.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "base/ascii_case.h"
#include "base/raw_value_table.h"

namespace velmora {
namespace {

// Boost prints a UUID in lower case, hence the conversion.
std::string newUpperCaseUUID() { return asciiUppercased(boost::uuids::to_string(boost::uuids::random_generator()())); }

// An absent text maps to JSON null, but update removes the key of an absent TV selection before it
// would get here.
nlohmann::json storedValue(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json();
}
// Stores the quality as its name, the form SettingReader::quality reads back. Being a
// non-template, it wins over the generic overload below.
nlohmann::json storedValue(TranscodeSettings::Quality value) { return std::string(rawValue(value)); }
template <typename T>
nlohmann::json storedValue(const T& value) {
    return value;
}

// The defaults key of each setting, in declaration order.
constexpr RawValueTable<SettingsStore::Setting, 8> settingKeys{{
    "port",
    "sharingEnabled",
    "quality",
    "allowSoftwareDecode",
    "maxCacheGB",
    "ffmpegFolder",
    "showInDock",
    "selectedTVID",
}};

// Reads each setting once; whatever is stored but not used as it is gets one
// log line with what is used instead. Nothing is written back: the stored
// value stays until the user sets another.
class SettingReader {
public:
    explicit SettingReader(const UserDefaults& defaults) : defaults_(defaults) {}

    // An integer in [low, high]; else `fallback`, or the nearer bound when `clampToRange`.
    std::int64_t integer(std::string_view key, std::int64_t fallback, std::int64_t low, std::int64_t high,
                         bool clampToRange) const {
        const auto found = defaults_.object(std::string(key));
        if (!found) return fallback;
        // JSON holds integers above INT64_MAX as unsigned, and reading one as int64_t would wrap:
        // 9223372036854775808 would turn negative. A number written with a fraction, such as 20.0,
        // is not an integer here either.
        const bool whole = found->is_number_integer() &&
                           !(found->is_number_unsigned() && found->get<std::uint64_t>() > std::uint64_t(INT64_MAX));
        if (!whole) {
            logUnusedSetting(key, *found, "not a whole number", std::to_string(fallback));
            return fallback;
        }
        const auto value = found->get<std::int64_t>();
        if (value >= low && value <= high) return value;
        // With clamping, a cache limit of 1000 becomes 500 and 1 becomes 2; without it, port 70000
        // becomes 8790.
        const std::int64_t used = clampToRange ? std::clamp(value, low, high) : fallback;
        logUnusedSetting(key, *found, "outside " + std::to_string(low) + "–" + std::to_string(high),
                         std::to_string(used));
        return used;
    }

    bool boolean(std::string_view key, bool fallback) const {
        const auto found = defaults_.object(std::string(key));
        if (!found) return fallback;
        if (found->is_boolean()) return found->get<bool>();
        logUnusedSetting(key, *found, "not true or false", fallback ? "true" : "false");
        return fallback;
    }

    // A text, or a number as its decimal text; none otherwise.
    std::optional<std::string> text(std::string_view key, std::string_view usedInstead) const {
        const auto found = defaults_.object(std::string(key));
        if (!found) return std::nullopt;
        if (found->is_string()) return found->get<std::string>();
        // A number typed without quotes still serves as text: 42 gives "42".
        if (found->is_number()) return found->dump();
        logUnusedSetting(key, *found, "not a text", usedInstead);
        return std::nullopt;
    }

    TranscodeSettings::Quality quality(TranscodeSettings::Quality fallback) const {
        // Quoted only for the log lines.
        const std::string fallbackText = "\"" + std::string(rawValue(fallback)) + "\"";
        // A value that is neither text nor number is logged inside text, so the early return below
        // adds no second line.
        const auto stored = text("quality", fallbackText);
        if (!stored) return fallback;
        if (const auto quality = qualityFromRawValue(*stored)) return *quality;
        // Looks the value up again to log it as it is stored, not as converted text; the key
        // exists, since text returned a value.
        logUnusedSetting("quality", *defaults_.object("quality"), "not \"efficient\", \"balanced\" or \"high\"",
                         fallbackText);
        return fallback;
    }

private:
    const UserDefaults& defaults_;
};

}  // namespace

std::string_view settingKey(SettingsStore::Setting setting) { return settingKeys.name(setting); }

SettingsStore::SettingsStore(UserDefaults& defaults) : defaults_(defaults) {
    const SettingReader read(defaults);
    // Any port the server can be asked to listen on; a port out of range
    // gets the default, as a near but different port would surprise more.
    port_ = read.integer("port", defaultPort, 1, 65535, false);
    sharingEnabled_ = read.boolean("sharingEnabled", true);
    quality_ = read.quality(TranscodeSettings::Quality::balanced);
    allowSoftwareDecode_ = read.boolean("allowSoftwareDecode", true);
    // The nearest limit the settings screen offers is closest to what was meant.
    maxCacheGB_ = read.integer("maxCacheGB", 20, minCacheGB, maxCacheGBLimit, true);
    // An empty folder stands for none set.
    ffmpegFolder_ = read.text("ffmpegFolder", "none").value_or("");
    showInDock_ = read.boolean("showInDock", true);
    selectedTVID_ = read.text("selectedTVID", "none");
    // The id must stay the same across launches, so a new one is stored at once, also replacing a
    // stored value of an unusable type. It has no Setting and no setter, so observers never hear
    // of it.
    if (auto stored = read.text("companionID", "a new id")) {
        companionID_ = *stored;
    } else {
        companionID_ = newUpperCaseUUID();
        defaults.set("companionID", companionID_);
    }
}

// Writes even when the field already holds the value. After an unusable stored port was read as
// 8790, setting 8790 changes nothing in memory but still replaces the bad entry.
template <typename T>
void SettingsStore::update(T& field, T value, Setting setting) {
    const std::string key(settingKey(setting));
    // Compared before the move below, which empties neither side of the comparison too early.
    const bool changed = !(field == value);
    if (changed) field = std::move(value);
    // The field is already assigned here, so this sees the new selection; clearing it deletes the
    // key instead of storing null.
    if (setting == Setting::selectedTVID && !selectedTVID_) {
        defaults_.remove(key);
    } else {
        defaults_.set(key, storedValue(field));
    }
    // Comes last, so that an observer finds the new value in both the getters and the defaults.
    if (changed) observers_.notify(setting);
}

void SettingsStore::setPort(std::int64_t value) { update(port_, value, Setting::port); }
void SettingsStore::setSharingEnabled(bool value) { update(sharingEnabled_, value, Setting::sharingEnabled); }
void SettingsStore::setQuality(TranscodeSettings::Quality value) { update(quality_, value, Setting::quality); }
void SettingsStore::setAllowSoftwareDecode(bool value) {
    update(allowSoftwareDecode_, value, Setting::allowSoftwareDecode);
}
// Held and stored as given; the range is applied by transcodeSettings and at the next load.
void SettingsStore::setMaxCacheGB(std::int64_t value) { update(maxCacheGB_, value, Setting::maxCacheGB); }
void SettingsStore::setFfmpegFolder(std::string value) {
    update(ffmpegFolder_, std::move(value), Setting::ffmpegFolder);
}
void SettingsStore::setShowInDock(bool value) { update(showInDock_, value, Setting::showInDock); }
void SettingsStore::setSelectedTVID(std::optional<std::string> value) {
    update(selectedTVID_, std::move(value), Setting::selectedTVID);
}

// Shifting by 30 turns GiB into bytes: 20 becomes 21474836480. Only the result is clamped;
// maxCacheGB() keeps returning the field as it is.
TranscodeSettings SettingsStore::transcodeSettings() const {
    const std::int64_t gigabytes = std::clamp(maxCacheGB_, minCacheGB, maxCacheGBLimit);
    return TranscodeSettings{quality_, allowSoftwareDecode_, gigabytes << 30};
}

}  // namespace velmora
