#include "transcode/ffmpeg_session.h"

namespace velmora {

// Until sessions run ffmpeg, the manager refuses every source.
std::shared_ptr<ManagedTranscodeSession> makeFFmpegTranscodeSession(asio::any_io_executor, TranscodeSessionSetup) {
    throw TranscodeRefusal("Transcoding isn't available in this build yet.");
}

}  // namespace velmora
