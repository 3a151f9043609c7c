#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <memory>
#include <string>

#include "tv/link_channel.h"

namespace velmora::inspect {

// An opened link channel, with this computer's stored identity, on a thread of its own.
struct LinkSession {
    boost::asio::thread_pool pool{1};
    std::shared_ptr<LinkChannel> channel;

    ~LinkSession();

    template <typename T>
    T run(boost::asio::awaitable<T> operation) {
        return boost::asio::co_spawn(pool, std::move(operation), boost::asio::use_future).get();
    }
};

// Nothing when the link did not open: the failure line ({"error": "refused"} or
// {"error": "failed", "message"}) is printed then.
std::unique_ptr<LinkSession> openLinkSession(const std::string& host, const std::string& port);

}  // namespace velmora::inspect
