/*
 * Finds a working ffmpeg and ffprobe pair and builds the input arguments for running them. The
 * search goes from a list of candidate folders, in order of preference, to a check that runs both
 * programs and parses what ffmpeg prints about its version and encoders; the first folder to pass
 * wins. Separately, inputArguments turns a file or link into options that limit which protocols
 * ffmpeg may open for it.
 */
#include "media/ffmpeg_tools.h"

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdlib>

#include "base/ascii_case.h"
#include "base/process_runner.h"
#include "base/utf8_text.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

// A healthy ffmpeg answers these at once; one that hangs is not a working pair.
constexpr auto checkTimeLimit = std::chrono::seconds(15);

// These lists keep the two kinds of input apart: a local file can't make ffmpeg open a network
// address, and a remote one can't make it read local files.
const char* const fileProtocols = "file";
const char* const remoteProtocols = "http,https,tls,tcp,crypto";

// "." and ".." resolved, no trailing separator; symbolic links are not followed.
fs::path standardized(const fs::path& folder) {
    fs::path normal = folder.lexically_normal();
    // "/usr/bin/" has an empty last part, so its parent "/usr/bin" is taken. The root has no
    // relative path and stays "/".
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

std::string expandTilde(const std::string& folder) {
    // "~/tools" becomes HOME plus "/tools"; "~name/tools" is left as it is.
    if (folder != "~" && !folder.starts_with("~/")) return folder;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + folder.substr(1);
}

bool isExecutableFile(const fs::path& path) { return ::access(path.c_str(), X_OK) == 0; }

// With keepEmpty, two blanks in a row yield an empty word between them, so positions count single
// blanks; without it, runs of blanks act as one separator.
std::vector<std::string> splitAtBlanks(std::string_view text, bool keepEmpty) {
    std::vector<std::string> words;
    for (;;) {
        const size_t blank = text.find(' ');
        const std::string_view word = text.substr(0, blank);
        if (keepEmpty || !word.empty()) words.emplace_back(word);
        if (blank == std::string_view::npos) return words;
        text.remove_prefix(blank + 1);
    }
}

}  // namespace

bool FFmpegTools::isBundled() const {
    // Both sides are normalized because the bundled path contains "..":
    // "/opt/v/bin/../libexec/velmora-companion" has to equal "/opt/v/libexec/velmora-companion".
    return standardized(ffmpeg.parent_path()).string() == standardized(bundledToolsFolder()).string();
}

void to_json(nlohmann::json& json, const FFmpegTools& tools) {
    json = {{"ffmpeg", tools.ffmpeg.string()},
            {"ffprobe", tools.ffprobe.string()},
            {"version", tools.version},
            {"encoders", tools.encoders}};
}

void from_json(const nlohmann::json& json, FFmpegTools& tools) {
    // at throws when a key is missing, so all four keys are required.
    tools.ffmpeg = json.at("ffmpeg").get<std::string>();
    tools.ffprobe = json.at("ffprobe").get<std::string>();
    tools.version = json.at("version").get<std::string>();
    tools.encoders = json.at("encoders").get<std::set<std::string>>();
}

fs::path bundledToolsFolder() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    // The empty path means there is no bundled folder, and toolsSearchFolders leaves it out.
    if (error) return {};
    return executable.parent_path() / ".." / "libexec" / "velmora-companion";
}

// The order is the preference: the user's folder, the bundled one, the usual places, then PATH.
// Repeats stay in, so a folder that fails may be tried again.
std::vector<fs::path> toolsSearchFolders(const std::optional<std::string>& customFolder, const fs::path& bundledFolder,
                                         const char* pathVariable) {
    std::vector<fs::path> folders;
    if (customFolder && !customFolder->empty()) folders.emplace_back(expandTilde(*customFolder));
    if (!bundledFolder.empty()) folders.push_back(bundledFolder);
    for (const char* folder : {"/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin", "/usr/bin"}) {
        folders.emplace_back(folder);
    }
    // A relative entry would make the tools depend on the current folder.
    std::string_view rest = pathVariable ? pathVariable : "";
    // "/usr/bin:bin::/x" adds "/usr/bin" and "/x"; the relative and the empty entry are skipped.
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (entry.starts_with('/')) folders.emplace_back(entry);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return folders;
}

asio::awaitable<std::optional<FFmpegTools>> locateTools(std::optional<std::string> customFolder) {
    co_return co_await locateToolsIn(toolsSearchFolders(customFolder, bundledToolsFolder(), std::getenv("PATH")));
}

// Both programs must come from the same folder; a lone ffmpeg is passed over, not paired with an
// ffprobe from elsewhere. The list is taken by value so that it lives in the coroutine while a
// check is suspended.
asio::awaitable<std::optional<FFmpegTools>> locateToolsIn(std::vector<fs::path> folders) {
    for (const fs::path& folder : folders) {
        const fs::path base = fs::absolute(folder);
        fs::path ffmpeg = base / "ffmpeg";
        fs::path ffprobe = base / "ffprobe";
        if (!isExecutableFile(ffmpeg) || !isExecutableFile(ffprobe)) continue;
        if (auto tools = co_await checkToolsFolder(std::move(ffmpeg), std::move(ffprobe))) co_return tools;
    }
    co_return std::nullopt;
}

// An empty result means "try the next folder": it covers a non-zero exit from either version call
// and a ProcessRunner failure in any of the three calls. Each call gets the full time limit, so
// one folder can take up to three times that.
asio::awaitable<std::optional<FFmpegTools>> checkToolsFolder(fs::path ffmpeg, fs::path ffprobe) {
    const std::vector<std::string> versionArguments{"-hide_banner", "-version"};
    const std::vector<std::string> encoderArguments{"-hide_banner", "-encoders"};
    try {
        const auto version = co_await ProcessRunner::runTool(ffmpeg, versionArguments, checkTimeLimit);
        if (version.status != 0) co_return std::nullopt;
        const auto probeVersion = co_await ProcessRunner::runTool(ffprobe, versionArguments, checkTimeLimit);
        if (probeVersion.status != 0) co_return std::nullopt;
        const auto encoders = co_await ProcessRunner::runTool(ffmpeg, encoderArguments, checkTimeLimit);
        co_return FFmpegTools{std::move(ffmpeg), std::move(ffprobe),
                              parseVersionWord(repairedUTF8(version.stdoutBytes)),
                              parseEncoderList(repairedUTF8(encoders.stdoutBytes))};
    } catch (const ProcessRunner::Failure&) {
        co_return std::nullopt;
    }
}

std::string parseVersionWord(std::string_view versionOutput) {
    const std::vector<std::string> words = splitAtBlanks(versionOutput.substr(0, versionOutput.find('\n')), true);
    return words.size() >= 3 ? words[2] : "unknown";
}

std::set<std::string> parseEncoderList(std::string_view text) {
    std::set<std::string> encoders;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::vector<std::string> words = splitAtBlanks(text.substr(0, end), false);
        // An encoder's line starts with six flag characters and then its name: " V....D libx264
        // ..." yields "libx264". The legend line " V..... = Video" has the same shape, hence the
        // test for "="; headings and the dashed rule have too few words.
        if (words.size() >= 2 && words[0].size() == 6 && words[1] != "=") encoders.insert(words[1]);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return encoders;
}

UnsupportedSourceError::UnsupportedSourceError(std::string_view scheme)
    : UserError("Can't open a \"" + std::string(scheme) + "\" link: only http and https links are supported.") {}

std::vector<std::string> inputArguments(const fs::path& file) {
    // The whitelist has to stand before -i, as ffmpeg applies options to the input that follows
    // them. An absolute path also keeps a name like "a:b.mkv" from being read as protocol "a".
    return {"-protocol_whitelist", fileProtocols, "-i", fs::absolute(file).string()};
}

std::vector<std::string> inputArguments(boost::urls::url_view url) {
    const std::string scheme = asciiLowercased(std::string(url.scheme()));
    // path() is percent-decoded, so "/a%20b.mkv" names the file "/a b.mkv". The link then gets the
    // local whitelist.
    if (scheme == "file") return inputArguments(fs::path(std::string(url.path())));
    if (scheme != "http" && scheme != "https") throw UnsupportedSourceError(url.scheme());

    // rw_timeout is in microseconds, so a stalled connection is given up after 20 seconds.
    std::vector<std::string> arguments{"-protocol_whitelist", remoteProtocols, "-rw_timeout", "20000000"};
    // These options belong to the HLS reader, and ffmpeg refuses options its input doesn't know,
    // so they are added for playlists only. The path excludes the query, so "/live.M3U8?t=1"
    // counts as one.
    if (asciiLowercased(fs::path(std::string(url.path())).extension().string()) == ".m3u8") {
        arguments.insert(arguments.end(),
                         {"-allowed_extensions", "ALL", "-allowed_segment_extensions", "ALL", "-extension_picky", "0"});
    }
    // Unlike the file case, the link is passed on as written, still percent-encoded.
    arguments.insert(arguments.end(), {"-i", std::string(url.buffer())});
    return arguments;
}

}  // namespace velmora
