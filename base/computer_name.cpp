/*
 * Finds a name for this machine, preferring the pretty name in /etc/machine-info over the system's
 * host name. The per-thread cache wraps that lookup, while the local network name comes from the
 * host name alone.
 */
#include "base/computer_name.h"

#include <unistd.h>

#include <chrono>
#include <sstream>

#include "base/atomic_file.h"

namespace velmora {
namespace {

// Strips one matching pair of quotes and the backslashes inside it: "a\"b" in double quotes
// becomes a"b. A backslash right before the closing quote is kept, and unquoted text comes back
// unchanged.
std::string unquoted(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        std::string inner;
        for (size_t i = 1; i + 1 < value.size(); ++i) {
            if (value[i] == '\\' && i + 2 < value.size()) ++i;
            inner += value[i];
        }
        return inner;
    }
    return value;
}

std::optional<std::string> systemHostName() {
    char buffer[256] = {};
    // The last byte stays zero, so even a truncated name is terminated.
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return std::nullopt;
    std::string name(buffer);
    if (name == "localhost" || name == "(none)") return std::nullopt;
    return name;
}

}  // namespace

std::optional<std::string> prettyHostName(std::string_view machineInfo) {
    std::istringstream lines{std::string(machineInfo)};
    for (std::string line; std::getline(lines, line);) {
        const std::string_view prefix = "PRETTY_HOSTNAME=";
        if (line.rfind(prefix, 0) != 0) continue;
        std::string value = unquoted(line.substr(prefix.size()));
        // An empty value counts as unset, and the search goes on with later lines.
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

std::optional<std::string> computerName() {
    if (auto info = readFile("/etc/machine-info")) {
        if (auto pretty = prettyHostName(*info)) return pretty;
    }
    return systemHostName();
}

std::optional<std::string> recentComputerName() {
    using Clock = std::chrono::steady_clock;
    // Per thread, so that no request waits for another's lock.
    thread_local std::optional<Clock::time_point> readAt;
    thread_local std::optional<std::string> name;
    const auto now = Clock::now();
    // `readAt` records the lookup itself, so finding no name is also remembered for two seconds.
    if (!readAt || now - *readAt >= std::chrono::seconds(2)) {
        name = computerName();
        readAt = now;
    }
    return name;
}

std::optional<std::string> localHostName() {
    auto name = systemHostName();
    if (!name) return std::nullopt;
    // A fully qualified host name announces only its first label on the local network.
    return name->substr(0, name->find('.'));
}

}  // namespace velmora
