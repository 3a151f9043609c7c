/*
 * Finds a display title by trying ever less specific names: the file name, its folder, then the
 * host. saysSomething turns down empty, root and generic names, which moves the choice on. Names
 * are cut while still percent-encoded and decoded afterwards.
 */
#include "media/link_title.h"

#include <boost/url/decode_view.hpp>

#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/ascii_case.h"
#include "base/utf8_text.h"

namespace velmora {
namespace {

// Must be lower case, as saysSomething lowers the name before looking it up. Only whole names
// match: "Index" is generic, "index2" is not.
const std::unordered_set<std::string>& genericStreamNames() {
    static const std::unordered_set<std::string> names{"manifest", "index",  "master",    "playlist", "stream",
                                                       "dash",     "hls",    "video",     "main",     "live",
                                                       "media",    "output", "prog_index"};
    return names;
}

// Percent-decoded, or as written when the bytes are no UTF-8 text.
std::string decoded(std::string_view encoded) {
    const auto view = boost::urls::make_pct_string_view(encoded);
    if (!view) return std::string(encoded);
    const boost::urls::decode_view bytes = **view;
    std::string text(bytes.begin(), bytes.end());
    return isValidUTF8(text) ? text : std::string(encoded);
}

// "Show.S01.mkv" becomes "Show.S01", while ".hidden" and "clip." stay whole.
std::string withoutExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string(name);
    return std::string(name.substr(0, dot));
}

bool saysSomething(const std::string& name) {
    if (name.empty() || name == "/") return false;
    return !genericStreamNames().contains(asciiLowercased(name));
}

}  // namespace

std::string streamTitle(boost::urls::url_view url) {
    // Path components as a file system names them: empty ones (doubled or
    // trailing slashes) are not components, and the root's name is "/".
    std::vector<std::string_view> components;
    for (auto segment : url.encoded_segments()) {
        if (!segment.empty()) components.emplace_back(segment.data(), segment.size());
    }
    const std::string root = url.is_path_absolute() ? "/" : "";
    const std::string last = components.empty() ? root : std::string(components.back());
    // With a single component the parent is the root, which says nothing, so the host comes next.
    const std::string parent = components.size() >= 2 ? std::string(components[components.size() - 2]) : root;

    const std::string name = last == "/" ? last : decoded(withoutExtension(last));
    if (saysSomething(name)) return name;
    // A folder keeps its dots, since "Vol.2" has no extension to lose. "/Big%20Movie/master.m3u8"
    // is titled "Big Movie", but "/live/index.m3u8" falls through to the host.
    const std::string parentName = parent == "/" ? parent : decoded(parent);
    if (saysSomething(parentName)) return parentName;
    if (url.has_authority() && !url.host_address().empty()) return url.host_address();
    return name.empty() ? "Stream" : name;
}

}  // namespace velmora
