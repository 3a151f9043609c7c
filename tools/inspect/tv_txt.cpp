/*
 * Turns a hexadecimal argument into bytes, parses them as a TXT record and prints the resulting
 * map as one line of JSON.
 */
#include <nlohmann/json.hpp>

#include <iostream>

#include "tools/inspect/command.h"
#include "tools/inspect/tv_input.h"
#include "tv/txt_map.h"

namespace velmora::inspect {
namespace {

std::optional<std::vector<std::uint8_t>> hexBytes(const std::string& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        std::size_t used = 0;
        unsigned long value = 0;
        try {
            value = std::stoul(text.substr(i, 2), &used, 16);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // stoul stops at the first character that is no digit without failing: "4g" gives 4 with
        // `used` at 1, and only this count rejects the pair.
        if (used != 2) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

// tv-txt HEX: the TXT map of DNS-SD TXT bytes written in hexadecimal.
int runTVTxt(const std::vector<std::string>& args) {
    if (args.size() > 1) throw std::invalid_argument("usage: tv-txt HEX");
    // No argument counts as empty text, which decodes to zero bytes rather than to an error.
    const auto bytes = hexBytes(args.empty() ? std::string() : args[0]);
    if (!bytes) return printError("not hexadecimal bytes");
    std::cout << nlohmann::json(parseTXTRecord(*bytes)).dump() << '\n';
    return 0;
}

const Registration tvTxtCommand{"tv-txt", "HEX", runTVTxt};

}  // namespace
}  // namespace velmora::inspect
