#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "tv/link_channel.h"
#include "tv/link_connection.h"
#include "tv/link_identity.h"

namespace velmora {

// The link port of the Velmora app: its web port plus one, minus one from 65535 on,
// kept within 0…65535.
int linkPort(int webPort);

struct LinkOpeningOptions {
    LinkChannelOptions channel;
    std::chrono::steady_clock::duration helloTimeout = std::chrono::seconds(6);
};

// Opens one link to the app on `host` whose web port is `webPort`: the TLS channel with a
// new certificate of `identity`, the TV's key fingerprint, the reader, and the hello
// (id 1, version 1), whose reply header becomes the link's `hello()`. The TV's key is
// not judged here.
//
// Throws LinkOpenError refused when the link port refused the connection (the app offers
// no link), operation_aborted when cancelled, else LinkUnreachable with:
//   "No port for the link."                          (port 0)
//   "This computer's link key couldn't be used."
//   the system's description of a failed opening
//   "The Apple TV didn't show a key."               (no certificate, or not P-256)
//   a failed hello's sentence ("The Apple TV didn't answer in time." …); the link is closed.
asio::awaitable<std::shared_ptr<TVLinkConnection>> openLink(asio::any_io_executor executor, std::string host,
                                                            int webPort, LinkIdentity identity,
                                                            LinkOpeningOptions options = {});

}  // namespace velmora
