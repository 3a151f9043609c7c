#pragma once

// The Apple TVs found on the network and added by address; main executor only.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/observation.h"
#include "model/tv_access.h"
#include "model/screen_values.h"

namespace velmora::ui {

class TVBrowserPort {
public:
    using Change = TVBrowser::Property;
    using Problem = TVBrowser::Problem;

    virtual ~TVBrowserPort() = default;
    virtual ObservationToken observe(std::function<void(Change)> callback) = 0;

    virtual std::vector<AppleTV> discovered() const = 0;
    virtual std::vector<AppleTV> manual() const = 0;
    virtual bool isBrowsing() const = 0;
    // Only when both searches failed.
    virtual std::optional<Problem> discoveryProblem() const = 0;
    // Each search's failure, by kind; empty while both run.
    virtual std::map<TVBrowser::Kind, Problem> problems() const { return {}; }
    // `discovered` then `manual`, each id once.
    virtual std::vector<AppleTV> allTVs() const = 0;

    virtual void startBrowsing() = 0;
    virtual void stopBrowsing() = 0;
    virtual void addManualTV(const std::string& name, const std::string& host, std::int64_t port) = 0;
    virtual void removeManualTV(const AppleTV& tv) = 0;
    // Deletes the TV's web-remote PIN, then stores `pin` when it is present and not empty.
    virtual void saveWebPIN(const std::optional<std::string>& pin, const AppleTV& tv) = 0;
};

}  // namespace velmora::ui
