#pragma once

// What the "Play a Link" window says and allows.
//
//   linkStatus("example.org/a.m3u8", {den}, std::nullopt)  // "Plays on Den", "appletv"
//   linkStatus("two words", {den}, std::nullopt)           // orange warning, no TV named
//   canPlayLink("example.org/a.m3u8", {})                  // false: no Apple TV known

#include <optional>
#include <string>
#include <vector>

#include "model/screen_values.h"

namespace velmora::ui {

struct LinkStatus {
    bool invalid = false;  // shown in orange
    std::string symbol;
    std::string text;
    bool operator==(const LinkStatus&) const = default;
};

// "Plays on " and the TV a send would go to, else "No Apple TV found yet".
std::string linkTargetLine(const std::optional<AppleTV>& selected, const std::vector<AppleTV>& tvs);

LinkStatus linkStatus(const std::string& text, const std::optional<AppleTV>& selected,
                      const std::vector<AppleTV>& tvs);

// A web address, and a TV to send it to.
bool canPlayLink(const std::string& text, const std::vector<AppleTV>& tvs);

// The field's text when the window shows: the clipboard's web address, as
// copied but trimmed, when the field is empty; else none (the field keeps its text).
std::optional<std::string> linkPrefill(const std::string& fieldText, const std::string& clipboardText);

}  // namespace velmora::ui
