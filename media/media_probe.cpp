/*
 * Runs ffprobe on one source and turns its JSON into a ProbeOutcome. The exit status steers
 * probeMedia: 0 with a "format" entry gives a result, 0 without one or 1 throws MediaProbeFailure
 * with ffprobe's own last words, and any other status throws ProbeInterruptedError. fileURL puts a
 * local path into the URL form that probeMedia takes.
 */
#include "media/media_probe.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "base/process_runner.h"
#include "media/link_redact.h"

namespace velmora {
namespace {

// ffprobe itself exits with 0 or 1; any other status is a signal's number or no status at all.
constexpr int ffprobeErrorStatus = 1;

std::vector<std::string> probeArguments(const boost::urls::url& source) {
    std::vector<std::string> arguments{"-v", "error", "-hide_banner", "-of", "json", "-show_format", "-show_streams"};
    // Throws for a scheme ffmpeg may not open, so no process is started for such a link.
    std::vector<std::string> input = inputArguments(source);
    arguments.insert(arguments.end(), input.begin(), input.end());
    return arguments;
}

std::string lastErrorLine(const std::string& errorText) {
    std::string last;
    std::size_t start = 0;
    while (start <= errorText.size()) {
        std::size_t end = errorText.find('\n', start);
        if (end == std::string::npos) end = errorText.size();
        // Empty lines are skipped, so "a\nb\n" gives "b" despite its final newline.
        if (end > start) last = errorText.substr(start, end - start);
        start = end + 1;
    }
    return last.empty() ? "ffprobe failed" : last;
}

bool isLink(const boost::urls::url& source) { return source.scheme_id() != boost::urls::scheme::file; }

}  // namespace

asio::awaitable<ProbeOutcome> probeMedia(boost::urls::url source, FFmpegTools tools) {
    std::vector<std::string> arguments = probeArguments(source);
    ProcessRunner::Output output = co_await ProcessRunner::runTool(tools.ffprobe, std::move(arguments), probeTimeLimit);

    if (output.status == 0) {
        // With `false`, broken JSON gives a discarded value instead of an exception. That is no
        // object, so it ends in the failure below.
        nlohmann::json probe = nlohmann::json::parse(output.stdoutBytes, nullptr, false);
        if (probe.is_object() && probe.contains("format"))
            co_return probeOutcomeFromJSON(probe, std::string(source.path()));
    } else if (output.status != ffprobeErrorStatus) {
        std::string sentence = "ffprobe ended without an answer";
        // A status of 9 reads "(signal 9)"; a negative one names no signal.
        if (output.status > 0) sentence += " (signal " + std::to_string(output.status) + ")";
        throw ProbeInterruptedError(sentence + ".");
    }
    std::string reason = lastErrorLine(output.stderrText());
    // ffprobe's messages can quote the source, and a link may carry a password or token.
    if (isLink(source)) reason = withoutLinkSecrets(std::move(reason), source);
    throw MediaProbeFailure(reason);
}

boost::urls::url fileURL(const std::filesystem::path& path) {
    boost::urls::url url;
    url.set_scheme_id(boost::urls::scheme::file);
    url.set_encoded_host("");
    url.set_path(std::filesystem::absolute(path).string());
    return url;
}

}  // namespace velmora
