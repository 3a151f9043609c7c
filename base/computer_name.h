#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The machine's name as the user sees it: the pretty host name of
// machine-info when set, else the host name; nothing when neither is known.
std::optional<std::string> computerName();

// computerName() as this thread last read it, at most two seconds ago: every
// request may name the computer, and reading the file each time was a good
// part of what a small request cost.
std::optional<std::string> recentComputerName();

// The host name as the local network resolves it, e.g. "studio" for "studio.local".
std::optional<std::string> localHostName();

// PRETTY_HOSTNAME of a machine-info file's text, unquoted.
std::optional<std::string> prettyHostName(std::string_view machineInfo);

}  // namespace velmora
