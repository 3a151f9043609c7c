/*
 * Opens stream addresses one after another through a DASHSessions registry and prints a JSON line
 * for each. One io_context serves the whole command, and runOn turns it on the calling thread
 * until a coroutine is done, so the asynchronous calls read as plain steps. The tools are located
 * and given to the registry before the first address is opened.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <iostream>
#include <stdexcept>

#include "base/support_folders.h"
#include "media/ffmpeg_tools.h"
#include "streams/dash_sessions.h"
#include "tools/inspect/command.h"

namespace velmora::inspect {
namespace {

namespace asio = boost::asio;

template <typename T>
T runOn(asio::io_context& io, asio::awaitable<T> operation) {
    // The future carries the result or the exception, which get rethrows here to the caller.
    auto future = asio::co_spawn(io, std::move(operation), asio::use_future);
    // A context that ran out of work stays stopped, and run would then return at once. Without the
    // restart the second call would wait forever on its future.
    io.restart();
    io.run();
    return future.get();
}

nlohmann::ordered_json openOne(asio::io_context& io, DASHSessions& registry, const std::string& url) {
    try {
        const auto session = runOn(io, registry.sessionForURL(url));
        // Null for a session of another kind, which then prints the values of a default plan.
        const auto* relay = dynamic_cast<const DASHRelaySession*>(session.get());
        const DASHPlan plan = relay ? relay->relayPlan() : DASHPlan{};
        return {{"url", url},
                {"id", session->id()},
                {"title", runOn(io, session->title())},
                {"plan", rawValue(plan.kind)},
                {"text", plan.text}};
    } catch (const UserError& error) {
        return {{"url", url}, {"error", error.sentence()}};
    }
}

// dash-open [--tools DIR] URL...: opens each address as the program would,
// through the stream registry of the real support folder, which remembers it.
int runDASHOpen(const std::vector<std::string>& args) {
    std::vector<std::string> urls;
    std::optional<std::string> toolsFolder;
    // --tools may stand anywhere among the addresses, and the last one given wins.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--tools") {
            if (i + 1 >= args.size()) throw std::invalid_argument("--tools needs a folder");
            toolsFolder = args[++i];
        } else {
            urls.push_back(args[i]);
        }
    }
    if (urls.empty()) throw std::invalid_argument("usage: dash-open [--tools DIR] URL...");

    asio::io_context io;
    const std::optional<FFmpegTools> tools =
        toolsFolder ? runOn(io, locateToolsIn({std::filesystem::path(*toolsFolder)})) : runOn(io, locateTools({}));
    DASHSessions registry(io.get_executor(), supportDirectory() / "dash-streams.json",
                          DASHFetcher::over(std::make_shared<HttpClient>(4)));
    runOn(io, registry.setTools(tools));
    int status = 0;
    for (const auto& url : urls) {
        const auto line = openOne(io, registry, url);
        // One failure makes the exit status 1, but the remaining addresses are still opened.
        if (line.contains("error")) status = 1;
        std::cout << line.dump() << '\n';
    }
    return status;
}

const Registration dashOpenCommand{"dash-open", "[--tools DIR] URL...", runDASHOpen};

}  // namespace
}  // namespace velmora::inspect
