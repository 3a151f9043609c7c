#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Writes through a temporary file in the same folder, fsync and rename, so a
// reader sees the old or the new content and never a torn file. Mode 0600.
// Throws std::system_error on failure.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents);

// Removes the temporary files that writes of `path` left behind when the
// process died before their rename. Only for a file one process writes.
void removeLeftoverTemporaries(const std::filesystem::path& path);

// The whole file, or nothing when it is missing or unreadable.
std::optional<std::string> readFile(const std::filesystem::path& path);

}  // namespace velmora
