#pragma once

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <string>

#include "tv/link_frame.h"

namespace velmora::inspect {

// {"header": {…}, "body": base64 (optional)} as the link commands read and print frames.
// Throws LinkFrameError malformed when the header or the body does not read.
LinkFrame linkFrameFromJSON(const nlohmann::json& json);
nlohmann::json linkFrameToJSON(const LinkFrame& frame);

std::string readAll(std::istream& input);

}  // namespace velmora::inspect
