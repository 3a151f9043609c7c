#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace velmora {

// Moves a stream's bytes from the producer's socket into another socket
// through a kernel pipe (splice), so they never pass through this process.
class SocketSplicer {
public:
    struct Moved {
        std::size_t bytes = 0;
        // The socket took no more for now: wait until it is writable.
        bool full = false;
        // The socket is closed or broken; nothing more goes to it.
        bool broken = false;
    };
    virtual ~SocketSplicer() = default;

    // Moves up to `most` of the next bytes into the connected socket `to`,
    // waiting for the producer as it must but never for `to`. Throws when
    // the producer failed or ended before its length.
    virtual boost::asio::awaitable<Moved> moveTo(int to, std::size_t most) = 0;
};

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
    // Set when the bytes can go straight from socket to socket; once it is
    // used, `read` is not.
    virtual SocketSplicer* splicer() { return nullptr; }
};

}  // namespace velmora
