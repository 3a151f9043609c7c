#pragma once

// An io_context whose leftover work can be dropped before it goes away.
//
// Work left on one loop at the end may hold another loop's executors (a
// request's coroutine waiting on a strand holds its connection's loop; a
// model coroutine waiting on a timer holds the main loop). Destroying loops
// one after the other would then touch a loop already gone. So the owner of
// several loops, once their threads are joined, drops the work of each with
// `dropWork` first, and only then destroys them, in any order.

#include <boost/asio/io_context.hpp>

namespace velmora {

namespace asio = boost::asio;

class EventLoop : public asio::io_context {
public:
    using asio::io_context::io_context;
    // Destroys every handler still queued or waiting; call once no thread runs the loop.
    void dropWork() { shutdown(); }
};

}  // namespace velmora
