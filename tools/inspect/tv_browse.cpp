/*
 * Watches a TVBrowser for a fixed time and writes what it finds to standard output, one JSON
 * object per line. The observer, the start and the closing timer share one strand of an io_context
 * that the calling thread runs. The observer prints the list with the seconds elapsed at each
 * change. The timer handler prints the final state, then drops the observer, stops the browser and
 * ends the run, so runTVBrowse blocks until the time is up.
 */
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>

#include "base/user_defaults.h"
#include "tools/inspect/command.h"
#include "tv/tv_browser.h"

namespace velmora::inspect {
namespace {

nlohmann::json listJSON(const std::vector<AppleTV>& tvs) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& tv : tvs) list.push_back(allFields(tv));
    return list;
}

nlohmann::json problemJSON(const TVBrowser::Problem& problem) {
    // One problem type carries no code and becomes a plain string; the others become an object
    // holding the code, so a reader must accept both shapes.
    if (problem.type == TVBrowser::Problem::Type::localNetworkDenied) return "localNetworkDenied";
    return {{"failed", problem.code}};
}

// tv-browse SECONDS: browses for Apple TVs over Avahi with the user's defaults,
// printing the discovered list at each change and everything at the end.
int runTVBrowse(const std::vector<std::string>& args) {
    if (args.size() != 1) throw std::invalid_argument("usage: tv-browse SECONDS");
    const double seconds = std::stod(args[0]);

    boost::asio::io_context context;
    auto main = boost::asio::make_strand(context);
    FileUserDefaults defaults(FileUserDefaults::standardFile());
    TVBrowser browser(main, defaults);
    const auto start = std::chrono::steady_clock::now();
    auto token = browser.observe([&](TVBrowser::Property changed) {
        if (changed != TVBrowser::Property::discovered) return;
        const std::chrono::duration<double> at = std::chrono::steady_clock::now() - start;
        std::cout << nlohmann::json{{"at", at.count()}, {"discovered", listJSON(browser.discovered())}}.dump()
                  << std::endl;
    });

    // A duration in double does not convert to the clock's integer ticks by itself, hence the
    // cast: 1.5 becomes 1500000000 ticks where the clock counts nanoseconds.
    boost::asio::steady_timer timer(
        main, std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
    // Posted rather than called, so that browsing starts on the strand once run() is going and the
    // observer is already in place.
    boost::asio::post(main, [&] { browser.startBrowsing(); });
    timer.async_wait([&](boost::system::error_code) {
        nlohmann::json problems = nlohmann::json::object();
        for (const auto& [kind, problem] : browser.problems())
            problems[std::string(TVBrowser::rawValue(kind))] = problemJSON(problem);
        const auto problem = browser.discoveryProblem();
        std::cout << nlohmann::json{{"discovered", listJSON(browser.discovered())},
                                    {"manual", listJSON(browser.manual())},
                                    {"allTVs", listJSON(browser.allTVs())},
                                    {"problems", problems},
                                    {"discoveryProblem", problem ? problemJSON(*problem) : nlohmann::json(nullptr)},
                                    {"isBrowsing", browser.isBrowsing()}}
                         .dump()
                  << std::endl;
        // The observer goes first, so a change caused by stopping prints no line after the final
        // one.
        token.reset();
        browser.stopBrowsing();
        // Ends run() even when other handlers are still pending.
        context.stop();
    });
    context.run();
    return 0;
}

const Registration tvBrowseCommand{"tv-browse", "SECONDS", runTVBrowse};

}  // namespace
}  // namespace velmora::inspect
