#pragma once

#include <boost/url/url_view.hpp>

#include <string>

namespace velmora {

// A link as log lines may show it: any "user:password@" is left out.
std::string linkForLog(boost::urls::url_view link);

}  // namespace velmora
