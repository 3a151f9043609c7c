#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velmora {

// True when `text` is well-formed UTF-8 (no stray bytes, overlong forms or
// surrogates). Names on Linux are bytes and need not be text.
bool isValidUTF8(std::string_view text);

// `bytes` as UTF-8, every invalid sequence replaced by U+FFFD; NULs are kept.
std::string repairedUTF8(std::string_view bytes);

// Text before the first NUL (or all of it), invalid UTF-8 replaced by U+FFFD.
std::string decodeCString(std::span<const char> buffer);

}  // namespace velmora
