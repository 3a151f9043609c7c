/*
 * Converts link frames to and from JSON, with the body as base64 text, and reads a stream to its
 * end for the commands that take such input.
 */
#include "tools/inspect/link_frame_json.h"

#include <istream>
#include <iterator>

#include "base/base64.h"
#include "base/json_fields.h"

namespace velmora::inspect {

LinkFrame linkFrameFromJSON(const nlohmann::json& json) {
    try {
        LinkFrame frame;
        json_fields::required(json, "header", frame.header);
        std::optional<std::string> body;
        // Without a body the frame keeps its default one. Bad base64 is raised as JSONReadError so
        // that the handler below reports it as malformed, like a bad header.
        json_fields::optional(json, "body", body);
        if (body) {
            auto bytes = base64Decode(*body);
            if (!bytes) throw JSONReadError("body is not base64");
            frame.body = std::move(*bytes);
        }
        return frame;
    } catch (const JSONReadError&) {
        throw LinkFrameError(LinkFrameError::Case::malformed);
    }
}

nlohmann::json linkFrameToJSON(const LinkFrame& frame) {
    return nlohmann::json{{"header", frame.header}, {"body", base64Encode(frame.body)}};
}

std::string readAll(std::istream& input) {
    return std::string(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
}

}  // namespace velmora::inspect
