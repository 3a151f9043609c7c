/*
 * Cuts an address down to its last path component, drops the extension and decodes the rest, with
 * "Preview" as the title when no readable name comes out.
 */
#include "ui/present/preview.h"

#include <boost/url/parse.hpp>

#include "ui/present/devices.h"

namespace velmora::ui {

std::string previewTitle(const std::string& url) {
    const std::string fallback = "Preview";
    const auto parsed = boost::urls::parse_uri_reference(url);
    // An address that doesn't parse goes on as raw text: one ending in "/bad%zz.m3u8" is cut to
    // "bad%zz" and stops at the escape check below.
    std::string path = parsed ? std::string(parsed->encoded_path()) : url;
    if (const auto slash = path.rfind('/'); slash != std::string::npos) path.erase(0, slash + 1);
    // The extension goes before decoding, so an escaped "." stays part of the name.
    if (const auto dot = path.rfind('.'); dot != std::string::npos && dot > 0) path.erase(dot);
    const auto checked = boost::urls::make_pct_string_view(path);
    if (!checked) return fallback;
    const std::string decoded = decodedRequestPath(path);
    // A name that comes back unchanged with a "%" in it was not decoded, and the title would show
    // the raw escapes.
    if (decoded == path && path.find('%') != std::string::npos) return fallback;
    return decoded.empty() ? fallback : decoded;
}

}  // namespace velmora::ui
