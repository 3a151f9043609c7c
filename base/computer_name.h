#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The machine's name as the user sees it: the pretty host name of
// machine-info when set, else the host name; nothing when neither is known.
std::optional<std::string> computerName();

// The host name as the local network resolves it, e.g. "studio" for "studio.local".
std::optional<std::string> localHostName();

// PRETTY_HOSTNAME of a machine-info file's text, unquoted.
std::optional<std::string> prettyHostName(std::string_view machineInfo);

// The longest start of `text` that fits in `maxBytes` without splitting a character.
std::string prefixWithinBytes(std::string_view text, size_t maxBytes);

// The first `count` user-perceived characters of `text`.
std::string prefixCharacters(std::string_view text, size_t count);

}  // namespace velmora
