#include "base/stable_id.h"

#include <cstdint>
#include <cstdio>

namespace velmora {

std::string stableID(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(hash));
    return digits;
}

}  // namespace velmora
