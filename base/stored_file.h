#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/log.h"

namespace velmora {

// Reading a state file the program wrote, without ever losing it.
//
// `readStoredFile` hands the file's bytes to `parse`. A missing file is no
// error: `parse` is not called and the answer is false. When the file cannot
// be read or `parse` throws (the text does not parse, or has the wrong
// shape), the file is renamed to NAME.unreadable (replacing an older one),
// `log` says so with both names and the reason, and the answer is false: the
// caller starts empty, and its next write makes a fresh NAME.
bool readStoredFile(const std::filesystem::path& file, const std::function<void(const std::string&)>& parse,
                    const Logger& log = serverLog());

// "NAME.unreadable" beside `file`.
std::filesystem::path unreadableFile(const std::filesystem::path& file);

// An exception's text without the JSON library's error-number prefix.
std::string jsonErrorReason(const std::exception& error);

// The JSON value of a stored text; throws std::runtime_error with the parser's reason.
nlohmann::json parseStoredJSON(const std::string& text);

// For a file whose good entries were loaded and bad ones skipped: a copy of
// `bytes` goes to NAME.unreadable and the log names both files and the reason.
// NAME itself stays until the next write replaces it with the good entries.
void keepCopyOfStoredFile(const std::filesystem::path& file, std::string_view bytes, std::string_view reason,
                          const Logger& log = serverLog());

}  // namespace velmora
