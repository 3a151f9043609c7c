#include "server/companion_router.h"

#include <boost/url/pct_string_view.hpp>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>

#include "base/ascii_case.h"
#include "base/host_names.h"
#include "base/local_addresses.h"
#include "base/log.h"
#include "base/network_info.h"
#include "http/http_answers.h"
#include "http/serve_file.h"
#include "server/client_tracker.h"
#include "server/dash_routes.h"
#include "server/host_check.h"
#include "server/sent_files.h"
#include "server/share_registry.h"
#include "server/share_routes.h"
#include "server/transcode_routes.h"

namespace velmora {

namespace {

// The X-Velmora-TV name: percent-decoded, nothing when empty or undecodable.
std::optional<std::string> checkInName(std::optional<std::string_view> header) {
    if (!header) return std::nullopt;
    auto encoded = boost::urls::make_pct_string_view(*header);
    if (!encoded) return std::nullopt;
    std::string name = encoded->decode();
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace

std::string companionInfoText(const std::string& id, std::string name, const std::string& version, bool sharing) {
    // Every TV asks for it every few seconds, and it changes only with the
    // computer's name or sharing: its text is kept per thread (no lock on a
    // request) and made again when anything in it differs.
    struct Kept {
        std::string id;
        std::string name;
        std::string version;
        bool sharing = false;
        std::string text;
    };
    thread_local std::optional<Kept> kept;
    if (kept && kept->sharing == sharing && kept->name == name && kept->id == id && kept->version == version)
        return kept->text;
    const nlohmann::json info = {
        {"app", "Velmora Companion"}, {"id", id}, {"name", name}, {"version", version}, {"sharing", sharing},
    };
    // A name that is not UTF-8 keeps the answer readable, its stray bytes replaced.
    std::string text = info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    kept = Kept{id, std::move(name), version, sharing, text};
    return text;
}

std::optional<std::string> peerAddressText(const PeerAddress& peer) {
    switch (peer.kind) {
        case PeerAddress::Kind::ipv4:
            return peer.text;
        case PeerAddress::Kind::ipv6:
            // How a dual-stack listener gives every IPv4 peer: read without
            // parsing the whole address on each request.
            if (peer.text.starts_with("::ffff:")) {
                in_addr ignored{};
                if (::inet_pton(AF_INET, peer.text.c_str() + 7, &ignored) == 1) return peer.text.substr(7);
            }
            if (const auto address = NetworkInfo::parsedAddress(peer.text); address && address->is_v4()) {
                return address->to_string();
            }
            return peer.text;
        case PeerAddress::Kind::localSocket:
        case PeerAddress::Kind::none:
            return std::nullopt;
    }
    return std::nullopt;
}

void CompanionRouter::logRefusal(const std::optional<std::string>& address, std::string_view cause) const {
    const std::string peer = address.value_or("?");
    std::string key;
    if (const auto leftOut = refusalLines_->admit(peer, &key)) {
        if (*leftOut == 0)
            serverLog().log("Refused %{public}s: %{public}s", peer, cause);
        else
            serverLog().log("Refused %{public}s: %{public}s (%llu more refused%{public}s since the last such line)",
                            peer, cause, *leftOut, key.empty() ? std::string(" from other peers") : std::string());
    }
    tellUntoldRefusals();
}

// Counts that no later refusal of their peer will carry; told on the next request of anyone.
void CompanionRouter::tellUntoldRefusals() const {
    for (const auto& [quiet, count] : refusalLines_->takeUntold())
        serverLog().log("Refusals of %{public}s left out after the last line about them: %llu",
                        quiet.empty() ? std::string("other peers") : quiet, count);
}

std::optional<HttpResponse> CompanionRouter::refusalOf(const std::optional<std::string>& address) const {
    // This machine's own addresses are not always private ones.
    if (isLocalAddress(address) || (address && isOwnAddress(*address))) return std::nullopt;
    logRefusal(address, "not on the local network");
    return makeResponse(403, "Velmora Companion answers devices on its local network only.");
}

std::optional<HttpResponse> CompanionRouter::refusePeer(const PeerAddress& peer) const {
    return refusalOf(peerAddressText(peer));
}

CompanionRouter::CompanionRouter(Services services, LogRateLimiter::Options refusalLines)
    : services_(std::move(services)),
      shareServices_{services_.shares,     services_.probes, services_.transcoder,         services_.streams,
                     services_.serverName, services_.port,   services_.localAddressToward, services_.listingWorkers},
      refusalLines_(std::make_shared<LogRateLimiter>(std::move(refusalLines))) {}

asio::awaitable<HttpResponse> CompanionRouter::handleRequest(HttpRequest request) const {
    auto step = answerRequest(std::move(request));
    if (auto* route = std::get_if<asio::awaitable<HttpResponse>>(&step)) co_return co_await std::move(*route);
    co_return std::move(std::get<HttpResponse>(step));
}

std::variant<HttpResponse, asio::awaitable<HttpResponse>> CompanionRouter::answerRequest(HttpRequest request) const {
    std::string method = asciiUppercased(request.method);
    if (method != "GET" && method != "HEAD") return makeResponse(405, "Only GET and HEAD.");

    auto address = peerAddressText(request.peer);
    if (auto refusal = refusalOf(address)) return std::move(*refusal);

    // A page that a browser on the local network loaded from another host
    // reaches this server by DNS rebinding only under that host's name.
    if (const auto host = request.header("Host")) {
        static const std::function<std::vector<std::string>()> systemNames = thisComputerHostNames;
        const auto& names = services_.hostNames ? services_.hostNames : systemNames;
        if (!isAcceptedHost(*host, names)) {
            logRefusal(address, "asked for the host " + std::string(*host));
            return makeResponse(403, "This server answers only by address or by this computer's name.");
        }
    }

    tellUntoldRefusals();

    auto components = requestPathComponents(request);
    if (!components) return makeResponse(400, "Bad path.");

    // The path joined again in this thread's own buffer, used before any
    // suspension: a request noted like the last one costs no copy.
    thread_local std::string notedPath;
    notedPath.assign("/");
    for (std::size_t i = 0; i < components->size(); ++i) {
        if (i > 0) notedPath += '/';
        notedPath += (*components)[i];
    }
    services_.clients.noteRequest(address ? std::string_view(*address) : std::string_view("?"),
                                  request.header("User-Agent").value_or(""), notedPath);
    return dispatchRequest(std::move(request), std::move(*components), std::move(address));
}

std::variant<HttpResponse, asio::awaitable<HttpResponse>> CompanionRouter::dispatchRequest(
    HttpRequest request, std::vector<std::string> components, std::optional<std::string> address) const {
    // The routes that wait are coroutines that take their arguments by
    // value: they are their own before this returns.
    auto n = components.size();
    if (n == 0) return routeSharedFolders(request, std::move(components), std::move(address));
    const std::string& first = components[0];
    if (first == "hls" && n == 3)
        return routeTranscode(std::move(request), components[1], components[2], services_.transcoder);
    if (first == "dash" && n == 3)
        return routeDASH(std::move(request), components[1], components[2], services_.streams);
    if (first == "s" && n >= 3) {
        return serveSentFile(request, components[1],
                             std::vector<std::string>(components.begin() + 2, components.end()));
    }
    if (n == 2 && first == "api" && components[1] == "info") return serveInfo(request, address);
    if (first == "favicon.ico") {
        HttpResponse empty;
        empty.status = 204;
        return empty;
    }
    return routeSharedFolders(request, std::move(components), std::move(address));
}

HttpResponse CompanionRouter::serveInfo(const HttpRequest& request, const std::optional<std::string>& address) const {
    if (auto share = request.header("X-Velmora-Share")) {
        bool keeps = *share != "removed";
        services_.clients.checkInNow(checkInName(request.header("X-Velmora-TV")), address.value_or("?"), keeps);
    }
    const bool sharing = services_.shares.enabled();
    std::string name = services_.serverName ? services_.serverName() : std::string();
    return contentResponse(companionInfoText(services_.companionID, std::move(name), services_.version, sharing),
                           "application/json", "no-cache");
}

HttpResponse CompanionRouter::serveSentFile(const HttpRequest& request, const std::string& token,
                                            const std::vector<std::string>& components) const {
    if (const auto file = services_.sent.resolveSentToken(token, components)) {
        // Opened first: a file that is there costs no separate look.
        if (auto opened = FileBody::open(*file))
            return serveOpenedFile(request, std::move(*opened), *file, std::nullopt, "no-cache");
        std::error_code error;
        if (std::filesystem::exists(*file, error)) return makeResponse(404, "Not found");
    }
    return makeResponse(404, "This video is no longer available.");
}

// The one place where "/" and share paths reach the share routes.
std::variant<HttpResponse, asio::awaitable<HttpResponse>> CompanionRouter::routeSharedFolders(
    const HttpRequest& request, std::vector<std::string> components, std::optional<std::string> address) const {
    ShareRequest shareRequest{std::move(components), pathEndsWithSlash(request), wantsJSON(request),
                              std::move(address)};
    auto step = routeSharesNow(std::move(shareRequest), shareServices_);
    if (auto* file = std::get_if<ServeSharedFile>(&step))
        return serveOpenedFile(request, std::move(file->opened), file->file, std::nullopt, "no-cache");
    if (auto* work = std::get_if<ShareRouteWork>(&step)) return std::move(*work);
    return std::move(std::get<RouteAnswer>(step));
}

}  // namespace velmora
