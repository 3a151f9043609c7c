#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace velmora {

// Reading a state file the program wrote, without ever losing it.
//
// `readStoredFile` hands the file's bytes to `parse`. A missing file is no
// error: `parse` is not called and the answer is false. When the file cannot
// be read or `parse` throws (the text does not parse, or has the wrong
// shape), the file is renamed to an unreadable copy beside it, `log` says so
// with both names and the reason, and the answer is false: the caller starts
// empty, and its next write makes a fresh NAME. When even the rename fails,
// the log says why and the file stays where it is.
//
// Unreadable copies are named NAME.unreadable-YYYYMMDD-HHMMSS (UTC), with
// "-2", "-3"... for a second copy within one second; a copy never replaces
// another, and the five newest copies of each name are kept. The same names
// serve stores that keep values under keys (user defaults, secret items).

using WallClock = std::function<std::chrono::system_clock::time_point()>;

inline constexpr std::size_t keptUnreadableCopies = 5;

bool readStoredFile(const std::filesystem::path& file, const std::function<void(const std::string&)>& parse,
                    const Logger& log = serverLog(), const WallClock& clock = {});

// An exception's text without the JSON library's error-number prefix.
std::string jsonErrorReason(const std::exception& error);

// The JSON value of a stored text; throws std::runtime_error with the parser's reason.
nlohmann::json parseStoredJSON(const std::string& text);

// For a file whose good entries were loaded and bad ones skipped: a copy of
// `bytes` goes to a new unreadable copy and the log names both files and the
// reason. NAME itself stays until the next write replaces it with the good entries.
void keepCopyOfStoredFile(const std::filesystem::path& file, std::string_view bytes, std::string_view reason,
                          const Logger& log = serverLog(), const WallClock& clock = {});

// "NAME.unreadable-YYYYMMDD-HHMMSS" for `now` in UTC; an `attempt` of 2 or
// more appends "-2", "-3"... for a further copy within the same second.
std::string unreadableCopyName(std::string_view name, std::chrono::system_clock::time_point now, int attempt = 1);

// The first copy name of `name` at `now` that `taken` (a store's keys) does not hold.
std::string freeUnreadableCopyName(std::string_view name, const std::vector<std::string>& taken,
                                   std::chrono::system_clock::time_point now);

// The unreadable copies of `name` among `names` (a folder's file names, a
// store's keys), oldest first. Other names, the older undated
// "NAME.unreadable" among them, are not copies and are never removed.
std::vector<std::string> unreadableCopyNames(std::string_view name, const std::vector<std::string>& names);

// Of the copies of `name` among `names`, those beyond the five newest.
std::vector<std::string> surplusUnreadableCopies(std::string_view name, const std::vector<std::string>& names);

// The unreadable copies beside `file`, oldest first.
std::vector<std::filesystem::path> unreadableCopies(const std::filesystem::path& file);

// Renames `file` to a new unreadable copy beside it and removes the copies
// beyond the five newest. Answers the copy's path; throws std::system_error
// when the rename fails (the file then stays as it was).
std::filesystem::path moveToUnreadableCopy(const std::filesystem::path& file,
                                           std::chrono::system_clock::time_point now);

// Writes `bytes` (mode 0600) as a new unreadable copy of `file` and removes
// the copies beyond the five newest. Throws std::system_error when it cannot.
std::filesystem::path writeUnreadableCopy(const std::filesystem::path& file, std::string_view bytes,
                                          std::chrono::system_clock::time_point now);

}  // namespace velmora
