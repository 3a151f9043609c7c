#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/byte_stream.h"

namespace velmora {

// Content whose bytes are still arriving: the connection sends the header at
// once and each piece as it is read. When the source fails or ends before
// `length` bytes, the connection closes instead of ending the answer, so a
// client never takes a short body for a whole one. Without a length the
// answer is chunked (HTTP/1.1) and a failed source closes the connection
// before the last chunk, for the same reason; an HTTP/1.0 client gets the
// bytes up to the closed connection. HEAD sends the header only and drops
// the source.
struct StreamBody {
    std::optional<std::int64_t> length = 0;
    std::shared_ptr<ByteStream> source;
};

}  // namespace velmora
