/*
 * Works out how a source would reach a TV, without a TV: it starts the server, asks routeFor for
 * the route and address, and prints both. The server's work runs on the pool of
 * ProgramSendServices, so the calling thread can simply sleep while addresses are served. Leaving
 * runRoute destroys the services, which stops the server and then the transcodes; a printed
 * address is of use only until then.
 */
#include <chrono>
#include <stdexcept>
#include <thread>

#include "base/decimal_integer.h"
#include "tools/inspect/command.h"
#include "tools/inspect/send_tooling.h"

namespace velmora::inspect {
namespace {

// Shared by the registration and the error texts, so the two cannot drift apart.
constexpr const char* usage =
    "[--share NAME=FOLDER]... [--port P] [--base BASE] [--title TITLE] [--serve SECONDS] SOURCE";

// route …: starts the program's server on P with those shares and prints {"server": {"port"}},
// then routes SOURCE as a send would and prints {"title", "route", "address"} or
// {"failure", "sentence"}; serves for SECONDS more, then stops its transcodes.
int runRoute(const std::vector<std::string>& args) {
    std::vector<Share> shares;
    std::uint16_t port = 0;
    std::optional<std::string> base;
    std::optional<std::string> title;
    double serveSeconds = 0;
    std::optional<std::string> sourceText;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A reference into args, which stays valid because the loop moves its index instead of
        // erasing words.
        const std::string& word = args[i];
        const bool takesValue =
            word == "--share" || word == "--port" || word == "--base" || word == "--title" || word == "--serve";
        // Checked once here, so each branch below may read args[++i] without a bounds check.
        if (takesValue && i + 1 >= args.size()) throw std::invalid_argument(word + " needs a value");
        if (word == "--share") {
            shares.push_back(parseShareArgument(args[++i]));
        } else if (word == "--port") {
            const auto number = parseDecimalInteger(args[++i]);
            if (!number || *number < 0 || *number > 65535) throw std::invalid_argument("bad port: " + args[i]);
            port = static_cast<std::uint16_t>(*number);
        } else if (word == "--base") {
            base = args[++i];
        } else if (word == "--title") {
            title = args[++i];
        } else if (word == "--serve") {
            serveSeconds = std::stod(args[++i]);
        } else if (!sourceText) {
            // The first word that is not a known option becomes SOURCE; a second one is an error.
            sourceText = word;
        } else {
            throw std::invalid_argument(std::string("usage: route ") + usage);
        }
    }
    if (!sourceText) throw std::invalid_argument(std::string("usage: route ") + usage);
    const SendSource source = parseSourceArgument(*sourceText);

    ProgramSendServices services(std::move(shares));
    // Without a base address of its own the server answers this computer only.
    const std::uint16_t bound = services.startServer(port, !base);
    // Printed before routing, which may take a while, so that a reader learns the bound port
    // early. A server that fails to start throws past this, and main reports it.
    printLine({{"server", {{"port", bound}}}});
    const std::string routedTitle = title.value_or(sendTitle(source));
    int status = 0;
    try {
        const RoutedSource routed =
            services.run(routeFor(services.environment(), source, routedTitle,
                                  base.value_or("http://127.0.0.1:" + std::to_string(bound)), bound));
        printLine({{"title", routedTitle}, {"route", routeJSON(routed.route)}, {"address", routed.address}});
    } catch (const std::exception& error) {
        // A failed route is a result to print, not an error for main, so the code goes on to the
        // serving time and returns 1 afterwards.
        printLine(sendFailureJSON(error));
        status = 1;
    }
    if (serveSeconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(serveSeconds));
    return status;
}

const Registration routeCommand{"route", usage, runRoute};

}  // namespace
}  // namespace velmora::inspect
