#pragma once

#include <boost/url/url_view.hpp>

#include <string>

namespace velmora {

// A link as log lines may show it: any "user:password@" is left out.
std::string linkForLog(boost::urls::url_view link);

// The link as it may be shown: no user or password, every query value hidden.
std::string redactedLink(boost::urls::url_view link);

// `text` with the secrets of `link` (the link itself, its user and password,
// its query values) replaced, so a reason can be shown or logged.
std::string withoutLinkSecrets(std::string text, boost::urls::url_view link);

}  // namespace velmora
