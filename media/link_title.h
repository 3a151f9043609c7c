#pragma once

#include <boost/url/url_view.hpp>

#include <string>

namespace velmora {

// The display title of a media address, never empty: the file name without
// its extension, else its folder's name when the file name says nothing
// ("index", "master", ...), else the host, else "Stream".
std::string streamTitle(boost::urls::url_view url);

}  // namespace velmora
