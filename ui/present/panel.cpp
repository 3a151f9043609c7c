/*
 * Works out the tray panel's texts, picker rows and progress from the values passed in, with no
 * state of its own. An empty optional tells the panel to leave that row or bar out. The picker is
 * a round trip: pickerItems writes each TV's id as its row's value, and pickedTV looks that value
 * up again in the list it is given.
 */
#include "ui/present/panel.h"

#include <algorithm>
#include <cmath>

#include "ui/present/platform_words.h"

namespace velmora::ui {

std::string menuStatusLine(const PanelServerState& state) {
    // An error shows only while there is no port; once there is one, state.error is not read.
    if (!state.port) return state.error.value_or("Starting\u2026");
    // Sharing turned on with 0 folders falls through to the ready line.
    if (state.sharingEnabled && state.shareCount >= 1)
        return "Sharing " + std::to_string(state.shareCount) + (state.shareCount == 1 ? " folder" : " folders");
    return "Ready to play on Apple TV";
}

std::optional<std::string> transcodesLine(std::int64_t activeCount) {
    if (activeCount < 1) return std::nullopt;
    return std::to_string(activeCount) + (activeCount == 1 ? " transcode" : " transcodes") + " running";
}

std::optional<UpdateRow> updateRow(const std::optional<std::string>& ready, const std::optional<std::string>& waiting) {
    if (ready) return UpdateRow{"Version " + *ready + " is ready", "Restart", UpdateRow::Action::restart};
    if (waiting) return UpdateRow{"Version " + *waiting + " is available", "Install\u2026", UpdateRow::Action::install};
    return std::nullopt;
}

std::vector<PickerItem> pickerItems(const std::optional<AppleTV>& selected, const std::vector<AppleTV>& tvs) {
    std::vector<PickerItem> items;
    if (!selected) items.push_back({"Choose\u2026", ""});
    for (const auto& tv : tvs) items.push_back({tv.name, tv.id()});
    return items;
}

std::optional<AppleTV> pickedTV(const std::string& value, const std::vector<AppleTV>& tvs) {
    // "Choose…" passes an empty value, which finds nothing as long as no TV has an empty id.
    const auto found = std::find_if(tvs.begin(), tvs.end(), [&](const AppleTV& tv) { return tv.id() == value; });
    if (found == tvs.end()) return std::nullopt;
    return *found;
}

NoTVLabel noTVLabel(const std::optional<TVBrowser::Problem>& problem) {
    if (!problem) return {"No Apple TV found yet", "appletv"};
    if (problem->type == TVBrowser::Problem::Type::localNetworkDenied)
        return {platformText("panelNetworkRefused"), "network.slash"};
    // Other problems keep the neutral words and change only the symbol.
    return {"No Apple TV found yet", "network.slash"};
}

std::optional<double> panelProgress(const std::optional<TVStatus>& status) {
    if (!status || !status->position || !status->duration) return std::nullopt;
    const double position = *status->position;
    const double duration = *status->duration;
    // NaN compares false: such a report shows no bar.
    if (!(duration > 0) || !std::isfinite(duration) || !std::isfinite(position)) return std::nullopt;
    // A position outside the video stays on the bar: 130 of 120 seconds gives 1, and -5 gives 0.
    return std::clamp(position / duration, 0.0, 1.0);
}

}  // namespace velmora::ui
