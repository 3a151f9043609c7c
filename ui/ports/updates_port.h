#pragma once

// The updater as the settings and the menu reach it. Without an update feed
// (`available` false) the screens hide their update rows. Main executor only.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/observation.h"

namespace velmora::ui {

class UpdatesPort {
public:
    enum class Change { checksAutomatically, installsAutomatically, canCheck, lastCheck, ready, waiting };

    virtual ~UpdatesPort() = default;
    virtual ObservationToken observe(std::function<void(Change)> callback) = 0;

    virtual bool available() const = 0;
    virtual bool checksAutomatically() const = 0;
    virtual bool installsAutomatically() const = 0;
    virtual bool canCheck() const = 0;
    virtual std::optional<std::chrono::system_clock::time_point> lastCheck() const = 0;
    // The version installed on quit, and the one being shown to the user.
    virtual std::optional<std::string> ready() const = 0;
    virtual std::optional<std::string> waiting() const = 0;

    virtual void setChecksAutomatically(bool value) = 0;
    virtual void setInstallsAutomatically(bool value) = 0;
    virtual void checkForUpdates() = 0;
    virtual void installUpdateNow() = 0;
};

}  // namespace velmora::ui
