#pragma once

#include <string_view>

namespace velmora {

// True when `text` is well-formed UTF-8 (no stray bytes, overlong forms or
// surrogates). Names on Linux are bytes and need not be text.
bool isValidUTF8(std::string_view text);

}  // namespace velmora
