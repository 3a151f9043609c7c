#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace velmora {

// The entries of DNS-SD TXT bytes: each a length byte and that many bytes, read
// as UTF-8 (invalid sequences replaced). The key is the text before the first
// "=", lowercased; an entry without "=" is a key with the empty value; empty
// entries are skipped, a later key wins, and an entry that runs past the end
// ends the reading.
std::map<std::string, std::string> parseTXTRecord(std::span<const std::uint8_t> bytes);

}  // namespace velmora
