#pragma once

// The stable names of transcodes and thumbnails: hashes of a source's path,
// size and modification time, so a touched or replaced file gets a new name
// and an unchanged one keeps its name across runs.

#include <string>
#include <string_view>

#include "transcode/transcode_plan.h"

namespace velmora {

// "path|size|mtime" of `source` (an absolute path, or a URL text): the size
// in decimal and the modification time in seconds since 1970 as the shortest
// text that reads back as the same double, ".0" for whole seconds. A source
// that is no readable file counts as size 0 and time 0.0.
std::string sourceStampText(const std::string& source);

// The session id hashes this: stamp|fingerprint|encoder name.
std::string transcodeSessionIDText(const std::string& source, const TranscodePlan& plan, std::string_view encoderName);
// 20 lower-case hex digits: the first 10 bytes of SHA-256 of transcodeSessionIDText.
std::string transcodeSessionID(const std::string& source, const TranscodePlan& plan, std::string_view encoderName);

// The first `bytes` bytes of SHA-256 of `text`, as lower-case hex.
std::string sha256Prefix(std::string_view text, std::size_t bytes);

}  // namespace velmora
