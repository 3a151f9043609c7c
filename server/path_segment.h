#pragma once

#include <string>
#include <string_view>

namespace velmora {

// One share, folder or file name written for an address: letters, digits and
// !$&'()*+,-.:=@_~ stay, every other byte becomes %XX (upper-case hex).
std::string encodePathSegment(std::string_view segment);

// "&", "<", ">" and the double quote as entities; the apostrophe stays.
std::string escapeHTML(std::string_view text);

}  // namespace velmora
