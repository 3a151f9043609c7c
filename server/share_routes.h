#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/actor.h"
#include "http/http_message.h"

namespace velmora {

class ShareRegistry;
class ProbeCache;
class TranscodeService;
class StreamService;

// What the share routes need of a request that passed the gate.
struct ShareRequest {
    std::vector<std::string> components;     // decoded path components; empty for "/"
    bool endsWithSlash = false;              // the raw path (before "?") ends with "/"
    bool wantsJSON = false;                  // the query holds format=json
    std::optional<std::string> peerAddress;  // the peer's address text (mapped IPv4 as IPv4)
};

// The services and facts the share routes read. References outlive the call.
struct ShareRouteServices {
    ShareRegistry& shares;
    ProbeCache& probes;
    TranscodeService& transcoder;
    StreamService& streams;
    std::function<std::string()> serverName;  // callable from any thread
    std::function<std::uint16_t()> port;      // the port the server listens on
    // This machine's IPv4 address as the peer reaches it; when empty,
    // NetworkInfo::localAddressToward answers.
    std::function<std::optional<std::string>(const std::optional<std::string>& peer)> localAddressToward;
    // Where folders are read and listings written (app/executors' listing workers).
    asio::any_io_executor listingWorkers;
};

// A finished answer, as GET gets it; the connection leaves the body out for HEAD.
using RouteAnswer = HttpResponse;

// The path names a file of a share, already opened (and found to lie inside
// the shares): answer with serveOpenedFile(no content type, cache control
// "no-cache") for the same request.
struct ServeSharedFile {
    std::string file;
    FileBody::Opened opened;
};

using ShareRouteResult = std::variant<RouteAnswer, ServeSharedFile>;

// A listing or a synthetic entry: work that waits (for the listing workers,
// a probe, a stream's opening), left to the caller to await. It holds what
// it needs.
using ShareRouteWork = asio::awaitable<RouteAnswer>;

// "/" and every path whose first component names a share. Failures meant for
// the user (a refused transcode, a stream that cannot be opened) become
// answers; any other error is thrown to the connection, which answers 500.
// What needs no wait is decided at once, without a coroutine frame: a
// file's request costs no more than its own.
using ShareRouteStep = std::variant<RouteAnswer, ServeSharedFile, ShareRouteWork>;
ShareRouteStep routeSharesNow(ShareRequest request, const ShareRouteServices& services);

// As routeSharesNow, waiting for the work.
asio::awaitable<ShareRouteResult> routeShares(ShareRequest request, ShareRouteServices services);

}  // namespace velmora
