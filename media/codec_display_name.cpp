/*
 * Turns a codec name into wording for people by looking it up in a fixed table, with the
 * upper-cased name as the fallback.
 */
#include "media/codec_display_name.h"

#include <string>
#include <unordered_map>

#include "base/ascii_case.h"

namespace velmora {

std::string codecDisplayName(std::string_view codecName) {
    // Keys must be lower-case, since the lookup lowers the name before searching. The empty key is
    // needed too: without it the fallback would return an empty string.
    static const std::unordered_map<std::string, std::string> names{
        {"mpeg4", "MPEG-4 Part 2 (DivX / Xvid)"},
        {"msmpeg4v1", "Microsoft MPEG-4 (DivX 3)"},
        {"msmpeg4v2", "Microsoft MPEG-4 (DivX 3)"},
        {"msmpeg4v3", "Microsoft MPEG-4 (DivX 3)"},
        {"msmpeg4", "Microsoft MPEG-4 (DivX 3)"},
        {"mpeg1video", "MPEG-1"},
        {"mpeg2video", "MPEG-2"},
        {"vc1", "VC-1"},
        {"wmv1", "Windows Media Video"},
        {"wmv2", "Windows Media Video"},
        {"wmv3", "Windows Media Video"},
        {"rv10", "RealVideo"},
        {"rv20", "RealVideo"},
        {"rv30", "RealVideo"},
        {"rv40", "RealVideo"},
        {"theora", "Theora"},
        {"vp6", "VP6 (Flash)"},
        {"vp6f", "VP6 (Flash)"},
        {"vp6a", "VP6 (Flash)"},
        {"vp8", "VP8"},
        {"vp9", "VP9"},
        {"av1", "AV1"},
        {"vvc", "VVC (H.266)"},
        {"prores", "ProRes"},
        {"h263", "H.263 / Sorenson"},
        {"flv1", "H.263 / Sorenson"},
        {"hevc", "HEVC"},
        {"h264", "H.264"},
        {"", "an unknown codec"},
    };
    auto found = names.find(asciiLowercased(codecName));
    // A name missing from the table, such as "cinepak", comes back as "CINEPAK".
    return found != names.end() ? found->second : asciiUppercased(codecName);
}

}  // namespace velmora
