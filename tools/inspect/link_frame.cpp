/*
 * Turns link frames into bytes and back, with standard input as the source in both directions.
 * Encoding reads one JSON object and prints hex. Decoding gives raw bytes to a single deframer in
 * fixed pieces, so a frame may be spread over several calls, and tags each printed frame with the
 * call that returned it.
 */
#include "tv/link_frame.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <span>
#include <stdexcept>

#include "base/base64.h"
#include "tools/inspect/command.h"
#include "tools/inspect/link_frame_json.h"
#include "tv/link_identity.h"

namespace velmora::inspect {
namespace {

// encode: standard input {"header", "body"} → the frame's bytes as a JSON string of hex.
int encode() {
    try {
        // With exceptions off, text that isn't JSON gives a discarded value instead of a
        // parse_error, which the handler below would not take.
        const auto input = nlohmann::json::parse(readAll(std::cin), nullptr, false);
        const LinkBytes bytes = linkFrameFromJSON(input).encoded();
        std::cout << nlohmann::json(lowercaseHex(bytes)).dump() << '\n';
        return 0;
    } catch (const LinkFrameError& error) {
        std::cout << nlohmann::json{{"error", error.which()}}.dump() << '\n';
        return 1;
    }
}

// decode: standard input fed to one deframer in pieces of `chunk` bytes.
int decode(std::size_t chunk) {
    const std::string input = readAll(std::cin);
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    LinkDeframer deframer;
    int call = 0;
    // With a chunk of 4 and 10 bytes, calls 1, 2 and 3 feed 4, 4 and 2 bytes; min keeps the last
    // piece inside the input. Empty input makes no call and prints the buffered line alone.
    for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
        ++call;
        try {
            for (const auto& frame : deframer.feed(bytes.subspan(offset, std::min(chunk, bytes.size() - offset)))) {
                auto line = linkFrameToJSON(frame);
                line["call"] = call;
                std::cout << line.dump() << '\n';
            }
        } catch (const LinkFrameError& error) {
            std::cout << nlohmann::json{{"call", call}, {"error", error.which()}}.dump() << '\n';
            return 1;
        }
    }
    std::cout << nlohmann::json{{"buffered", deframer.buffered()}}.dump() << '\n';
    return 0;
}

int runLinkFrame(const std::vector<std::string>& args) {
    if (args.size() == 1 && args[0] == "encode") return encode();
    if (!args.empty() && args[0] == "decode") {
        if (args.size() == 1) return decode(65536);
        if (args.size() == 3 && args[1] == "--chunk") {
            const unsigned long chunk = std::stoul(args[2]);
            // A chunk of 0 would never move decode's offset, so it falls through to the usage
            // error.
            if (chunk > 0) return decode(chunk);
        }
    }
    throw std::invalid_argument("usage: link-frame encode | decode [--chunk N]");
}

const Registration linkFrameCommand{"link-frame", "encode | decode [--chunk N]  (frame on standard input)",
                                    runLinkFrame};

}  // namespace
}  // namespace velmora::inspect
