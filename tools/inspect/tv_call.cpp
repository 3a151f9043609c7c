/*
 * Turns each CALL word into a function that starts a coroutine, then runs them one after another
 * against one TV. Words are parsed before any connection object exists; the links, secrets, HTTP
 * client and prompt state are then shared by the calls, while each attempt makes its own TVClient.
 * A hand-driven loop on the calling thread alternates between coroutine work and prompt answers
 * until the current call is settled. A failed call does not stop the later ones, but it makes the
 * exit status 1.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <functional>
#include <iostream>

#include "base/json_fields.h"
#include "base/secret_store.h"
#include "model/tv_access.h"
#include "tools/inspect/command.h"
#include "tools/inspect/tv_prompts.h"
#include "tools/inspect/tv_target.h"
#include "tv/tv_client.h"
#include "tv/tv_link_service.h"

namespace velmora::inspect {
namespace {

using nlohmann::json;

// One CALL: what it does with a fresh client, giving the printed result.
using Call = std::function<asio::awaitable<json>(TVClient client, std::shared_ptr<TVLinks> links, AppleTV tv)>;

// Parses without exceptions, so malformed text shows up as a discarded value and can be reported
// together with the argument itself. The record starts value-initialized and readValue fills it.
template <typename Record>
Record recordArgument(const std::string& text) {
    const json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded()) throw std::invalid_argument("not JSON: " + text);
    Record record{};
    json_fields::readValue(parsed, record);
    return record;
}

double secondsArgument(const std::string& text) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // strtod leaves `end` at the first character it did not use: "12.5" ends at the terminator and
    // passes, "12x" stops at the x and is refused. Empty text also ends at the terminator, so it
    // needs its own test.
    if (text.empty() || *end != '\0') throw std::invalid_argument("SECONDS must be a number: " + text);
    return seconds;
}

// Splits at the first '=' only, so a value may contain more of them: "play=a=b" gives the name
// "play" and the value "a=b". Values are converted here and not in the returned function, so a bad
// number or record throws before any call has run.
Call parseCall(const std::string& word) {
    const auto equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
    const bool hasValue = equals != std::string::npos;
    // Compares the presence of '=' with what the call wants, not the length of the value: "play="
    // counts as having a value, an empty one, while "status=" is refused.
    auto needs = [&](bool wanted) {
        if (wanted != hasValue) throw std::invalid_argument("bad CALL: " + word);
    };
    if (name == "status") {
        needs(false);
        return [](TVClient client, auto, auto) -> asio::awaitable<json> {
            const TVStatus status = co_await client.status();
            co_return json(status);
        };
    }
    if (name == "play") {
        needs(true);
        // The captured value lives in the lambda object and not in the coroutine's frame, so the
        // Call must outlive the coroutine it starts. runTVCall ensures this by keeping the calls
        // in a vector until the end. The parameters are taken by value and do live in the frame.
        return [value](TVClient client, auto, auto) -> asio::awaitable<json> {
            co_await client.play(value);
            // An empty json is null, so a call with nothing to report prints {"result":null}.
            co_return json();
        };
    }
    if (name == "seek") {
        needs(true);
        const double seconds = secondsArgument(value);
        return [seconds](TVClient client, auto, auto) -> asio::awaitable<json> {
            co_await client.seek(seconds);
            co_return json();
        };
    }
    if (name == "pause" || name == "resume" || name == "stop") {
        needs(false);
        // As playback control builds them: POST, an empty object, the quick session.
        return [name](TVClient client, auto, auto) -> asio::awaitable<json> {
            TVRequest request = client.makeTVRequest(name, "POST");
            request.body = "{}";
            co_await client.sendTVRequest(std::move(request), std::nullopt, false);
            co_return json();
        };
    }
    if (name == "servers") {
        needs(false);
        return [](TVClient client, auto, auto) -> asio::awaitable<json> {
            const ServerListing listing = co_await client.servers();
            co_return json(listing);
        };
    }
    if (name == "add-server") {
        needs(true);
        const auto request = recordArgument<ServerRequest>(value);
        return [request](TVClient client, auto, auto) -> asio::awaitable<json> {
            const ServerReply reply = co_await client.addServer(request);
            co_return json(reply);
        };
    }
    if (name == "streams") {
        needs(false);
        return [](TVClient client, auto, auto) -> asio::awaitable<json> {
            const StreamListing listing = co_await client.streams();
            co_return json(listing);
        };
    }
    if (name == "add-stream" || name == "add-tvheadend") {
        needs(true);
        const auto request = recordArgument<StreamRequest>(value);
        // Both names take the same record and differ only in the path given to addStream.
        const std::string path = name == "add-stream" ? "streams" : "tvheadend";
        return [request, path](TVClient client, auto, auto) -> asio::awaitable<json> {
            const StreamReply reply = co_await client.addStream(request, path);
            co_return json(reply);
        };
    }
    if (name == "opensubtitles") {
        needs(false);
        return [](TVClient client, auto, auto) -> asio::awaitable<json> {
            const OpenSubtitlesState state = co_await client.openSubtitles();
            co_return json(state);
        };
    }
    if (name == "save-opensubtitles") {
        needs(true);
        const auto request = recordArgument<OpenSubtitlesRequest>(value);
        return [request](TVClient client, auto, auto) -> asio::awaitable<json> {
            const OpenSubtitlesReply reply = co_await client.saveOpenSubtitles(request);
            co_return json(reply);
        };
    }
    if (name == "ssh-key") {
        needs(false);
        return [](TVClient client, auto, auto) -> asio::awaitable<json> {
            const std::string key = co_await client.sshKey();
            co_return json(key);
        };
    }
    if (name == "forget") {
        needs(false);
        // Works on the shared links and ignores the client, though runTVCall still has to make one
        // first; without an address for the TV this call is not reached.
        return [](TVClient, std::shared_ptr<TVLinks> links, AppleTV tv) -> asio::awaitable<json> {
            co_await links->forget(tv);
            co_return json();
        };
    }
    if (name == "sleep") {
        needs(true);
        const double seconds = secondsArgument(value);
        return [seconds](TVClient, auto, auto) -> asio::awaitable<json> {
            // The timer waits on the coroutine's own executor, so the loop in runTVCall keeps
            // turning meanwhile. Negative seconds are raised to 0 and end the wait at once.
            asio::steady_timer timer(co_await asio::this_coro::executor,
                                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(std::max(seconds, 0.0))));
            co_await timer.async_wait(asio::use_awaitable);
            co_return json();
        };
    }
    throw std::invalid_argument("unknown CALL: " + word);
}

// The "need" key appears only when the failure carries one; a reader should test for the key and
// not for null.
json failureJSON(const TVClientFailure& failure) {
    json line{{"failure", tvFailureKindName(failure.kind())}, {"sentence", failure.sentence()}};
    if (failure.need())
        line["need"] = {{"reason", pairingReasonName(failure.need()->reason)},
                        {"pinRequired", failure.need()->pinRequired}};
    return line;
}

// Flushes after every line, so a program reading the output sees prompts and results while the
// command is still running.
void print(const json& line) { std::cout << line.dump() << std::endl; }

// tv-call HOST PORT [--name NAME] [--prompts] CALL...: runs each CALL with a new client
// and prints {"result": …} or {"failure": case, "sentence", "need"}. With --prompts,
// pairing and PIN failures open a prompt, printed on every change, answered by lines on
// standard input ("cancel", "ask", or the PIN); the end of input cancels.
int runTVCall(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    // Both helpers take their own words out of `args`; what remains is the list of calls.
    const AppleTV tv = takeTVArguments(args);
    const bool prompts = takePromptsOption(args);
    if (args.empty()) throw std::invalid_argument("usage: tv-call HOST PORT [--name NAME] [--prompts] CALL...");
    // All words are parsed first, so a mistake in the last one throws before the first has touched
    // the TV.
    std::vector<Call> calls;
    for (const auto& word : args) calls.push_back(parseCall(word));

    asio::io_context main;
    FileSecretStore secrets(FileSecretStore::standardRoot());
    HttpClient http{4};
    const auto links = makeProgramTVLinks(main.get_executor(), secrets);
    const auto access = std::make_shared<TVAccess>(main.get_executor(), links, secrets);
    const ObservationToken watching = printPromptChanges(*access, prompts);

    bool anyFailed = false;
    for (const Call& call : calls) {
        bool running = false;
        std::optional<TVClientFailure> handedOver;
        // Declared before it is assigned because the lambda refers to itself: it hands `attempt`
        // to the prompt as the retry. It captures the locals by reference, so the loop below must
        // not be left while an attempt runs or a prompt is open.
        std::function<asio::awaitable<void>()> attempt;
        attempt = [&]() -> asio::awaitable<void> {
            running = true;
            // A retry forgets the failure that opened the prompt; otherwise a call that succeeds
            // the second time would still be reported as failed.
            handedOver.reset();
            const auto client = TVClient::make(tv, links, secrets, http);
            if (!client) {
                print({{"error", "no address for " + tv.id()}});
                anyFailed = true;
                running = false;
                co_return;
            }
            // Only a TVClientFailure is carried out of the try block, since it alone can lead to a
            // prompt. Other exceptions are printed at once and count as failed.
            std::optional<TVClientFailure> failure;
            try {
                const json result = co_await call(*client, links, tv);
                print({{"result", result}});
            } catch (const TVClientFailure& error) {
                failure = error;
            } catch (const std::exception& error) {
                print({{"error", error.what()}});
                anyFailed = true;
            }
            if (failure) {
                // Without --prompts the left side is false and TVAccess is not asked. When it
                // accepts the failure, nothing is printed yet, because a retry may still succeed.
                if (prompts && access->handleTVFailure(*failure, tv, attempt)) {
                    handedOver = failure;
                } else {
                    print(failureJSON(*failure));
                    anyFailed = true;
                }
            }
            running = false;
        };
        asio::co_spawn(main, attempt(), asio::detached);
        // An io_context that ran out of work stays stopped, and poll() would then return without
        // running anything. The previous call's loop may have left it so.
        main.restart();
        for (;;) {
            // Polling comes before the end test because `running` is still false until the spawned
            // coroutine takes its first step; testing first would leave the loop before the call
            // began.
            main.poll();
            if (main.stopped()) main.restart();
            bool cancelled = false;
            // After a true return the loop goes straight back to polling, so work queued by the
            // answer runs before the end test.
            if (answerPromptFromInput(*access, cancelled)) continue;
            if (!running && !access->prompt()) break;
            // Waits at most 20 ms for one handler, which keeps the loop from spinning while it
            // still returns often enough to look for input.
            main.run_one_for(std::chrono::milliseconds(20));
        }
        // A prompt that was cancelled leaves the failure that opened it.
        if (handedOver) {
            print(failureJSON(*handedOver));
            anyFailed = true;
        }
    }
    // Done once after the last call, while `main` still exists to run what closing needs.
    closeCommandLinks(main, links);
    return anyFailed ? 1 : 0;
}

const Registration tvCallCommand{"tv-call", "HOST PORT [--name NAME] [--prompts] CALL...", runTVCall};

}  // namespace
}  // namespace velmora::inspect
