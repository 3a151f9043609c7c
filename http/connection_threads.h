#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <memory>

namespace velmora {

namespace asio = boost::asio;

// The threads on which accepted connections run: each runs an event loop of
// its own and serves the connections given to it. The steps of one request
// (read, route, answer) then stay on one thread; on one event loop shared by
// every thread, each step could hand the request to another thread and wake
// it, which cost small requests most of their time.
//
// Made once by the program (app/executors) and handed to the listeners. A
// connection may outlive the server that accepted it, never these threads:
// `join` comes after every server stopped.
class ConnectionThreads {
public:
    explicit ConnectionThreads(std::size_t count);
    // Joins.
    ~ConnectionThreads();
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    // The loop for the next connection, in turn.
    asio::any_io_executor next();
    std::size_t size() const;

    // Ends what still runs on the loops (a connection's next step does not
    // come) and joins their threads.
    void join();
    // After `join`: destroys the work left on the loops (base/event_loop.h).
    void dropWork();

private:
    struct Loops;
    std::unique_ptr<Loops> loops_;
};

}  // namespace velmora
