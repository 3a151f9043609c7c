/*
 * Turns a share request into a listing, an opened file, a redirect, a playlist or an error answer.
 * One registry snapshot serves the whole request, so the sharing switch, the share list and the
 * held-open folders agree with each other. Whatever can be decided without waiting is returned at
 * once; folder listings and synthetic playlist entries are returned as a coroutine for the caller
 * to await. Those coroutines take their arguments by value, because they run after the function
 * that made them has returned. A path is first opened as it stands, and only an m3u8 name that did
 * not open is looked up among its folder's synthetic entries.
 */
#include "server/share_routes.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include "base/file_names.h"
#include "base/log.h"
#include "base/network_info.h"
#include "base/user_error.h"
#include "http/http_answers.h"
#include "media/link_title.h"
#include "media/probe_cache.h"
#include "server/listing_directory.h"
#include "server/listing_html.h"
#include "server/listing_json.h"
#include "server/path_segment.h"
#include "server/share_links.h"
#include "server/share_registry.h"
#include "streams/stream_service.h"
#include "transcode/transcode_service.h"

namespace velmora {
namespace {

// Each component gets its own leading slash and is encoded by itself: {"Movies", "Old"} gives
// "/Movies/Old". There is no trailing slash, so callers add one for a folder, and an empty list
// gives an empty string.
std::string joinedAddress(const std::vector<std::string>& components) {
    std::string address;
    for (const auto& component : components) {
        address += '/';
        address += encodePathSegment(component);
    }
    return address;
}

// `components` are those of the listed folder. The list of shares passes none, and its page is
// then titled with the server's name.
RouteAnswer sendListing(const std::vector<ListingEntry>& entries, const std::vector<std::string>& components,
                        const ShareRequest& request, const ShareRouteServices& services) {
    if (request.wantsJSON) return contentResponse(listingJSON(entries), "application/json", "no-cache");
    const std::string serverName = services.serverName();
    const std::string title = components.empty() ? serverName : components.back();
    return contentResponse(listingHTML(title, components, entries, serverName), "text/html; charset=utf-8", "no-cache");
}

RouteAnswer listShares(const ShareRequest& request, const ShareRouteServices& services,
                       const ShareRegistry::Snapshot& state) {
    std::vector<ListingEntry> entries;
    for (const auto& share : state.shares) {
        ListingEntry entry{share.name, ListingEntry::Directory{}, std::nullopt, std::nullopt, std::nullopt};
        // A share whose folder gives no facts is still listed, only without a modification date.
        if (const auto facts = readFileFacts(share.path)) entry.modified = facts->modified;
        entries.push_back(std::move(entry));
    }
    return sendListing(entries, {}, request, services);
}

// Probes the video first, since the session needs its media info, then answers with a playlist
// whose addresses start with "/hls/<session id>/". Only a UserError becomes an answer here; any
// other exception passes on to the awaiting caller.
asio::awaitable<RouteAnswer> serveTranscodedEntry(std::filesystem::path source, ShareRequest request,
                                                  ShareRouteServices services) {
    const auto outcome = co_await services.probes.probeOutcome(source);
    if (!outcome) co_return makeResponse(404, "Can't read this video.");
    std::string failure;
    try {
        const auto session = co_await services.transcoder.transcodeSessionForSource(
            source.string(), std::make_shared<const MediaInfo>(outcome->info), std::nullopt);
        const std::string playlist = co_await session->sessionMasterPlaylist("/hls/" + session->id() + "/");
        co_return playlistResponse(playlist);
    } catch (const UserError& error) {
        failure = error.sentence();
    }
    transcodeLog().error("%{public}s: %{public}s", source.filename().string(), failure);
    co_return makeResponse(500, failure);
}

asio::awaitable<RouteAnswer> serveStreamEntry(std::filesystem::path playlistFile, std::string source,
                                              ShareRequest request, ShareRouteServices services) {
    const auto host = services.localAddressToward ? services.localAddressToward(request.peerAddress)
                                                  : NetworkInfo::localAddressToward(request.peerAddress);
    // The last component is the requested playlist name, which the source replaces. There is at
    // least one component, because an empty path was answered with the list of shares.
    std::vector<std::string> segments(request.components.begin(), request.components.end() - 1);
    segments.push_back(std::move(source));
    const std::string address =
        "http://" + host.value_or("127.0.0.1") + ":" + std::to_string(services.port()) + joinedAddress(segments);
    if (!boost::urls::parse_absolute_uri(address)) co_return makeResponse(400, "Bad address.");

    std::shared_ptr<DASHSession> session;
    std::string failure;
    try {
        session = co_await services.streams.sessionForURL(address);
    } catch (const UserError& error) {
        failure = error.sentence();
    }
    // After a UserError the session is still null and `failure` holds the sentence to show.
    if (!session) co_return makeResponse(502, failure);

    // Only a passthrough plan gets a playlist; the other two end in a 415 that carries the plan's
    // text.
    const DASHSession::Plan plan = co_await session->plan();
    switch (plan.kind) {
        case DASHSession::Plan::Kind::transcode:
            co_return makeResponse(415, "Send this one from the computer to convert it: " + plan.text);
        case DASHSession::Plan::Kind::refuse:
            co_return makeResponse(415, plan.text);
        case DASHSession::Plan::Kind::passthrough:
            break;
    }
    // Titled after the requested ".m3u8" name, as the listing showed it.
    boost::urls::url playlistURL;
    // The title is taken from a URL, so the file path is wrapped in one. set_path escapes the
    // characters that a URL path cannot hold, so the plain path can be given.
    playlistURL.set_scheme("file");
    playlistURL.set_path(playlistFile.string());
    const std::string playlist =
        co_await session->masterPlaylist(streamTitle(playlistURL), "/dash/" + session->id() + "/");
    co_return playlistResponse(playlist);
}

// A listing's whole work, for the listing workers: the folder that was
// opened and judged to lie inside the shares is the one read.
asio::awaitable<RouteAnswer> listFolder(UniqueFd opened, std::filesystem::path folder, ShareRequest request,
                                        ShareRouteServices services, std::vector<std::filesystem::path> roots) {
    const auto entries =
        co_await listOpenedDirectory(std::move(opened), std::move(folder), services.probes, std::move(roots));
    co_return sendListing(entries, request.components, request, services);
}

// A missing ".m3u8" name may be the synthetic entry of a video or a manifest
// in its folder.
asio::awaitable<RouteAnswer> serveSyntheticEntry(std::filesystem::path file, ShareRequest request,
                                                 ShareRouteServices services,
                                                 std::vector<std::filesystem::path> roots) {
    const std::filesystem::path folder = file.parent_path();
    // The folder is read as for a listing, on the listing workers.
    auto lookup = syntheticEntry(folder, file.filename().string(), services.probes, std::move(roots));
    // Only the lookup runs on the listing workers. This coroutine resumes on its own executor, so
    // opening a stream or starting a transcode below does not occupy them.
    const auto entry = co_await asio::co_spawn(services.listingWorkers, std::move(lookup), asio::use_awaitable);
    if (!entry) co_return notFoundResponse();
    if (const auto* stream = std::get_if<ListingEntry::Stream>(&entry->kind))
        co_return co_await serveStreamEntry(file, stream->source, std::move(request), std::move(services));
    if (const auto* transcoded = std::get_if<ListingEntry::Transcoded>(&entry->kind))
        co_return co_await serveTranscodedEntry(folder / transcoded->source, std::move(request), std::move(services));
    co_return notFoundResponse();
}

// The real folders of the shares: as the last update found them, and for a
// share whose folder was missing then, as it is now (a disk mounted since).
std::vector<std::filesystem::path> rootsNow(const ShareRegistry::Snapshot& state) {
    std::vector<std::filesystem::path> roots = state.roots;
    for (std::size_t i = 0; i < state.shares.size(); ++i) {
        // `realFolders` runs parallel to `shares`, so one index serves both. A folder that
        // resolved at the update is already among the copied roots and would be added twice.
        if (state.realFolders[i]) continue;
        for (auto& root : realShareRoots({state.shares[i]})) roots.push_back(std::move(root));
    }
    return roots;
}

// The order of the checks decides the answer: an unknown share is a 404, then whatever opens is
// served, listed or redirected, and only then is a synthetic entry considered.
ShareRouteStep routeSharePath(ShareRequest request, const ShareRouteServices& services,
                              std::shared_ptr<const ShareRegistry::Snapshot> state) {
    const auto place = locateSharePath(state->shares, state->enabled, request.components);
    if (!place) return notFoundResponse();
    const Share& share = state->shares[place->share];
    const auto& realFolder = state->realFolders[place->share];
    std::string file;
    file.reserve(share.path.size() + 1 + place->relative.size());
    file = share.path;
    if (!place->relative.empty()) {
        // A share of "/" already ends with a slash, so "a.mkv" inside it becomes "/a.mkv" and not
        // "//a.mkv".
        if (!file.ends_with('/')) file += '/';
        file += place->relative;
    }

    // Opened once: what is judged to lie inside the shares is what is served.
    auto opened = realFolder ? openBelowRealFolder(realFolder->descriptor.get(), realFolder->path, place->relative,
                                                         state->roots)
                             : openInsideShares(AT_FDCWD, file, rootsNow(*state));
    if (opened) {
        if (!S_ISDIR(opened->status.st_mode)) {
            // release() gives up the descriptor, so that `opened` does not close it as well. A
            // file that exists but is not readable gets the same 404 as a missing one.
            auto body = opened->readable ? FileBody::adopt(opened->descriptor.release(), opened->status) : std::nullopt;
            if (!body) return makeResponse(404, "Not found");
            return ServeSharedFile{std::move(file), std::move(*body)};
        }
        // A folder is listed only at its address with the slash. A relative link "a.mkv" on a page
        // at /Movies would lead to /a.mkv, but at /Movies/ it leads to /Movies/a.mkv.
        if (request.endsWithSlash) {
            // Links in the folder may lead into any share.
            auto listing = listFolder(std::move(opened->descriptor), std::move(file), request, services,
                                      realFolder ? state->roots : rootsNow(*state));
            // Nothing runs yet: with use_awaitable the work starts when the caller awaits the
            // result.
            return asio::co_spawn(services.listingWorkers, std::move(listing), asio::use_awaitable);
        }
        // A JSON client keeps asking for JSON after the redirect.
        HttpResponse redirect = makeResponse(301, "");
        // /Movies/Old is sent on to /Movies/Old/, or to /Movies/Old/?format=json for a JSON
        // client. No other part of the query is carried over.
        redirect.headers.emplace_back("Location",
                                      joinedAddress(request.components) + (request.wantsJSON ? "/?format=json" : "/"));
        return redirect;
    }
    // An m3u8 file that opened was served above as an ordinary file, so it takes precedence over a
    // synthetic entry of the same name. The extension is compared in lower case, so ".M3U8" counts
    // too.
    if (lowercasedExtension(lastPathComponent(file)) == "m3u8")
        return serveSyntheticEntry(std::move(file), std::move(request), services, rootsNow(*state));
    return notFoundResponse();
}

}  // namespace

ShareRouteStep routeSharesNow(ShareRequest request, const ShareRouteServices& services) {
    // One state of the registry answers the whole request.
    auto state = services.shares.snapshot();
    // Checked before the empty path, so that switching sharing off hides the list of shares as
    // well as their contents.
    if (!state->enabled) return makeResponse(403, "Folder sharing is off in Velmora Companion.");
    if (request.components.empty()) return listShares(request, services, *state);
    // Passing the snapshot on keeps its folder descriptors open while the path is opened below
    // them, even if an update replaces the state meanwhile.
    return routeSharePath(std::move(request), services, std::move(state));
}

// The arguments are taken by value, since the coroutine may be resumed after the caller's own
// copies are gone. Work is awaited here, so the result is either an answer or an opened file.
asio::awaitable<ShareRouteResult> routeShares(ShareRequest request, ShareRouteServices services) {
    auto step = routeSharesNow(std::move(request), services);
    if (auto* work = std::get_if<ShareRouteWork>(&step)) co_return co_await std::move(*work);
    if (auto* file = std::get_if<ServeSharedFile>(&step)) co_return std::move(*file);
    co_return std::move(std::get<RouteAnswer>(step));
}

}  // namespace velmora
