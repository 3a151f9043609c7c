#pragma once

// What the tray panel shows: the status line under the program's name, the
// now-playing block's progress (its title and transport are the play screen's),
// the Apple TV picker or the label that stands in for it, the
// update row and the transcodes line.
//
//   menuStatusLine({.port = 8790, .sharingEnabled = true, .shareCount = 1})  // "Sharing 1 folder"
//   transcodesLine(3)                                                        // "3 transcodes running"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/screen_values.h"
#include "model/send_controller.h"

namespace velmora::ui {

struct PanelServerState {
    std::optional<std::uint16_t> port{};
    std::optional<std::string> error{};
    bool sharingEnabled = true;
    std::int64_t shareCount = 0;
};
std::string menuStatusLine(const PanelServerState& state);

// None while no transcode runs.
std::optional<std::string> transcodesLine(std::int64_t activeCount);

struct UpdateRow {
    enum class Action { restart, install };
    std::string text;       // "Version 1.4 is ready"
    std::string button;     // "Restart" or "Install…"
    Action action = Action::restart;
    bool operator==(const UpdateRow&) const = default;
};
// A ready version wins over a waiting one; none when neither is known.
std::optional<UpdateRow> updateRow(const std::optional<std::string>& ready, const std::optional<std::string>& waiting);

struct PickerItem {
    std::string title;
    std::string value;  // the TV's id; empty for "Choose…"
    bool operator==(const PickerItem&) const = default;
};
// "Choose…" first only while no TV counts as chosen.
std::vector<PickerItem> pickerItems(const std::optional<AppleTV>& selected, const std::vector<AppleTV>& tvs);
// The TV that picking `value` chooses; none for "Choose…" or a TV gone since.
std::optional<AppleTV> pickedTV(const std::string& value, const std::vector<AppleTV>& tvs);

struct NoTVLabel {
    std::string text;
    std::string symbol;
    bool operator==(const NoTVLabel&) const = default;
};
NoTVLabel noTVLabel(const std::optional<TVBrowser::Problem>& problem);

// 0 to 1, only with a position and a duration above 0.
std::optional<double> panelProgress(const std::optional<TVStatus>& status);

}  // namespace velmora::ui
