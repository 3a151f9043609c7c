#include "base/split_text.h"

namespace velmora {

std::vector<std::string> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string> parts;
    while (true) {
        auto mark = text.find(separator);
        auto part = text.substr(0, mark);
        if (!part.empty()) parts.emplace_back(part);
        if (mark == std::string_view::npos) break;
        text.remove_prefix(mark + 1);
    }
    return parts;
}

}  // namespace velmora
