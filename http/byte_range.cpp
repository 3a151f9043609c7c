/*
 * Reads the header text in one pass without keeping state. Unit, list and dash checks come first
 * and fall back to the whole file; the numbers are then weighed against the size, so a returned
 * range always lies inside the file.
 */
#include "http/byte_range.h"

#include <algorithm>

#include "base/ascii_case.h"
#include "base/decimal_integer.h"

namespace velmora {

ByteRangeRequest parseRangeHeader(std::optional<std::string_view> value, std::int64_t size) {
    if (!value || !asciiStartsWithIgnoringCase(*value, "bytes=")) return ByteRangeRequest::whole();
    if (value->find(',') != std::string_view::npos) return ByteRangeRequest::whole();
    std::string_view spec = value->substr(6);
    while (!spec.empty() && (spec.front() == ' ' || spec.front() == '\t')) spec.remove_prefix(1);
    while (!spec.empty() && (spec.back() == ' ' || spec.back() == '\t')) spec.remove_suffix(1);

    auto dash = spec.find('-');
    if (dash == std::string_view::npos) return ByteRangeRequest::whole();
    std::string_view start = spec.substr(0, dash);
    std::string_view end = spec.substr(dash + 1);

    // With size 1000, "-200" gives 800 to 999 and "-5000" gives 0 to 999. An empty file is refused
    // first, since its last byte would be -1.
    if (start.empty()) {
        auto suffix = parseDecimalInteger(end);
        if (!suffix || *suffix <= 0 || size == 0) return ByteRangeRequest::unsatisfiable();
        return ByteRangeRequest::bytes(*suffix >= size ? 0 : size - *suffix, size - 1);
    }
    auto first = parseDecimalInteger(start);
    if (!first) return ByteRangeRequest::whole();
    if (*first >= size) return ByteRangeRequest::unsatisfiable();
    std::int64_t last = size - 1;
    // An end that doesn't parse leaves the file's last byte: with size 1000, "900-x" and
    // "900-5000" both give 900 to 999.
    if (auto asked = parseDecimalInteger(end)) last = std::min(*asked, size - 1);
    if (last >= *first) return ByteRangeRequest::bytes(*first, last);
    return ByteRangeRequest::unsatisfiable();
}

}  // namespace velmora
