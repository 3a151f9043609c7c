#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http/http_message.h"

namespace velmora {

// The head of an answer as the connection sends it, written into a buffer
// the connection keeps, so an answer costs no allocation of its own for it:
// "HTTP/1.1 <status> <reason>", the answer's fields in their order but its
// own Content-Length (the framing is the connection's), then
// "Content-Length" when `contentLength` is given, "Connection: close" unless
// `keepAlive`, and the blank line. A field whose name or value holds a CR,
// LF or NUL is left out: it would end the head early.
void appendResponseHead(std::string& out, unsigned status, const HeaderFields& fields,
                        std::optional<std::int64_t> contentLength, bool keepAlive);

}  // namespace velmora
