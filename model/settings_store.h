#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/observation.h"
#include "base/user_defaults.h"
#include "transcode/transcode_settings.h"

namespace velmora {

// The user's settings, read once from the user defaults and written through on every set.
// Main-thread only, like the screens that bind to it.
//
// A stored value of the wrong type or out of range is not used: one log line names
// the key, what was found and what is used instead (the default; for the cache limit
// the nearest limit offered). The port must be 1–65535, the cache limit 2–500 GiB.
class SettingsStore {
public:
    enum class Setting {
        port,
        sharingEnabled,
        quality,
        allowSoftwareDecode,
        maxCacheGB,
        ffmpegFolder,
        showInDock,
        selectedTVID
    };

    static constexpr std::int64_t defaultPort = 8790;
    // The cache limit that the settings screen offers, in GiB.
    static constexpr std::int64_t minCacheGB = 2;
    static constexpr std::int64_t maxCacheGBLimit = 500;

    explicit SettingsStore(UserDefaults& defaults);

    std::int64_t port() const { return port_; }
    bool sharingEnabled() const { return sharingEnabled_; }
    TranscodeSettings::Quality quality() const { return quality_; }
    bool allowSoftwareDecode() const { return allowSoftwareDecode_; }
    std::int64_t maxCacheGB() const { return maxCacheGB_; }
    const std::string& ffmpegFolder() const { return ffmpegFolder_; }
    bool showInDock() const { return showInDock_; }
    const std::optional<std::string>& selectedTVID() const { return selectedTVID_; }
    const std::string& companionID() const { return companionID_; }
    UserDefaults& defaults() const { return defaults_; }

    void setPort(std::int64_t value);
    void setSharingEnabled(bool value);
    void setQuality(TranscodeSettings::Quality value);
    void setAllowSoftwareDecode(bool value);
    void setMaxCacheGB(std::int64_t value);
    void setFfmpegFolder(std::string value);
    void setShowInDock(bool value);
    void setSelectedTVID(std::optional<std::string> value);

    // The cache limit is clamped to the range the settings screen offers, so
    // a hand-edited value can never shift into a negative or wrapped limit.
    TranscodeSettings transcodeSettings() const;

    using Change = Setting;
    // Told of every real change, with the setting that changed.
    ObservationToken observe(std::function<void(Change)> callback) { return observers_.observe(std::move(callback)); }

private:
    template <typename T>
    void update(T& field, T value, Setting setting);

    UserDefaults& defaults_;
    std::int64_t port_ = defaultPort;
    bool sharingEnabled_ = true;
    TranscodeSettings::Quality quality_ = TranscodeSettings::Quality::balanced;
    bool allowSoftwareDecode_ = true;
    std::int64_t maxCacheGB_ = 20;
    std::string ffmpegFolder_;
    bool showInDock_ = true;
    std::optional<std::string> selectedTVID_;
    std::string companionID_;
    Observers<Setting> observers_;
};

std::string_view settingKey(SettingsStore::Setting setting);

}  // namespace velmora
