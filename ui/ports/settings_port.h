/*
 * Gives the settings screens typed access to the stored settings without tying them to
 * SettingsStore itself. Each getter returns a plain value, and observe() tells a screen when to
 * read again.
 */
#pragma once

// The user's settings as the screens bind them; each set is stored at once. Main executor only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/observation.h"
#include "model/settings_store.h"

namespace velmora::ui {

class SettingsPort {
public:
    using Change = SettingsStore::Change;
    using Quality = TranscodeSettings::Quality;

    virtual ~SettingsPort() = default;
    virtual ObservationToken observe(std::function<void(Change)> callback) = 0;

    // A signed 64-bit value, wider than a TCP port: the type itself does not keep it within 1 to
    // 65535.
    virtual std::int64_t port() const = 0;
    virtual bool sharingEnabled() const = 0;
    virtual Quality quality() const = 0;
    virtual bool allowSoftwareDecode() const = 0;
    virtual std::int64_t maxCacheGB() const = 0;
    virtual std::string ffmpegFolder() const = 0;
    // Has no setter below, so users of this port can only read it.
    virtual bool showInDock() const = 0;

    virtual void setPort(std::int64_t value) = 0;
    virtual void setSharingEnabled(bool value) = 0;
    virtual void setQuality(Quality value) = 0;
    virtual void setAllowSoftwareDecode(bool value) = 0;
    virtual void setMaxCacheGB(std::int64_t value) = 0;
    virtual void setFfmpegFolder(const std::string& value) = 0;
};

}  // namespace velmora::ui
