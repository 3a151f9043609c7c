/*
 * Decides how a TV gets a source: from the link's own address, from this server as a file, or
 * through a DASH or transcode session. routeFor separates files from links; both routes sort out
 * playlists and manifests first, probe the rest and go to transcodeStep when the verdict asks for
 * it. dashRoute opens a session for a manifest and either passes it through or probes the relay's
 * playlist and transcodes that. Addresses built here are parsed before they are returned, and
 * refusals leave as TVClientFailure.
 */
#include "model/send_routing.h"

#include <boost/url/parse.hpp>

#include <cstdlib>
#include <memory>
#include <regex>

#include "base/ascii_case.h"
#include "base/decimal_integer.h"
#include "base/utf8_text.h"
#include "media/link_kind.h"
#include "media/link_title.h"
#include "media/media_summary.h"
#include "media/probe_cache.h"
#include "server/sent_files.h"
#include "server/share_registry.h"
#include "streams/dash_sessions.h"
#include "transcode/transcode_manager.h"
#include "tv/tv_client.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// These sentences reach the user as the text of a failed phase, so they are written to be read
// there.
constexpr std::string_view missingFileSentence = "This file isn't there any more.";
constexpr std::string_view tooWideSentence = "Put this playlist in a folder of its own, or share its folder.";
constexpr std::string_view noProbeSentence =
    "The companion's ffmpeg didn't start, so it can't read videos. Install Velmora Companion again, or choose an "
    "ffmpeg folder in Settings \u2192 Transcoding.";
constexpr std::string_view fileAddressSentence = "Couldn't make an address for this file.";
constexpr std::string_view videoAddressSentence = "Couldn't make an address for this video.";
constexpr std::string_view streamAddressSentence = "Couldn't make an address for this stream.";
constexpr std::string_view dashVideoSentence = "The companion couldn't read this DASH stream's video.";

// Since this doesn't return, a switch case can end with it without falling through, and callers
// may use a value they have just checked.
[[noreturn]] void refuse(std::string_view sentence) { throw TVClientFailure::refused(std::string(sentence)); }

// The address as given, once it reads as an absolute URL.
std::string checkedAddress(std::string text, std::string_view sentence) {
    if (!boost::urls::parse_absolute_uri(text)) refuse(sentence);
    return text;
}

bool isPlaylistExtension(const std::string& extension) { return extension == "m3u8" || extension == "m3u"; }

std::string lowercasedExtension(const fs::path& file) {
    const std::string extension = file.extension().string();
    // extension() includes the dot, so "Movie.MKV" gives "mkv". An empty extension is left alone,
    // because substr(1) on an empty string throws.
    return asciiLowercased(extension.empty() ? extension : extension.substr(1));
}

std::optional<fs::path> homeFolder() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as none; isTooWideToShare then refuses just the root folder.
    if (!home || *home == '\0') return std::nullopt;
    return fs::path(home);
}

boost::urls::url fileURL(const fs::path& file) {
    boost::urls::url url;
    url.set_scheme("file");
    url.set_encoded_host("");
    // set_path takes the plain path and escapes it, so a "?" in a file name stays part of the path
    // instead of starting a query.
    url.set_path(file.string());
    return url;
}

asio::awaitable<RoutedSource> transcodeStep(SendEnvironment environment, std::string source, MediaInfo info,
                                            std::string title, std::string baseAddress) {
    auto media = std::make_shared<const MediaInfo>(info);
    const std::shared_ptr<ManagedTranscodeSession> session =
        co_await environment.transcoder.managedSessionForSource(std::move(source), media, title);
    // Awaited before the address is built: if this throws, no address reaches the TV and the send
    // fails.
    co_await session->prewarmSession();
    // The title is encoded because it becomes one path component: "A/B" gives "A%2FB.m3u8", not a
    // folder and a file.
    std::string address =
        checkedAddress(baseAddress + "/hls/" + session->id() + "/" + encodedPathComponent(hlsPlaylistName(title)),
                       videoAddressSentence);
    co_return RoutedSource{
        SendRoute::transcode(mediaSummaryLine(info), planSummary(session->plan().video), session->id()),
        std::move(address)};
}

asio::awaitable<RoutedSource> fileRoute(SendEnvironment environment, fs::path file, std::string title,
                                        std::string baseAddress, std::uint16_t port) {
    std::error_code error;
    // With the error_code overload a path that can't be examined also gives false and is refused
    // with the same sentence.
    if (!fs::exists(file, error)) refuse(missingFileSentence);
    const std::string extension = lowercasedExtension(file);
    if (isPlaylistExtension(extension)) {
        // A playlist can name other files beside it, so it is served together with its folder.
        std::string address = co_await directAddress(environment, file, baseAddress, true);
        co_return RoutedSource{SendRoute::direct("HLS"), std::move(address)};
    }
    if (extension == "mpd") {
        // dashRoute takes an address, so a local manifest is first made reachable through this
        // server, with the folder that may hold its segments.
        std::string manifest = co_await directAddress(environment, file, baseAddress, true);
        RoutedSource routed = co_await dashRoute(environment, std::move(manifest), title, baseAddress, port);
        co_return routed;
    }
    const std::optional<ProbeOutcome> outcome = co_await environment.probes.probeOutcome(file);
    // A file without an outcome is refused here, whereas linkRoute hands such a link to the TV as
    // it is.
    if (!outcome) refuse(noProbeSentence);
    switch (outcome->verdict.kind) {
        case Verdict::Kind::direct: {
            std::string address = co_await directAddress(environment, file, baseAddress, false);
            co_return RoutedSource{SendRoute::direct(outcome->verdict.text), std::move(address)};
        }
        // A file the probe couldn't make sense of still goes to the TV unchanged, labelled with
        // whatever the probe did report.
        case Verdict::Kind::unreadable: {
            std::string address = co_await directAddress(environment, file, baseAddress, false);
            co_return RoutedSource{SendRoute::direct(mediaSummaryLine(outcome->info)), std::move(address)};
        }
        case Verdict::Kind::transcode:
            break;
    }
    RoutedSource routed = co_await transcodeStep(environment, file.string(), outcome->info, title, baseAddress);
    co_return routed;
}

asio::awaitable<RoutedSource> linkRoute(SendEnvironment environment, boost::urls::url link, std::string title,
                                        std::string baseAddress, std::uint16_t port) {
    const std::string text(link.buffer());
    // The kind is settled before any probing: an HLS link goes to the TV untouched and a DASH one
    // to its own session.
    const MediaURLKind kind = co_await classifyMediaURL(link, environment.web);
    if (kind == MediaURLKind::hls) co_return RoutedSource{SendRoute::direct("HLS"), text};
    if (kind == MediaURLKind::dash) {
        RoutedSource routed = co_await dashRoute(environment, text, title, baseAddress, port);
        co_return routed;
    }
    const std::optional<ProbeOutcome> outcome = co_await environment.probes.probeOutcome(link);
    if (!outcome) co_return RoutedSource{SendRoute::direct("Link"), text};
    switch (outcome->verdict.kind) {
        case Verdict::Kind::direct:
            co_return RoutedSource{SendRoute::direct(outcome->verdict.text), text};
        case Verdict::Kind::unreadable:
            co_return RoutedSource{SendRoute::direct(mediaSummaryLine(outcome->info)), text};
        case Verdict::Kind::transcode:
            break;
    }
    RoutedSource routed = co_await transcodeStep(environment, text, outcome->info, title, baseAddress);
    co_return routed;
}

}  // namespace

std::optional<SendSource> SendSource::parse(std::string_view text) {
    // A plain path is taken literally, so "%20" in it stays three characters, while the path of a
    // "file:" URL is decoded below.
    if (text.starts_with('/')) return SendSource::file(fs::path(text));
    // An absolute URI has a scheme and no fragment, so a relative text and a link with a "#" part
    // both give nothing.
    const auto parsed = boost::urls::parse_absolute_uri(text);
    if (!parsed) return std::nullopt;
    const std::string scheme = asciiLowercased(parsed->scheme());
    if (scheme == "file") {
        const std::string path = parsed->path();  // decoded
        if (!path.starts_with('/')) return std::nullopt;
        return SendSource::file(fs::path(path));
    }
    // The host test turns away texts such as "http:/movie", which parse but name no server.
    if ((scheme == "http" || scheme == "https") && parsed->has_authority() && !parsed->host().empty())
        return SendSource::link(boost::urls::url(*parsed));
    return std::nullopt;
}

std::string SendSource::text() const { return isFile() ? path().string() : std::string(url().buffer()); }

// The coroutines here take their arguments by value, so each frame owns its copies while suspended
// and the caller's may go.
asio::awaitable<RoutedSource> routeFor(SendEnvironment environment, SendSource source, std::string title,
                                       std::string baseAddress, std::uint16_t port) {
    if (source.isFile()) {
        RoutedSource routed = co_await fileRoute(environment, source.path(), std::move(title), baseAddress, port);
        co_return routed;
    }
    RoutedSource routed = co_await linkRoute(environment, source.url(), std::move(title), baseAddress, port);
    co_return routed;
}

asio::awaitable<std::string> directAddress(SendEnvironment environment, fs::path file, std::string baseAddress,
                                           bool wholeFolder) {
    const std::optional<std::vector<std::string>> components = co_await environment.shares.sharePathComponents(file);
    std::string path;
    // A file with share components is addressed by them and needs no token, so the width check
    // below concerns just files outside the shares.
    if (components) {
        // Components are encoded one at a time, which keeps the slashes between them as
        // separators.
        for (const auto& component : *components) path += "/" + encodedPathComponent(component);
    } else {
        // A token for a whole folder serves everything in it to anyone on the network.
        if (wholeFolder && isTooWideToShare(file.parent_path(), homeFolder())) refuse(tooWideSentence);
        std::string token;
        if (wholeFolder)
            token = co_await environment.sent.registerSentFolder(file);
        else
            token = co_await environment.sent.registerSentFile(file);
        // With the file name after the token, relative addresses resolve under the same token:
        // "seg1.ts" named in "/s/TOKEN/list.m3u8" becomes "/s/TOKEN/seg1.ts".
        path = "/s/" + token + "/" + encodedPathComponent(file.filename().string());
    }
    co_return checkedAddress(baseAddress + path, fileAddressSentence);
}

asio::awaitable<RoutedSource> dashRoute(SendEnvironment environment, std::string manifestURL, std::string title,
                                        std::string baseAddress, std::uint16_t port) {
    const std::shared_ptr<DASHSession> session = co_await environment.streams.sessionForURL(manifestURL);
    const DASHSession::Plan plan = co_await session->plan();
    switch (plan.kind) {
        case DASHSession::Plan::Kind::passthrough: {
            std::string address = checkedAddress(
                baseAddress + "/dash/" + session->id() + "/" + encodedPathComponent(hlsPlaylistName(title)),
                streamAddressSentence);
            co_return RoutedSource{SendRoute::stream(plan.text), std::move(address)};
        }
        case DASHSession::Plan::Kind::refuse:
            refuse(plan.text);
        case DASHSession::Plan::Kind::transcode:
            break;
    }
    // ffmpeg reads the relay's own playlist from this computer's server.
    const std::string local = checkedAddress(
        "http://127.0.0.1:" + std::to_string(port) + "/dash/" + session->id() + "/src.m3u8", dashVideoSentence);
    // The parse result can be dereferenced, because checkedAddress has already parsed this same
    // text.
    const std::optional<ProbeOutcome> outcome =
        co_await environment.probes.probeOutcome(boost::urls::url(*boost::urls::parse_absolute_uri(local)));
    // An outcome without video, such as sound alone, is refused like a failed probe.
    if (!outcome || !outcome->info.video) refuse(dashVideoSentence);
    // The transcoder's source is the relay's local playlist, not the address of the manifest.
    RoutedSource routed = co_await transcodeStep(environment, local, outcome->info, std::move(title), baseAddress);
    co_return routed;
}

std::string hlsPlaylistName(std::string_view title) {
    // Names the session's own files could carry: "v", "a1", "s2", "t3", "src".
    static const std::regex sessionFile("^[vat][0-9]+$");
    // A title equal to one of those names would give two playlists the same address, so "s2"
    // becomes "s2 (HLS).m3u8", while "Movie" becomes "Movie.m3u8".
    const bool clashes = title == "v" || title == "src" || parseStreamName(title).has_value() ||
                         (title.starts_with('s') && parseDecimalInteger(title.substr(1)).has_value()) ||
                         std::regex_match(title.begin(), title.end(), sessionFile);
    return std::string(title) + (clashes ? " (HLS)" : "") + ".m3u8";
}

std::string encodedPathComponent(std::string_view bytes) {
    // Neither "/" nor "%" is kept: a slash would split the component, and a bare percent sign
    // would read as the start of an escape.
    static constexpr std::string_view kept = "!$&'()*+,-.:=@_~";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(bytes.size());
    for (const char c : bytes) {
        // char may be signed. Without the cast a byte such as 0xC3 could be negative and give a
        // negative index into hex.
        const auto byte = static_cast<unsigned char>(c);
        const bool alphanumeric =
            (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
        if (alphanumeric || kept.find(c) != std::string_view::npos) {
            encoded += c;
        } else {
            encoded += '%';
            // The high four bits come first, then the low four: 0xC3 becomes "%C3".
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        }
    }
    return encoded;
}

std::string sendTitle(const SendSource& source) {
    if (!source.isFile()) return streamTitle(source.url());
    const fs::path& file = source.path();
    const std::string extension = lowercasedExtension(file);
    // A local playlist or manifest is titled by the same rules as a stream link, through its
    // "file:" URL.
    if (isPlaylistExtension(extension) || extension == "mpd") return repairedUTF8(streamTitle(fileURL(file)));
    // stem() drops just the last extension, so "Movie.2160p.mkv" gives "Movie.2160p". File names
    // needn't be UTF-8, hence the repair.
    return repairedUTF8(file.stem().string());
}

std::string baseAddress(const std::optional<std::string>& addressTowardTV,
                        const std::optional<std::string>& localHostName, std::uint16_t port) {
    std::string host = "localhost";
    // An empty string counts as missing. Given just the host name "den", the result uses
    // "den.local", the form that multicast DNS resolves.
    if (addressTowardTV && !addressTowardTV->empty())
        host = *addressTowardTV;
    else if (localHostName && !localHostName->empty())
        host = *localHostName + ".local";
    return "http://" + host + ":" + std::to_string(port);
}

bool isTooWideToShare(const fs::path& folder, const std::optional<fs::path>& home) {
    // Links resolved, "." and ".." gone, no trailing "/": two spellings of one folder compare equal.
    auto resolved = [](const fs::path& path) {
        std::error_code error;
        // The weak form accepts a path whose last parts don't exist and resolves the links in the
        // part that does.
        fs::path result = fs::weakly_canonical(path, error);
        if (error) result = path.lexically_normal();
        // A trailing slash leaves an empty file name: "/home/me/" becomes "/home/me" here. The
        // root has no file name either and is left as it is.
        if (!result.has_filename() && result != result.root_path()) result = result.parent_path();
        return result;
    };
    const fs::path judged = resolved(folder);
    // Just an exact match is too wide: a folder inside the home folder passes.
    return judged == judged.root_path() || (home && judged == resolved(*home));
}

}  // namespace velmora
