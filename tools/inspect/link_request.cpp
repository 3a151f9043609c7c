/*
 * Sends frames given on the command line as requests over one link and prints a JSON line for each
 * outcome. Options and frames are all read first, then the session is opened and a
 * TVLinkConnection is put on its channel. Requests run as coroutines on the session's thread while
 * the calling thread waits on their futures.
 */
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <future>
#include <iostream>
#include <stdexcept>

#include "tools/inspect/command.h"
#include "tools/inspect/link_frame_json.h"
#include "tools/inspect/link_session.h"
#include "tv/link_connection.h"

namespace velmora::inspect {
namespace {

// A FRAME argument: the JSON that `link-frame encode` reads, or @FILE holding it.
LinkFrame frameArgument(const std::string& argument) {
    std::string text = argument;
    if (!argument.empty() && argument[0] == '@') {
        std::ifstream file(argument.substr(1), std::ios::binary);
        if (!file) throw std::invalid_argument("can't read " + argument.substr(1));
        text = readAll(file);
    }
    return linkFrameFromJSON(nlohmann::json::parse(text, nullptr, false));
}

// get() waits for the request to end and rethrows its exception here. Turning that into an error
// line lets the requests after a failed one still be reported.
nlohmann::json outcomeLine(std::future<LinkFrame>& pending) {
    try {
        return nlohmann::json{{"reply", linkFrameToJSON(pending.get())}};
    } catch (const LinkFrameError& error) {
        return nlohmann::json{{"error", error.which()}};
    } catch (const UserError& error) {
        return nlohmann::json{{"error", error.sentence()}};
    } catch (const std::exception& error) {
        return nlohmann::json{{"error", error.what()}};
    }
}

// link-request HOST PORT [--timeout S] [--together] FRAME...: sends each frame as a request on
// one link, one after another or all at once, and prints each outcome in the frames' order.
int runLinkRequest(const std::vector<std::string>& args) {
    if (args.size() < 2)
        throw std::invalid_argument("usage: link-request HOST PORT [--timeout S] [--together] FRAME...");
    std::chrono::duration<double> timeout(10.0);
    bool together = false;
    std::vector<LinkFrame> frames;
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--timeout" && i + 1 < args.size()) {
            timeout = std::chrono::duration<double>(std::stod(args[++i]));
        } else if (args[i] == "--together") {
            together = true;
        } else {
            frames.push_back(frameArgument(args[i]));
        }
    }
    // The frames are already read at this point, so a malformed one ends the command before a
    // connection is made.
    const auto session = openLinkSession(args[0], args[1]);
    if (!session) return 1;
    const auto link = TVLinkConnection::make(session->channel->peerKeyFingerprint().value_or(""), session->channel);
    link->startReadingFrames();
    // The timeout is read as fractional seconds, so 0.25 becomes 250 milliseconds in clock ticks.
    const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);

    // The frame's header and body are moved out, so a frame can be started once.
    auto start = [&](LinkFrame& frame) {
        return boost::asio::co_spawn(session->pool,
                                     link->request(std::move(frame.header), std::move(frame.body), limit),
                                     boost::asio::use_future);
    };
    int status = 0;
    auto print = [&](std::future<LinkFrame>& pending) {
        const auto line = outcomeLine(pending);
        // One error makes the status 1 for the whole run; later replies don't set it back.
        if (line.contains("error")) status = 1;
        std::cout << line.dump() << '\n';
    };
    if (together) {
        // Every request is started before the first wait. Waiting in the same order keeps the
        // output in the frames' order even when a later reply comes first.
        std::vector<std::future<LinkFrame>> pending;
        for (auto& frame : frames) pending.push_back(start(frame));
        for (auto& one : pending) print(one);
    } else {
        for (auto& frame : frames) {
            auto pending = start(frame);
            // print waits for this outcome, so the next frame isn't started until it is known.
            print(pending);
        }
    }
    link->close();
    return status;
}

const Registration linkRequestCommand{"link-request", "HOST PORT [--timeout S] [--together] FRAME...", runLinkRequest};

}  // namespace
}  // namespace velmora::inspect
