#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf8_text.h"

namespace velmora {

// Names from the file system and from requests are UTF-8 bytes; these
// compare them as texts.

// The NFC form of `text`; invalid UTF-8 comes back unchanged.
std::string canonicalForm(std::string_view text);

// Same characters under Unicode canonical equivalence; case counts.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Collation key of the order file browsers show names in: case-insensitive,
// runs of digits by numeric value. Comparing keys bytewise gives that order.
std::string standardSortKey(std::string_view text);
// Appends the same key to `keys`, so the keys of a whole folder can share one
// buffer; returns its length.
std::size_t appendStandardSortKey(std::string& keys, std::string_view text);

// Compares names as people read lists of them (TVs, shares): in the user's
// language, case-insensitively, runs of digits by numeric value; negative,
// zero or positive. Under a C or POSIX locale (a service manager's usual one)
// ICU's root order is used, as its POSIX order puts every capital first.
int compareForDisplay(std::string_view a, std::string_view b);

// The ICU locale that `compareForDisplay` orders by when the default locale is
// `defaultLocale` (an ICU locale name): "" (the root) for C and POSIX locales.
std::string displayCollationLocale(std::string_view defaultLocale);

// The longest start of `text` that fits in `maxBytes` without splitting a character.
std::string prefixWithinBytes(std::string_view text, std::size_t maxBytes);

// The first `count` user-perceived characters of `text`.
std::string prefixCharacters(std::string_view text, std::size_t count);

}  // namespace velmora
