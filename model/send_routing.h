#pragma once

// How a video or link reaches the Apple TV, and the address the TV is told to play.
//
//   SendSource source = *SendSource::parse("/home/ann/Films/Movie.mkv");
//   RoutedSource routed = co_await routeFor(environment, source, sendTitle(source), base, port);
//   co_await client.play(routed.address);
//
// A file of this computer is served unchanged (under its shared folder, or under a token
// of the sent files), relayed (a DASH manifest) or transcoded to HLS; a link is played by
// the TV itself, relayed or transcoded. routeFor fails with TVClientFailure `refused` and
// one of these sentences:
//   "This file isn't there any more."                              (checked before anything else)
//   "Put this playlist in a folder of its own, or share its folder."  (a playlist in / or the home folder)
//   "The companion's ffmpeg didn't start, so it can't read videos. …"  (no probe outcome for a file)
//   "Couldn't make an address for this file." / "… this video." / "… this stream."
//   "The companion couldn't read this DASH stream's video."
//   a DASH plan's refusal
// and passes on unchanged what the services raise: TranscodeRefusal, and the DASH
// relay's failures. What a routing registered or started stays with the services.

#include <boost/asio/awaitable.hpp>
#include <boost/url/url.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/http_fetch.h"

namespace velmora {

namespace asio = boost::asio;

class ProbeCache;
class TranscodeManager;
class ShareRegistry;
class SentFiles;
class DASHSessions;

// The services a send uses; the application model fills it once.
struct SendEnvironment {
    // The local HTTP server's port; none while it does not listen. Runs on the main executor.
    std::function<std::optional<std::uint16_t>()> port;
    ProbeCache& probes;
    TranscodeManager& transcoder;
    ShareRegistry& shares;
    SentFiles& sent;
    DASHSessions& streams;
    // The stream relay's client: a link whose address says nothing is classified by its first bytes.
    HttpClient& web;
};

// What the user sends: a file of this computer (an absolute path) or an http or https link.
class SendSource {
public:
    static SendSource file(std::filesystem::path path) { return SendSource(std::move(path)); }
    static SendSource link(boost::urls::url url) { return SendSource(std::move(url)); }
    // A path beginning with "/", a "file:" URL, or an http or https link; none otherwise.
    static std::optional<SendSource> parse(std::string_view text);

    bool isFile() const { return std::holds_alternative<std::filesystem::path>(value_); }
    // Of a file.
    const std::filesystem::path& path() const { return std::get<std::filesystem::path>(value_); }
    // Of a link.
    const boost::urls::url& url() const { return std::get<boost::urls::url>(value_); }
    // The file's path, or the link's text: the key of its recent send.
    std::string text() const;

    bool operator==(const SendSource& other) const { return text() == other.text() && isFile() == other.isFile(); }

private:
    explicit SendSource(std::filesystem::path path) : value_(std::move(path)) {}
    explicit SendSource(boost::urls::url url) : value_(std::move(url)) {}
    std::variant<std::filesystem::path, boost::urls::url> value_;
};

// How the current item reaches the TV; the texts are labels for the now-playing card.
struct SendRoute {
    enum class Case { direct, stream, transcode };
    Case which = Case::direct;
    // `direct`: "HLS", "Link", a direct verdict's sentence or a media summary line;
    // `stream`: the relay plan's summary.
    std::string label;
    // `transcode`: the source's media summary line, the output's short text, the session's id.
    std::string from;
    std::string to;
    std::string session;

    static SendRoute direct(std::string label) { return {Case::direct, std::move(label), {}, {}, {}}; }
    static SendRoute stream(std::string summary) { return {Case::stream, std::move(summary), {}, {}, {}}; }
    static SendRoute transcode(std::string from, std::string to, std::string session) {
        return {Case::transcode, {}, std::move(from), std::move(to), std::move(session)};
    }
    bool operator==(const SendRoute&) const = default;
};

struct RoutedSource {
    SendRoute route;
    std::string address;  // an absolute URL text
    bool operator==(const RoutedSource&) const = default;
};

asio::awaitable<RoutedSource> routeFor(SendEnvironment environment, SendSource source, std::string title,
                                       std::string baseAddress, std::uint16_t port);

// The address of a file of this computer: under its shared folder, else under a sent-files
// token of the file, or of its folder when `wholeFolder` (a playlist's segments lie beside it).
asio::awaitable<std::string> directAddress(SendEnvironment environment, std::filesystem::path file,
                                           std::string baseAddress, bool wholeFolder);

// A DASH manifest relayed as HLS, transcoded from the relay's own playlist, or refused.
asio::awaitable<RoutedSource> dashRoute(SendEnvironment environment, std::string manifestURL, std::string title,
                                        std::string baseAddress, std::uint16_t port);

// The file name of a transcode's or relay's master playlist: title + ".m3u8", with " (HLS)"
// before the extension when the title could be taken for one of the session's own files.
std::string hlsPlaylistName(std::string_view title);

// One path piece of an address: every byte but the ASCII letters and digits and
// ! $ & ' ( ) * + , - . : = @ _ ~ as %XX, so that a name that is not UTF-8 forms an address too.
std::string encodedPathComponent(std::string_view bytes);

// The display title of a source: a playlist's or link's stream title, else the file's name
// without its extension (as UTF-8, invalid bytes replaced).
std::string sendTitle(const SendSource& source);

// Where the TV finds this computer's server: "http://" + host + ":" + port, the host being
// this computer's address toward the TV, else its local host name + ".local", else "localhost".
std::string baseAddress(const std::optional<std::string>& addressTowardTV,
                        const std::optional<std::string>& localHostName, std::uint16_t port);

// A folder too wide to hand out as a whole under a token: the root or the home folder.
bool isTooWideToShare(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& home);

}  // namespace velmora
