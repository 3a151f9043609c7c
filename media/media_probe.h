#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include <chrono>
#include <string>
#include <string_view>

#include "base/user_error.h"
#include "media/ffmpeg_tools.h"
#include "media/probe_outcome.h"

namespace velmora {

// Longest wait for one ffprobe answer; the child is killed after it.
inline constexpr std::chrono::seconds probeTimeLimit{60};

// ffprobe ended without an answer of its own (killed by a signal): nothing
// about the file should be remembered from it.
class ProbeInterruptedError : public UserError {
public:
    using UserError::UserError;
};

// Runs ffprobe on a file URL or an http(s) link and gives its outcome.
// Throws MediaProbeFailure when ffprobe answered unusably (its last error line,
// or "ffprobe failed"); ProcessRunner::Failure when it could not start or ran
// past probeTimeLimit; ProbeInterruptedError when it was killed.
asio::awaitable<ProbeOutcome> probeMedia(boost::urls::url source, FFmpegTools tools);

// The "file://" URL of a path (a relative one is taken from the current folder).
boost::urls::url fileURL(const std::filesystem::path& path);

}  // namespace velmora
