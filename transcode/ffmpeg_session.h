#pragma once

// Transcode sessions that run ffmpeg into their folder.

#include <boost/asio/any_io_executor.hpp>

#include <memory>

#include "transcode/managed_session.h"

namespace velmora {

// A session over `setup.directory`, taking over what an earlier session left there. Never fails.
std::shared_ptr<ManagedTranscodeSession> makeFFmpegTranscodeSession(asio::any_io_executor executor,
                                                                    TranscodeSessionSetup setup);

}  // namespace velmora
