#include "transcode/transcode_service.h"

#include "base/decimal_integer.h"

namespace velmora {

std::string TranscodeSession::Stream::name() const {
    return kind == Kind::video ? std::string("v") : "a" + std::to_string(number);
}

// Reverses Stream::name: "a3" becomes audio track 3, while a lone "a" is refused. Whether the
// track exists is left to the caller.
std::optional<TranscodeSession::Stream> parseStreamName(std::string_view text) {
    if (text == "v") return TranscodeSession::Stream::video();
    if (text.size() < 2 || text.front() != 'a') return std::nullopt;
    auto number = parseDecimalInteger(text.substr(1));
    if (!number) return std::nullopt;
    return TranscodeSession::Stream::audio(*number);
}

asio::awaitable<std::shared_ptr<TranscodeSession>> NoTranscodeService::transcodeSessionForID(std::string) {
    co_return nullptr;
}

asio::awaitable<std::shared_ptr<TranscodeSession>> NoTranscodeService::transcodeSessionForSource(
    std::string, std::shared_ptr<const MediaInfo>, std::optional<std::string>) {
    throw TranscodeRefusal(std::string(noFFmpegTranscodeMessage));
    // Not reached, but it makes this function a coroutine, so the refusal is thrown when the
    // result is awaited.
    co_return nullptr;
}

}  // namespace velmora
