#pragma once

// The "Connected Now" list of the Shared Folders screen: one row per device that
// fetched something in the last two minutes.
//
//   deviceRow({.address = "192.168.1.30", .userAgent = "AppleTV11,1", .lastPath = "/Films/La%20Haine.mkv"})
//   // "Apple TV", "appletv.fill", "/Films/La Haine.mkv"

#include <string>

#include "model/screen_values.h"

namespace velmora::ui {

struct DeviceRow {
    std::string label{};   // "Apple TV", "Mac", "iPhone or iPad" or "Device"
    std::string symbol{};  // "appletv.fill" for an Apple TV, else "desktopcomputer"
    std::string address{};
    std::string path{};  // the last path decoded; shown cut at its head
    bool operator==(const DeviceRow&) const = default;
};

DeviceRow deviceRow(const ClientTracker::Client& client);

// The path with its percent escapes decoded; as requested when an escape is broken or
// decodes to a NUL or to text that is not UTF-8.
std::string decodedRequestPath(const std::string& path);

}  // namespace velmora::ui
