#include "server/http_answers.h"

#include <boost/algorithm/string/case_conv.hpp>

#include "server/decimal_integer.h"

namespace velmora {

namespace {

bool isLocalIPv4(std::string_view text) {
    std::vector<std::int64_t> numbers;
    while (true) {
        auto dot = text.find('.');
        auto part = text.substr(0, dot);
        if (!part.empty()) {
            if (auto number = parseDecimalInteger(part)) numbers.push_back(*number);
        }
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    if (numbers.size() != 4) return false;
    auto a = numbers[0], b = numbers[1];
    return a == 10 || a == 127 || (a == 100 && b >= 64 && b <= 127) || (a == 169 && b == 254) ||
           (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

}  // namespace

bool isLocalAddress(const std::optional<std::string>& address) {
    if (!address) return false;
    std::string text = boost::algorithm::to_lower_copy(*address);
    if (text.starts_with("::ffff:")) text.erase(0, 7);
    if (auto zone = text.find('%'); zone != std::string::npos) text.erase(zone);
    if (text.find(':') != std::string::npos) {
        return text == "::1" || text.starts_with("fe8") || text.starts_with("fe9") || text.starts_with("fea") ||
               text.starts_with("feb") || text.starts_with("fc") || text.starts_with("fd");
    }
    return isLocalIPv4(text);
}

}  // namespace velmora
