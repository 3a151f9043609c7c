#pragma once

// What the relay makes of an origin's HTTP answer, apart from the transfer:
//   checkHTTPStatus(404, "https://cdn.example/v/manifest.mpd")
//       throws "The server answered HTTP 404 for manifest.mpd."
//   rangeOfAnswer(200, wholeFile, DASHByteRange{100, 199}, url) → bytes 100…199 of wholeFile
// Both throw `DASHManifest::Failure` (unsupported) with the user's sentence.

#include <optional>
#include <string>
#include <string_view>

#include "streams/dash_manifest.h"

namespace velmora {

// Passes a status of 200 to 299; `url` is the address that was asked for.
void checkHTTPStatus(int status, std::string_view url);

// The bytes of `range` from an answer: a server that ignored the range and
// answered 200 sent the whole resource, so the range is cut from it ("<name>
// is shorter than its index says." when it ends before the first byte asked
// for); any other answer is the range already.
std::string rangeOfAnswer(int status, std::string body, const std::optional<DASHByteRange>& range,
                          std::string_view url);

}  // namespace velmora
