#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/url/url_view.hpp>
#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/user_error.h"

namespace velmora {

namespace asio = boost::asio;

// A working ffmpeg and ffprobe pair, found by locateTools.
struct FFmpegTools {
    std::filesystem::path ffmpeg;
    std::filesystem::path ffprobe;
    // The version word of "ffmpeg -version", or "unknown".
    std::string version;
    // What "ffmpeg -encoders" lists, such as "libx264" or "hevc_vaapi".
    std::set<std::string> encoders;

    // The pair is the copy installed with this program.
    bool isBundled() const;

    bool operator==(const FFmpegTools&) const = default;
};

void to_json(nlohmann::json& json, const FFmpegTools& tools);
void from_json(const nlohmann::json& json, FFmpegTools& tools);

// Where this program installs its own copy: "../libexec/velmora-companion"
// beside its executable.
std::filesystem::path bundledToolsFolder();

// The folders searched, in order: the custom folder (when not empty; a
// leading "~" is the home folder), the program's own folder, the usual
// install folders, then the absolute folders of `pathVariable`.
std::vector<std::filesystem::path> toolsSearchFolders(const std::optional<std::string>& customFolder,
                                                      const std::filesystem::path& bundledFolder,
                                                      const char* pathVariable);

// The first folder of the search whose ffmpeg and ffprobe both run; nothing
// when there is none. Never fails.
asio::awaitable<std::optional<FFmpegTools>> locateTools(std::optional<std::string> customFolder);
// The same over a given list of folders, tried one after another.
asio::awaitable<std::optional<FFmpegTools>> locateToolsIn(std::vector<std::filesystem::path> folders);
// Runs "ffmpeg -version", "ffprobe -version" and "ffmpeg -encoders" of one
// candidate; nothing when a version run can't start or exits non-zero, or the
// encoder run can't start.
asio::awaitable<std::optional<FFmpegTools>> checkToolsFolder(std::filesystem::path ffmpeg,
                                                             std::filesystem::path ffprobe);

// The third blank-separated word of the first line of "ffmpeg -version", or "unknown".
std::string parseVersionWord(std::string_view versionOutput);
// The encoder names of "ffmpeg -hide_banner -encoders".
std::set<std::string> parseEncoderList(std::string_view text);

// A link that ffmpeg is not allowed to open.
class UnsupportedSourceError : public UserError {
public:
    explicit UnsupportedSourceError(std::string_view scheme);
};

// The options that name one source for ffmpeg or ffprobe, ending with "-i"
// and the source. Each limits the protocols ffmpeg may open for that source,
// so a remote playlist can't make it read local files, nor a local one reach
// the network.
std::vector<std::string> inputArguments(const std::filesystem::path& file);
// "file", "http" and "https" links; any other scheme throws UnsupportedSourceError.
std::vector<std::string> inputArguments(boost::urls::url_view url);

}  // namespace velmora
