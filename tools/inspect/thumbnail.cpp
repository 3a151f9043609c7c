/*
 * Makes thumbnails for the files named on the command line and prints one JSON line per file. One
 * io_context is run twice on the calling thread: first to find ffmpeg and ffprobe, then to carry
 * all thumbnail requests together. Results are collected by index, so the output follows the
 * argument order whichever request ends first.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <charconv>
#include <future>
#include <iostream>
#include <stdexcept>

#include "base/support_folders.h"
#include "media/ffmpeg_tools.h"
#include "tools/inspect/command.h"
#include "transcode/thumbnailer.h"

namespace velmora::inspect {
namespace {

// The whole text has to be a number: "12.5" gives 12.5, while "12s" stops at the s and throws, as
// does an empty text.
double readSeconds(const std::string& text) {
    double seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("not a number of seconds: " + text);
    return seconds;
}

// thumbnail [--tools DIR] [--duration SECONDS] FILE...: one thumbnailer over
// the program's Thumbnails folder is asked for every FILE at once; prints per
// FILE, in order, the path of its JPEG or null (exit 1 when any is null).
int runThumbnail(const std::vector<std::string>& args) {
    std::optional<std::string> toolsFolder;
    std::optional<double> duration;
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // An option given as the last word has no value and falls through to the file list.
        if ((args[i] == "--tools" || args[i] == "--duration") && i + 1 < args.size()) {
            if (args[i] == "--tools")
                toolsFolder = args[i + 1];
            else
                duration = readSeconds(args[i + 1]);
            ++i;
        } else {
            files.emplace_back(args[i]);
        }
    }
    if (files.empty()) throw std::invalid_argument("thumbnail takes at least one file");

    asio::io_context io;
    auto located = asio::co_spawn(io, locateTools(toolsFolder), asio::use_future);
    io.run();
    const std::optional<FFmpegTools> tools = located.get();

    std::vector<std::optional<std::filesystem::path>> pictures(files.size());
    if (tools) {
        Thumbnailer thumbnailer(io.get_executor(), hlsCacheDirectory().parent_path() / "Thumbnails");
        std::vector<std::future<std::optional<std::filesystem::path>>> requests;
        for (const auto& file : files)
            requests.push_back(asio::co_spawn(io, thumbnailer.thumbnail(file, duration, *tools), asio::use_future));
        // The first run() ended for lack of work and left the context stopped. Without restart()
        // the second would return at once and get() below would wait forever.
        io.restart();
        io.run();
        for (std::size_t i = 0; i < files.size(); ++i) pictures[i] = requests[i].get();
    } else {
        // The pictures stay empty, so every file still gets its null line and the exit status is
        // 1.
        std::cerr << "ffmpeg and ffprobe were not found\n";
    }

    bool missing = false;
    for (const auto& picture : pictures) {
        missing = missing || !picture;
        std::cout << (picture ? nlohmann::json(picture->string()) : nlohmann::json()).dump() << '\n';
    }
    return missing ? 1 : 0;
}

const Registration thumbnailCommand{"thumbnail", "[--tools DIR] [--duration SECONDS] FILE...", runThumbnail};

}  // namespace
}  // namespace velmora::inspect
