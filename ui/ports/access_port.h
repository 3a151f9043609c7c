#pragma once

// A pairing or PIN prompt as a sheet shows it: the send controller's and the locations
// model's each have one. Main executor only.

#include <functional>
#include <optional>
#include <string>

#include "base/observation.h"
#include "model/tv_access.h"

namespace velmora::ui {

class AccessPort {
public:
    using Change = TVAccess::Change;

    virtual ~AccessPort() = default;
    virtual ObservationToken observe(std::function<void(Change)> callback) = 0;
    virtual std::optional<TVPrompt> prompt() const = 0;

    virtual void submitPrompt(const std::string& text) = 0;
    virtual void startPairing(const std::optional<std::string>& pin) = 0;
    virtual void cancelPrompt() = 0;
};

}  // namespace velmora::ui
