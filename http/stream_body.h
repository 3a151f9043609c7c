#pragma once

#include <cstdint>
#include <memory>

#include "base/byte_stream.h"

namespace velmora {

// Content of a known length whose bytes are still arriving: the connection
// sends the header at once and each piece as it is read. When the source
// fails or ends before `length` bytes, the connection closes instead of
// ending the answer, so a client never takes a short body for a whole one.
// HEAD sends the header only and drops the source.
struct StreamBody {
    std::int64_t length = 0;
    std::shared_ptr<ByteStream> source;
};

}  // namespace velmora
