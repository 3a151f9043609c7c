#include "model/settings_store.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "base/ascii_case.h"
#include "base/raw_value_table.h"

namespace velmora {
namespace {

std::string newUpperCaseUUID() { return asciiUppercased(boost::uuids::to_string(boost::uuids::random_generator()())); }

nlohmann::json storedValue(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json();
}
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

}  // namespace

std::string_view settingKey(SettingsStore::Setting setting) { return settingKeys.name(setting); }

SettingsStore::SettingsStore(UserDefaults& defaults)
    : defaults_(defaults), port_(defaults.integer("port").value_or(defaultPort)),
      sharingEnabled_(defaults.boolean("sharingEnabled").value_or(true)),
      quality_(
          qualityFromRawValue(defaults.string("quality").value_or("")).value_or(TranscodeSettings::Quality::balanced)),
      allowSoftwareDecode_(defaults.boolean("allowSoftwareDecode").value_or(true)),
      maxCacheGB_(defaults.integer("maxCacheGB").value_or(20)),
      ffmpegFolder_(defaults.string("ffmpegFolder").value_or("")),
      showInDock_(defaults.boolean("showInDock").value_or(true)), selectedTVID_(defaults.string("selectedTVID")) {
    if (auto stored = defaults.string("companionID")) {
        companionID_ = *stored;
    } else {
        companionID_ = newUpperCaseUUID();
        defaults.set("companionID", companionID_);
    }
}

template <typename T>
void SettingsStore::update(T& field, T value, Setting setting) {
    const std::string key(settingKey(setting));
    const bool changed = !(field == value);
    if (changed) field = std::move(value);
    if (setting == Setting::selectedTVID && !selectedTVID_) {
        defaults_.remove(key);
    } else {
        defaults_.set(key, storedValue(field));
    }
    if (changed) observers_.notify(setting);
}

void SettingsStore::setPort(std::int64_t value) { update(port_, value, Setting::port); }
void SettingsStore::setSharingEnabled(bool value) { update(sharingEnabled_, value, Setting::sharingEnabled); }
void SettingsStore::setQuality(TranscodeSettings::Quality value) { update(quality_, value, Setting::quality); }
void SettingsStore::setAllowSoftwareDecode(bool value) {
    update(allowSoftwareDecode_, value, Setting::allowSoftwareDecode);
}
void SettingsStore::setMaxCacheGB(std::int64_t value) { update(maxCacheGB_, value, Setting::maxCacheGB); }
void SettingsStore::setFfmpegFolder(std::string value) {
    update(ffmpegFolder_, std::move(value), Setting::ffmpegFolder);
}
void SettingsStore::setShowInDock(bool value) { update(showInDock_, value, Setting::showInDock); }
void SettingsStore::setSelectedTVID(std::optional<std::string> value) {
    update(selectedTVID_, std::move(value), Setting::selectedTVID);
}

TranscodeSettings SettingsStore::transcodeSettings() const {
    const std::int64_t gigabytes = std::clamp(maxCacheGB_, minCacheGB, maxCacheGBLimit);
    return TranscodeSettings{quality_, allowSoftwareDecode_, gigabytes << 30};
}

}  // namespace velmora
