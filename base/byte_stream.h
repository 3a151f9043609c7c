#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

namespace velmora {

// Bytes that arrive while they are read, from a producer elsewhere (an
// origin's transfer, say). Dropping the stream ends its producer.
class ByteStream {
public:
    virtual ~ByteStream() = default;

    // The pieces that arrived since the last read, at least one; none once
    // the bytes are complete. Throws when the producer failed.
    virtual boost::asio::awaitable<std::vector<std::string>> read() = 0;
    // Takes back pieces that were read and are no longer needed, for the
    // producer to fill again.
    virtual void recycle(std::vector<std::string> /*pieces*/) {}
};

}  // namespace velmora
