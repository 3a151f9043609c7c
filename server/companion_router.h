#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/log_rate_limiter.h"
#include "http/request_handler.h"
#include "server/share_routes.h"

namespace velmora {

class ShareRegistry;
class ProbeCache;
class TranscodeService;
class SentFiles;
class ClientTracker;
class StreamService;

// The request gate and the dispatch to the route families. Holds
// references to the services and the limiter of refusal lines, which copies
// share. A refused peer is logged once per minute at most; the next line
// about it counts the refusals left out.
class CompanionRouter final : public RequestHandler {
public:
    struct Services {
        ShareRegistry& shares;
        ProbeCache& probes;
        TranscodeService& transcoder;
        SentFiles& sent;
        ClientTracker& clients;
        std::function<std::string()> serverName;  // callable from any thread
        StreamService& streams;
        std::string companionID;
        // The port the server listens on, for addresses the share routes make.
        std::function<std::uint16_t()> port;
        // This machine's IPv4 address as the peer reaches it; empty leaves it
        // to the share routes' own lookup.
        std::function<std::optional<std::string>(const std::optional<std::string>& peer)> localAddressToward;
        // Where folders are read and listings written (app/executors' listing workers).
        asio::any_io_executor listingWorkers;
        std::string version = "1.0";
        // This computer's names that a Host header may give (lower case);
        // when empty, the host name and its ".local" forms.
        std::function<std::vector<std::string>()> hostNames{};
    };

    explicit CompanionRouter(Services services, LogRateLimiter::Options refusalLines = {});

    asio::awaitable<HttpResponse> handleRequest(HttpRequest request) const override;
    std::variant<HttpResponse, asio::awaitable<HttpResponse>> answerRequest(HttpRequest request) const override;
    // Refuses a peer outside the local network (logged), before its request is read.
    std::optional<HttpResponse> refusePeer(const PeerAddress& peer) const override;

private:
    // An answer known at once, or the route's coroutine to wait for: a
    // shared file costs no coroutine frame.
    std::variant<HttpResponse, asio::awaitable<HttpResponse>> dispatchRequest(HttpRequest request,
                                                                              std::vector<std::string> components,
                                                                              std::optional<std::string> address) const;
    HttpResponse serveInfo(const HttpRequest& request, const std::optional<std::string>& address) const;
    HttpResponse serveSentFile(const HttpRequest& request, const std::string& token,
                               const std::vector<std::string>& components) const;
    std::variant<HttpResponse, asio::awaitable<HttpResponse>> routeSharedFolders(
        const HttpRequest& request, std::vector<std::string> components, std::optional<std::string> address) const;

    std::optional<HttpResponse> refusalOf(const std::optional<std::string>& address) const;
    void logRefusal(const std::optional<std::string>& address, std::string_view cause) const;
    void tellUntoldRefusals() const;

    Services services_;
    // Made once: copying its functions for each request cost an allocation.
    ShareRouteServices shareServices_;
    std::shared_ptr<LogRateLimiter> refusalLines_;
};

// The peer's address text as the gate judges it: IPv4-mapped IPv6 peers as
// IPv4; nothing for a local socket or an unknown peer.
std::optional<std::string> peerAddressText(const PeerAddress& peer);

// The /api/info answer: the app, this companion's id, the computer's name,
// the version and whether sharing is on, as JSON.
std::string companionInfoText(const std::string& id, std::string name, const std::string& version, bool sharing);

}  // namespace velmora
