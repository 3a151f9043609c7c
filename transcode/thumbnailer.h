#pragma once

// Still pictures of videos for the screens: one frame grabbed by ffmpeg,
// 640 pixels wide, kept as "<24 hex digits>.jpg" in one folder. The name
// hashes the video's path, size and modification time, so a changed video
// gets a new picture; pictures are never deleted.
//
//   std::optional<std::filesystem::path> jpeg = co_await thumbnailer.thumbnail(video, duration, tools);
//
// Never fails: ffmpeg that can't start, fails or writes nothing gives no
// picture, and the next request tries again.

#include <boost/asio/steady_timer.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/actor.h"
#include "media/ffmpeg_tools.h"

namespace velmora {

class Thumbnailer final : public Actor {
public:
    // Makes `folder` with its parents (an error is ignored).
    Thumbnailer(asio::any_io_executor executor, std::filesystem::path folder);

    // The JPEG of `video`, made now unless it exists. Requests for the same
    // picture while it is made share one ffmpeg run.
    asio::awaitable<std::optional<std::filesystem::path>> thumbnail(std::filesystem::path video,
                                                                    std::optional<double> duration, FFmpegTools tools);

    const std::filesystem::path& folder() const { return folder_; }

private:
    struct Grab;

    asio::awaitable<std::optional<std::filesystem::path>> thumbnailOnActor(std::filesystem::path video,
                                                                           std::optional<double> duration,
                                                                           FFmpegTools tools);

    std::filesystem::path folder_;
    std::map<std::string, std::shared_ptr<Grab>> inFlight_;
};

// "path|size|mtime" hashed: 24 lower-case hex digits.
std::string thumbnailStem(const std::filesystem::path& video);
// min(90, max(0, duration / 10)) with two decimals; "0.00" without a duration.
std::string thumbnailSeekText(std::optional<double> duration);
// ffmpeg's arguments that write one frame of `video` at `seek` to `jpeg`.
std::vector<std::string> thumbnailArguments(const std::string& seek, const std::filesystem::path& video,
                                            const std::filesystem::path& jpeg);

}  // namespace velmora
