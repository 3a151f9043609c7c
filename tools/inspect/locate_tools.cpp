/*
 * Runs the tool search on a local io_context and prints the folder, version, paths and encoders of
 * the pair it finds, or null.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <iostream>

#include "media/ffmpeg_tools.h"
#include "tools/inspect/command.h"

namespace {

// Prints the pair that the program would use, or null (status 1) when there is none.
int runLocateTools(const std::vector<std::string>& args) {
    std::optional<std::string> customFolder;
    // Without an argument the folder stays unset, which is different from passing an empty one;
    // words after the first are ignored.
    if (!args.empty()) customFolder = args[0];
    boost::asio::io_context context;
    auto found = boost::asio::co_spawn(context, velmora::locateTools(customFolder), boost::asio::use_future);
    context.run();
    const std::optional<velmora::FFmpegTools> tools = found.get();
    if (!tools) {
        std::cout << "null\n";
        return 1;
    }
    // ordered_json prints the keys in the order written here, whereas the plain json type would
    // sort them by name and put encoders first.
    const nlohmann::ordered_json json{{"folder", tools->ffmpeg.parent_path().string()},
                                      {"version", tools->version},
                                      {"isBundled", tools->isBundled()},
                                      {"ffmpeg", tools->ffmpeg.string()},
                                      {"ffprobe", tools->ffprobe.string()},
                                      {"encoders", tools->encoders}};
    std::cout << json.dump(2) << '\n';
    return 0;
}

const velmora::inspect::Registration locateToolsCommand{"locate-tools", "[FOLDER]", runLocateTools};

}  // namespace
