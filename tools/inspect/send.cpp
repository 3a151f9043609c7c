/*
 * Plays a source on a TV the way the program would and prints each change of state as a JSON line,
 * then carries out the steps given after the source. runSend parses all words first, starts the
 * services and the server, and hands both sends and steps to a SendRun. SendRun holds the
 * controller and an event loop that advances only while one of its methods drives it. Operations
 * are therefore started on that loop, and drive turns it until a flag set by their completion
 * handler is seen.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "base/secret_store.h"
#include "model/send_controller.h"
#include "tools/inspect/command.h"
#include "tools/inspect/send_tooling.h"
#include "tools/inspect/tv_prompts.h"
#include "tools/inspect/tv_target.h"
#include "tv/tv_link_service.h"

namespace velmora::inspect {
namespace {

using nlohmann::json;

constexpr const char* usage =
    "HOST PORT [--name NAME] [--discovered] [--velmora-seen] [--share NAME=FOLDER]... [--no-server] [--prompts] "
    "SOURCE [STEP...]";

double secondsOf(const std::string& word, const std::string& value) {
    char* end = nullptr;
    const double seconds = std::strtod(value.c_str(), &end);
    // strtod stops at the first character it can't use, so "1.5s" leaves end at "s" and is
    // refused. An empty value leaves end at the terminator, which is why it needs a test of its
    // own.
    if (value.empty() || *end != '\0') throw std::invalid_argument("bad STEP: " + word);
    return seconds;
}

// A STEP as "name" and its value after "=".
std::pair<std::string, std::string> splitStep(const std::string& word) {
    static const std::vector<std::string> plain = {"pause", "stop", "dismiss", "refresh"};
    static const std::vector<std::string> valued = {"wait", "skip", "seek", "send"};
    const auto equals = word.find('=');
    const std::string name = word.substr(0, equals);
    // The presence of "=" decides which list applies, so both "pause=1" and a bare "wait" are
    // refused. "seek=" passes here and is refused by secondsOf when the step runs.
    const bool hasValue = equals != std::string::npos;
    const bool known = hasValue ? std::find(valued.begin(), valued.end(), name) != valued.end()
                                : std::find(plain.begin(), plain.end(), name) != plain.end();
    if (!known) throw std::invalid_argument("bad STEP: " + word);
    return {name, hasValue ? word.substr(equals + 1) : ""};
}

// One controller with its loop, links and observers, used from a single thread. Handlers run only
// inside drive and the destructor, which is why the flags they set by reference are plain bools
// without locks.
class SendRun {
public:
    SendRun(ProgramSendServices& services, AppleTV tv, bool prompts)
        : tv_(std::move(tv)), prompts_(prompts), secrets_(FileSecretStore::standardRoot()),
          links_(makeProgramTVLinks(main_.get_executor(), secrets_)),
          sender_(std::make_shared<SendController>(main_.get_executor(), services.environment(), links_, secrets_,
                                                   services.defaults())) {
        // Printed before observing starts, so the loaded list comes first in the output.
        printLine({{"recents", recentsJSON(sender_->recents())}});
        watching_ = sender_->observe([this](SendController::Change change) { printChange(change); });
        if (prompts_)
            promptWatch_ = sender_->access().observe(
                [this](TVAccess::Change) { printLine(promptJSON(sender_->access().prompt())); });
    }
    ~SendRun() {
        // The observers go first, so that taking the controller down prints nothing. With sender_
        // empty, drive below also skips its prompt handling.
        watching_.reset();
        promptWatch_.reset();
        sender_.reset();
        // Close the links so the TV sees this computer leave rather than a dropped connection.
        if (const auto service = std::dynamic_pointer_cast<TVLinkService>(links_)) {
            bool closed = false;
            asio::co_spawn(main_, service->closeLinks(), [&](std::exception_ptr) { closed = true; });
            // The limit keeps a TV that never answers from holding up the exit for longer than
            // about five seconds.
            drive([&] { return closed; }, std::chrono::seconds(5));
        }
        // A status ask still under way answers on this loop: let it end before the loop goes.
        main_.restart();
        // Returns early once the loop has no work left; 15 seconds is the ceiling.
        main_.run_for(std::chrono::seconds(15));
    }

    // Sends and waits until the send and any prompt it raised have ended; false unless it plays.
    bool send(const SendSource& source) {
        bool done = false;
        asio::co_spawn(main_, sender_->send(source, tv_), [&](std::exception_ptr) { done = true; });
        // The end of the coroutine alone is not enough: a prompt may still be open or the phase
        // may still be preparing. All three must be settled before the phase below is a result.
        drive([&] {
            return done && !sender_->access().prompt() &&
                   sender_->phase().which != SendController::Phase::Case::preparing;
        });
        // The handler drops any exception, so the phase is the sole measure of success.
        return sender_->phase() == SendController::Phase::playing();
    }

    // Runs a STEP other than send=.
    void step(const std::string& name, const std::string& value, const std::string& word) {
        if (name == "wait") {
            // The end is fixed before driving, so time spent answering prompts counts towards the
            // wait. A negative value is raised to 0 and ends at the first check.
            const auto end = std::chrono::steady_clock::now() +
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(std::max(secondsOf(word, value), 0.0)));
            drive([&] { return std::chrono::steady_clock::now() >= end; });
        } else if (name == "pause") {
            await(sender_->togglePause());
        } else if (name == "stop") {
            await(sender_->stopPlayback());
        } else if (name == "skip") {
            await(sender_->skipBy(secondsOf(word, value)));
        } else if (name == "seek") {
            await(sender_->seekTo(secondsOf(word, value)));
        } else if (name == "dismiss") {
            // A plain call rather than a coroutine, so there is nothing to drive.
            sender_->dismissFailure();
        } else if (name == "refresh") {
            bool received = false;
            bool done = false;
            // If the coroutine throws, the answer is a default false, so a failed refresh prints
            // "refreshed": false.
            asio::co_spawn(main_, sender_->refreshStatus(), [&](std::exception_ptr, bool answer) {
                received = answer;
                done = true;
            });
            drive([&] { return done; });
            printLine({{"refreshed", received}});
        }
    }

private:
    // The change says only which part is new; the value is read from the controller at the time of
    // printing.
    void printChange(SendController::Change change) {
        switch (change) {
            case SendController::Change::phase:
                printLine({{"phase", phaseJSON(sender_->phase())}});
                break;
            case SendController::Change::current:
                printLine({{"current", currentJSON(sender_->current())}});
                break;
            case SendController::Change::status:
                printLine({{"status", sender_->status() ? json(*sender_->status()) : json()}});
                break;
            case SendController::Change::recents:
                printLine({{"recents", recentsJSON(sender_->recents())}});
                break;
        }
    }

    // Starts an operation and drives the loop until it ends. Its exception is dropped, so a step
    // that fails does not end the run or alter the exit status.
    void await(asio::awaitable<void> operation) {
        bool done = false;
        asio::co_spawn(main_, std::move(operation), [&](std::exception_ptr) { done = true; });
        drive([&] { return done; });
    }

    // Runs the main executor until `done`, answering prompts from standard input (with
    // --prompts) or cancelling them.
    void drive(const std::function<bool()>& done,
               std::optional<std::chrono::steady_clock::duration> limit = std::nullopt) {
        // Without a limit the end is the largest time point, so only done() ends the loop.
        const auto end =
            limit ? std::chrono::steady_clock::now() + *limit : std::chrono::steady_clock::time_point::max();
        // A context that ran out of work stays stopped, and poll would then return at once without
        // running the newly started operation.
        main_.restart();
        while (std::chrono::steady_clock::now() < end) {
            main_.poll();
            // poll stops the context again when it finds no work left; this makes it ready for the
            // next handlers.
            if (main_.stopped()) main_.restart();
            if (sender_) {
                const auto& prompt = sender_->access().prompt();
                // A prompt marked waiting is left alone, and the loop keeps running handlers
                // meanwhile.
                if (prompt && !prompt->waiting) {
                    bool cancelled = false;
                    if (prompts_)
                        answerPromptFromInput(sender_->access(), cancelled);
                    else
                        sender_->access().cancelPrompt();
                    // Goes round again before done() is asked, so the handlers that the answer
                    // releases get their turn first.
                    continue;
                }
            }
            if (done()) break;
            // Sleeps until a handler is due, but for 20 ms at most, because done() and the limit
            // can depend on the clock alone.
            main_.run_one_for(std::chrono::milliseconds(20));
        }
    }

    // Declaration order matters: the links and the controller are built from the loop and the
    // secrets, so those come first and are destroyed last.
    asio::io_context main_;
    AppleTV tv_;
    bool prompts_;
    FileSecretStore secrets_;
    std::shared_ptr<TVLinks> links_;
    std::shared_ptr<SendController> sender_;
    ObservationToken watching_;
    ObservationToken promptWatch_;
};

// send TV …: one send controller with the program's server (none with --no-server);
// prints the loaded recents and every change, then runs each STEP once the send has ended.
int runSend(const std::vector<std::string>& arguments) {
    // Options are erased from the front of this copy as they are read, which leaves SOURCE at
    // args[0] and the steps from args[1] on.
    std::vector<std::string> args = arguments;
    AppleTV tv = takeTVArguments(args);
    std::vector<Share> shares;
    bool server = true;
    bool prompts = false;
    while (!args.empty() && args[0].starts_with("--")) {
        // A copy, since the erase below moves the next word, the option's value if it takes one,
        // into args[0].
        const std::string option = args[0];
        args.erase(args.begin());
        const bool takesValue = option == "--name" || option == "--share";
        if (takesValue && args.empty()) throw std::invalid_argument(option + " needs a value");
        if (option == "--name") {
            tv.name = args[0];
        } else if (option == "--share") {
            shares.push_back(parseShareArgument(args[0]));
        } else if (option == "--discovered") {
            tv.addedByHand = false;
        } else if (option == "--velmora-seen") {
            tv.velmoraSeen = true;
        } else if (option == "--no-server") {
            server = false;
        } else if (option == "--prompts") {
            prompts = true;
        } else {
            throw std::invalid_argument(std::string("usage: send ") + usage);
        }
        // The value is removed only now, after the branch above has read it.
        if (takesValue) args.erase(args.begin());
    }
    if (args.empty()) throw std::invalid_argument(std::string("usage: send ") + usage);
    const SendSource source = parseSourceArgument(args[0]);
    std::vector<std::pair<std::string, std::string>> steps;
    for (std::size_t i = 1; i < args.size(); ++i) steps.push_back(splitStep(args[i]));
    // Runs parallel to steps, empty for any step but send=. Parsing these sources here makes a bad
    // one fail before the server starts or the TV is contacted.
    std::vector<std::optional<SendSource>> stepSources;
    for (const auto& [name, value] : steps)
        stepSources.push_back(name == "send" ? std::optional(parseSourceArgument(value)) : std::nullopt);

    ProgramSendServices services(std::move(shares));
    std::optional<std::uint16_t> port;
    // Not limited to loopback, because the TV fetches from another machine.
    if (server) port = services.startServer(0, false);
    printLine({{"server", {{"port", port ? json(*port) : json()}}}});

    bool allPlayed;
    {
        // The scope ends the run, and with it the links, while the services its controller uses
        // are still alive.
        SendRun run(services, tv, prompts);
        allPlayed = run.send(source);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // Step i is word i + 1, as args[0] is SOURCE.
            printLine({{"step", args[i + 1]}});
            // The send stands to the left of &&, so it is carried out even after an earlier one
            // failed; a single failure still makes the exit status 1.
            if (stepSources[i])
                allPlayed = run.send(*stepSources[i]) && allPlayed;
            else
                run.step(steps[i].first, steps[i].second, args[i + 1]);
        }
    }
    return allPlayed ? 0 : 1;
}

const Registration sendCommand{"send", usage, runSend};

}  // namespace
}  // namespace velmora::inspect
