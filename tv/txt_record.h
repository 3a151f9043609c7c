#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velmora {

// DNS-SD TXT bytes: each "key=value" (keys in ascending order) as a length
// byte and at most 255 bytes. An empty map gives no bytes.
std::vector<std::uint8_t> makeTXTRecord(const std::map<std::string, std::string>& entries);

}  // namespace velmora
