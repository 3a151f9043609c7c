#pragma once

#include <string_view>

namespace velmora {

// Trimming of what the user types into the location forms. White space is the
// Unicode space separators (Zs) and the tab; line breaks are LF, VT, FF, CR,
// NEL and the line and paragraph separators. Only the ends are trimmed.
std::string_view trimmedWhiteSpace(std::string_view text);
std::string_view trimmedWhiteSpaceAndLineBreaks(std::string_view text);

}  // namespace velmora
