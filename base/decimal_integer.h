#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

// A whole text read as a decimal integer: an optional "+" or "-", then at
// least one digit, nothing else, no overflow.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

}  // namespace velmora
