#pragma once

#include <boost/url/url.hpp>

#include <optional>
#include <string_view>

namespace velmora {

// The web address for a link typed or pasted by the user, or none: trimmed,
// "https://" put in front when it starts with no scheme, then only http and
// https addresses with a host are accepted. The scheme keeps the user's case.
std::optional<boost::urls::url> normalizedLinkURL(std::string_view text);

}  // namespace velmora
