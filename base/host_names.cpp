/*
 * Lowercases the system's host name and derives up to four distinct spellings from it.
 */
#include "base/host_names.h"

#include <unistd.h>

#include <algorithm>

#include "base/ascii_case.h"

namespace velmora {

std::vector<std::string> thisComputerHostNames() {
    char buffer[256] = {};
    // The zeroed last byte is never offered, so a truncated name still ends in a null.
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return {};
    const std::string full = asciiLowercased(buffer);
    const std::string label = full.substr(0, full.find('.'));
    std::vector<std::string> names;
    // "den.local" gives den.local, den and den.local.local; the fourth repeats the first and is
    // dropped.
    for (const auto& name : {full, label, full + ".local", label + ".local"}) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

}  // namespace velmora
