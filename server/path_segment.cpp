/*
 * Makes names fit for a URL path and text fit for HTML. The two escapes do not replace each other:
 * encodePathSegment leaves "&" as it is, which escapeHTML turns into an entity.
 */
#include "server/path_segment.h"

#include <boost/url/encode.hpp>
#include <boost/url/grammar/alnum_chars.hpp>
#include <boost/url/grammar/lut_chars.hpp>

namespace velmora {
namespace {

// "/" and "%" are left out, so a name stays one segment: "a b/c" becomes "a%20b%2Fc".
constexpr boost::urls::grammar::lut_chars segmentCharacters =
    boost::urls::grammar::alnum_chars + boost::urls::grammar::lut_chars("!$&'()*+,-.:=@_~");

}  // namespace

std::string encodePathSegment(std::string_view segment) { return boost::urls::encode(segment, segmentCharacters); }

std::string escapeHTML(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // Each input character is looked at once, so the "&" of an entity just written is not escaped
    // again.
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace velmora
