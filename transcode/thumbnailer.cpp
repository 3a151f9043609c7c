/*
 * Makes one still JPEG of a video with ffmpeg and keeps it in a folder under a name derived from
 * the source. A request hops onto the actor's strand and returns a picture that is already there
 * or joins a grab in flight; otherwise it registers a grab of its own and starts ffmpeg on the
 * inner executor. The map of running grabs is touched on the strand, so it needs no lock. A
 * failure ends as an empty optional that nothing records, so a later request starts over.
 */
#include "transcode/thumbnailer.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/process_runner.h"
#include "transcode/session_id.h"

namespace velmora {

namespace fs = std::filesystem;

// One running frame grab; later requests for the same picture wait for `finished`.
struct Thumbnailer::Grab {
    // An expiry at time_point::max() never comes, so the timer serves as a signal: waiters wake
    // when cancel() is called.
    explicit Grab(const asio::strand<asio::any_io_executor>& strand)
        : finished(strand, asio::steady_timer::time_point::max()) {}

    // Tells a waiter whether `result` is final; one that wakes while it is false goes back to
    // waiting.
    bool done = false;
    std::optional<fs::path> result;
    asio::steady_timer finished;
};

namespace {

// Runs off the thumbnailer's strand, so other requests go on meanwhile.
asio::awaitable<std::optional<fs::path>> grabFrame(fs::path ffmpeg, std::vector<std::string> arguments, fs::path jpeg) {
    bool made = false;
    try {
        const auto output = co_await ProcessRunner::runTool(ffmpeg, std::move(arguments));
        std::error_code error;
        // Exit status 0 isn't enough: ffmpeg can end well without writing a frame, for instance
        // when the seek lands past the end.
        made = output.status == 0 && fs::exists(jpeg, error);
    } catch (const ProcessRunner::Failure&) {}
    if (made) co_return jpeg;
    // A picture that a failed run left half-written would otherwise be shown for good.
    std::error_code ignored;
    fs::remove(jpeg, ignored);
    co_return std::nullopt;
}

}  // namespace

std::string thumbnailStem(const fs::path& video) { return sha256Prefix(sourceStampText(video.string()), 12); }

std::string thumbnailSeekText(std::optional<double> duration) {
    double seek = 0;
    // A 600 s video is grabbed at 60.00 and a 3600 s one at 90.00, not 360; a negative, infinite
    // or NaN duration gives 0.00.
    if (duration && std::isfinite(*duration)) seek = std::min(90.0, std::max(0.0, 0.1 * *duration));
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seek);
    return text;
}

std::vector<std::string> thumbnailArguments(const std::string& seek, const fs::path& video, const fs::path& jpeg) {
    // -ss stands before -i, so ffmpeg seeks in the input instead of decoding and dropping all
    // frames up to that time.
    std::vector<std::string> arguments{"-hide_banner", "-loglevel", "error", "-nostdin", "-ss", seek};
    // Ends with "-i" and the video; the protocol list keeps ffmpeg to the file.
    for (auto& word : inputArguments(video)) arguments.push_back(std::move(word));
    for (const char* word : {"-frames:v", "1", "-vf", "scale=640:-2", "-q:v", "4", "-y"}) arguments.emplace_back(word);
    arguments.push_back(jpeg.string());
    return arguments;
}

Thumbnailer::Thumbnailer(asio::any_io_executor executor, fs::path folder)
    : Actor(std::move(executor)), folder_(std::move(folder)) {
    std::error_code ignored;
    fs::create_directories(folder_, ignored);
}

asio::awaitable<std::optional<fs::path>> Thumbnailer::thumbnail(fs::path video, std::optional<double> duration,
                                                                FFmpegTools tools) {
    return onActor(thumbnailOnActor(std::move(video), duration, std::move(tools)));
}

asio::awaitable<std::optional<fs::path>> Thumbnailer::thumbnailOnActor(fs::path video, std::optional<double> duration,
                                                                       FFmpegTools tools) {
    std::error_code error;
    const fs::path absolute = fs::absolute(video, error);
    // A relative and an absolute path to one file thus give the same stem; if the conversion
    // fails, the path is used as given.
    if (!error) video = absolute;
    const std::string stem = thumbnailStem(video);
    const fs::path jpeg = folder_ / (stem + ".jpg");
    if (fs::exists(jpeg, error)) co_return jpeg;

    if (auto found = inFlight_.find(stem); found != inFlight_.end()) {
        auto grab = found->second;
        while (!grab->done) co_await grab->finished.async_wait(asio::as_tuple(asio::use_awaitable));
        co_return grab->result;
    }

    auto grab = std::make_shared<Grab>(strand());
    inFlight_[stem] = grab;
    auto arguments = thumbnailArguments(thumbnailSeekText(duration), video, jpeg);
    std::optional<fs::path> result;
    // An exception must not leave from here: it would skip the lines below that wake the waiters
    // and drop the map entry.
    try {
        auto run = asio::co_spawn(strand().get_inner_executor(), grabFrame(tools.ffmpeg, std::move(arguments), jpeg),
                                  asio::use_awaitable);
        result = co_await std::move(run);
    } catch (const std::exception&) {}
    // Result and flag are set before the cancel, so woken waiters find both. They hold the grab by
    // shared_ptr, so erasing the map entry doesn't destroy it under them.
    grab->result = result;
    grab->done = true;
    grab->finished.cancel();
    inFlight_.erase(stem);
    co_return result;
}

}  // namespace velmora
