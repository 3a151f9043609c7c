#pragma once

// What the play screen reads of the send controller and asks of it; main executor only.

#include <functional>
#include <optional>
#include <vector>

#include "base/observation.h"
#include "model/send_controller.h"

namespace velmora::ui {

class SenderPort {
public:
    using Change = SendController::Change;
    using Phase = SendController::Phase;
    using Current = SendController::Current;
    using Recent = SendController::Recent;

    virtual ~SenderPort() = default;
    virtual ObservationToken observe(std::function<void(Change)> callback) = 0;

    virtual Phase phase() const = 0;
    virtual std::optional<Current> current() const = 0;
    virtual std::optional<TVStatus> status() const = 0;
    virtual std::vector<Recent> recents() const = 0;

    virtual void dismissFailure() = 0;
    virtual void skipBy(double seconds) = 0;
    virtual void seekTo(double seconds) = 0;
    virtual void togglePause() = 0;
    virtual void stopPlayback() = 0;
};

}  // namespace velmora::ui
