#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace velmora {

// The XDG base folders (data, cache, config) with their documented
// fallbacks under HOME. Relative values are ignored, as the XDG rules say.
std::filesystem::path xdgDataHome();
std::filesystem::path xdgCacheHome();
std::filesystem::path xdgConfigHome();

// "$XDG_DATA_HOME/Velmora Companion": the state files. Made once per process (mode 0700).
const std::filesystem::path& supportDirectory();
// "$XDG_CACHE_HOME/Velmora Companion/HLS": one folder per transcode.
const std::filesystem::path& hlsCacheDirectory();
// "$XDG_CONFIG_HOME/Velmora Companion": the user defaults.
const std::filesystem::path& configDirectory();

// Why a file cannot be made in `folder` (the system's reason), or nothing when one can.
std::optional<std::string> folderWriteProblem(const std::filesystem::path& folder);

// Bytes on disk of the regular files below `folder` (links and unreadable entries add nothing).
std::int64_t directorySize(const std::filesystem::path& folder);

}  // namespace velmora
