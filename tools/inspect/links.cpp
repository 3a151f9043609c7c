/*
 * Runs the program's link helpers on command-line text: stable identifiers, normalized addresses,
 * titles and the kind of media behind a URL. The title and kind commands share parsedURL, so they
 * take exactly one well-formed URL, while the other two pass their text on unparsed.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/url/parse.hpp>

#include <iostream>
#include <stdexcept>

#include "base/http_fetch.h"
#include "base/stable_id.h"
#include "media/link_kind.h"
#include "media/link_normalize.h"
#include "media/link_title.h"
#include "tools/inspect/command.h"

namespace {

namespace asio = boost::asio;

boost::urls::url parsedURL(const std::vector<std::string>& args) {
    if (args.size() != 1) throw std::invalid_argument("give one URL");
    // A URI reference needs no scheme, so "movie.mkv" passes too. The parsed result is a view into
    // the argument's text, and the returned url holds its own copy.
    const auto parsed = boost::urls::parse_uri_reference(args.front());
    if (!parsed) throw std::invalid_argument("not a URL: " + args.front());
    return boost::urls::url(*parsed);
}

int runStableID(const std::vector<std::string>& args) {
    for (const auto& text : args) std::cout << velmora::stableID(text) << '\n';
    return 0;
}

// Prints the address, or nothing with status 1 when the text is refused.
int runNormalizeLink(const std::vector<std::string>& args) {
    if (args.size() != 1) throw std::invalid_argument("give one text");
    const auto url = velmora::normalizedLinkURL(args.front());
    if (!url) return 1;
    std::cout << url->buffer() << '\n';
    return 0;
}

int runTitle(const std::vector<std::string>& args) {
    std::cout << velmora::streamTitle(parsedURL(args)) << '\n';
    return 0;
}

int runLinkKind(const std::vector<std::string>& args) {
    const auto url = parsedURL(args);
    velmora::HttpClient client(1);
    asio::io_context context;
    auto kind = asio::co_spawn(context, velmora::classifyMediaURL(url, client), asio::use_future);
    // run drives the coroutine on this thread and returns once no work is left. Calling get()
    // before it would wait forever, as nothing else runs this context.
    context.run();
    std::cout << nlohmann::json(kind.get()).get<std::string>() << '\n';
    return 0;
}

const velmora::inspect::Registration stableIDCommand{"stable-id", "TEXT...", runStableID};
const velmora::inspect::Registration normalizeCommand{"normalize-link", "TEXT", runNormalizeLink};
const velmora::inspect::Registration titleCommand{"title", "URL", runTitle};
const velmora::inspect::Registration linkKindCommand{"link-kind", "URL", runLinkKind};

}  // namespace
