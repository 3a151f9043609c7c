/*
 * Finds the bit depth of a pixel format from its name alone. The name is lowercased and loses its
 * byte-order ending, then is tried against a table of irregular names, the floating-point endings
 * and finally the families that spell depth as a suffix. Integer formats never report less than 8,
 * and a name that matches nothing gives no depth.
 */
#include "media/pixel_format_depth.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <unordered_map>

#include "base/ascii_case.h"

namespace velmora {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digit test comes first because from_chars would accept a leading minus sign; a number too
// large for int gives nothing.
std::optional<int> wholeNumber(std::string_view digits) {
    if (digits.empty() || !std::ranges::all_of(digits, isDigit)) return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// "yuv420p10le" → "yuv420p10": the byte order says nothing about depth.
std::string_view withoutByteOrder(std::string_view name) {
    // The digit before the ending shows that it is a byte order and not part of a word; the size
    // test keeps that index in range.
    if (name.size() > 2 && (name.ends_with("le") || name.ends_with("be")) && isDigit(name[name.size() - 3]))
        name.remove_suffix(2);
    return name;
}

// Families written as the 8-bit name followed by the depth of the wider variants.
constexpr std::array<std::string_view, 22> depthSuffixFamilies{
    "yuv420p",  "yuv422p",  "yuv444p",    "yuv440p",    "yuv411p",    "yuv410p",    "yuvj420p", "yuvj422p",
    "yuvj444p", "yuvj440p", "yuvj411p",   "yuva420p",   "yuva422p",   "yuva444p",   "gbrp",     "gbrap",
    "gray",     "ya",       "bayer_bggr", "bayer_rggb", "bayer_gbrg", "bayer_grbg",
};

// Names whose depth is not spelled as a suffix.
const std::unordered_map<std::string_view, int>& irregularDepths() {
    // Keys carry no byte order, so "p010le" is found as "p010". Packed formats with fewer bits,
    // such as rgb565, are entered as 8.
    static const std::unordered_map<std::string_view, int> depths{
        {"nv12", 8},      {"nv21", 8},      {"nv16", 8},      {"nv24", 8},    {"nv42", 8},     {"nv20", 10},
        {"p010", 10},     {"p012", 12},     {"p016", 16},     {"p210", 10},   {"p212", 12},    {"p216", 16},
        {"p410", 10},     {"p412", 12},     {"p416", 16},     {"y210", 10},   {"y212", 12},    {"y216", 16},
        {"xv30", 10},     {"xv36", 12},     {"xv48", 16},     {"v30x", 10},   {"x2rgb10", 10}, {"x2bgr10", 10},
        {"xyz12", 12},    {"rgb48", 16},    {"bgr48", 16},    {"rgba64", 16}, {"bgra64", 16},  {"ayuv64", 16},
        {"ayuv", 8},      {"uyva", 8},      {"vuya", 8},      {"vuyx", 8},    {"vyu444", 8},   {"uyvy422", 8},
        {"yuyv422", 8},   {"yvyu422", 8},   {"uyyvyy411", 8}, {"rgb24", 8},   {"bgr24", 8},    {"rgba", 8},
        {"bgra", 8},      {"argb", 8},      {"abgr", 8},      {"0rgb", 8},    {"rgb0", 8},     {"0bgr", 8},
        {"bgr0", 8},      {"pal8", 8},      {"rgb8", 8},      {"bgr8", 8},    {"rgb4", 8},     {"bgr4", 8},
        {"rgb4_byte", 8}, {"bgr4_byte", 8}, {"monow", 8},     {"monob", 8},   {"rgb565", 8},   {"bgr565", 8},
        {"rgb555", 8},    {"bgr555", 8},    {"rgb444", 8},    {"bgr444", 8},
    };
    return depths;
}

}  // namespace

std::optional<int> pixelFormatDepth(std::string_view rawName) {
    const std::string lowered = asciiLowercased(rawName);
    // A view into `lowered`, which must therefore stay alive until the function returns.
    const std::string_view name = withoutByteOrder(lowered);

    if (auto found = irregularDepths().find(name); found != irregularDepths().end()) return found->second;
    // Floating-point formats: gbrpf32, grayf32, rgbaf16, ...
    if (name.ends_with("f32")) return 32;
    // Has to precede the family loop, where "grayf16" would match "gray" and leave "f16", which is
    // not a number.
    if (name.ends_with("f16")) return 16;
    for (std::string_view family : depthSuffixFamilies) {
        if (!name.starts_with(family)) continue;
        const std::string_view rest = name.substr(family.size());
        // A bare family name means 8 bits, except for "ya" and the bayer families, which need a
        // written depth: "ya8" gives 8, "ya" nothing.
        if (rest.empty() && !family.starts_with("bayer_") && family != "ya") return 8;
        // "yuv420p10" leaves "10" and gives 10. A rest that is not a number moves on to the next
        // family.
        if (auto depth = wholeNumber(rest)) return std::max(*depth, 8);
    }
    return std::nullopt;
}

}  // namespace velmora
