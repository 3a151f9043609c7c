#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <cstddef>

namespace velmora {

namespace asio = boost::asio;

// The threads on which accepted connections run: each runs an event loop of
// its own and serves the connections given to it. The steps of one request
// (read, route, answer) then stay on one thread; on one event loop shared by
// every thread, each step could hand the request to another thread and wake
// it, which cost small requests most of their time.
//
// Process-wide and never stopped: a connection may end after the server that
// accepted it is gone.
class ConnectionThreads {
public:
    static ConnectionThreads& shared();

    // The loop for the next connection, in turn.
    asio::any_io_executor next();
    std::size_t size() const;

private:
    explicit ConnectionThreads(std::size_t count);
    struct Loops;
    Loops* loops_;
};

}  // namespace velmora
