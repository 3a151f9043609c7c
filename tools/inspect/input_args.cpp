/*
 * Prints the arguments that inputArguments gives for one source as a single line of JSON, choosing
 * the overload for paths or for URLs by the form of the word.
 */
#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include <iostream>

#include "media/ffmpeg_tools.h"
#include "tools/inspect/command.h"

namespace {

// A word with "://" in it is a link, anything else a file path.
int runInputArgs(const std::vector<std::string>& args) {
    if (args.size() != 1) throw std::invalid_argument("input-args takes one URL or path");
    const std::string& source = args[0];
    std::vector<std::string> arguments;
    // Paths skip the URL parser: "a b.mkv" goes on unchanged, while a link with a raw space fails
    // parse_uri.
    if (source.find("://") == std::string::npos) {
        arguments = velmora::inputArguments(std::filesystem::path(source));
    } else {
        auto url = boost::urls::parse_uri(source);
        if (!url) throw std::invalid_argument("not a valid URL: " + source);
        arguments = velmora::inputArguments(*url);
    }
    std::cout << nlohmann::json(arguments).dump() << '\n';
    return 0;
}

const velmora::inspect::Registration inputArgsCommand{"input-args", "URL-or-PATH", runInputArgs};

}  // namespace
