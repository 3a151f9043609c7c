/*
 * Drives one LocationsModel through a list of steps, as the screen would, and prints its state
 * after each. Every STEP word is first parsed into a Step, which holds an operation and a test of
 * the state it leaves. The steps then run in order on one io_context, and the model, links and
 * secrets are shared, so a step sees what earlier ones left. Between handlers the loop deals with
 * access prompts and decides when a step has settled. A failed step sets the final status but
 * doesn't stop the later ones.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <stdexcept>

#include "base/json_fields.h"
#include "base/secret_store.h"
#include "model/locations_model.h"
#include "tools/inspect/command.h"
#include "tools/inspect/tv_input.h"
#include "tools/inspect/tv_prompts.h"
#include "tools/inspect/tv_target.h"

namespace velmora::inspect {
namespace {

using nlohmann::json;
using Phase = LocationsModel::Phase;

// One STEP: what it does to the model, and whether the state it leaves counts as a failure.
struct Step {
    std::string word;
    std::function<asio::awaitable<void>(std::shared_ptr<LocationsModel> model, AppleTV tv)> run;
    // Steps without a test of their own, such as wait or cancel, can then fail only through an
    // exception or a cancelled prompt.
    std::function<bool(const LocationsModel& model)> failed = [](const LocationsModel&) { return false; };
};

bool isFailed(const Phase& phase) { return phase.which == Phase::Case::failed; }

// co_return makes this a coroutine that ends as soon as it is run.
asio::awaitable<void> nothingToAwait() { co_return; }

// The wait suspends only this coroutine, so other work on the same context goes on meanwhile.
asio::awaitable<void> waitFor(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

json recordArgument(const std::string& text) {
    const json parsed = json::parse(text, nullptr, false);
    // A discarded value marks a syntax error; the text "null" is valid JSON and passes.
    if (parsed.is_discarded()) throw std::invalid_argument("not JSON: " + text);
    return parsed;
}

double secondsArgument(const std::string& text) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // strtod leaves end at the first unused character, so "1.5x" is refused at the x. Empty text
    // needs its own test because end is then already at the terminator.
    if (text.empty() || *end != '\0' || seconds < 0) throw std::invalid_argument("SECONDS must be a number: " + text);
    return seconds;
}

// A step that only changes the model's state, as the screen does.
Step screenStep(std::string word, std::function<void(LocationsModel& model)> change) {
    // This lambda is no coroutine: the change is made as soon as run is called, and nothingToAwait
    // only supplies the awaitable that a Step has to return.
    return {std::move(word), [change](std::shared_ptr<LocationsModel> model, AppleTV) {
                change(*model);
                return nothingToAwait();
            }};
}

// Splits the word at its first '=', so a value may hold more of them: "wait=1.5" gives "wait" and
// "1.5". Values are read here and captured by the lambdas, so a bad one is refused before a step
// runs.
Step parseStep(const std::string& word) {
    const auto equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const bool hasValue = equals != std::string::npos;
    const std::string value = hasValue ? word.substr(equals + 1) : "";
    // Refuses a missing value and a surplus one alike. "refresh=" counts as having a value, though
    // an empty one, and is refused.
    auto needs = [&](bool wanted) {
        if (wanted != hasValue) throw std::invalid_argument("bad STEP: " + word);
    };
    if (name == "refresh") {
        needs(false);
        return {word, [](auto model, AppleTV tv) { return model->refreshLocations(std::move(tv)); },
                [](const LocationsModel& model) {
                    return model.listError() || model.streamsError() || model.subtitlesError();
                }};
    }
    if (name == "device-key") {
        needs(false);
        return {word, [](auto model, AppleTV tv) { return model->loadDeviceKey(std::move(tv)); },
                [](const LocationsModel& model) { return !model.deviceKeyLine(); }};
    }
    if (name == "wait") {
        needs(true);
        // Fractions are kept down to the clock's tick: "wait=0.25" waits 250 milliseconds.
        const auto duration = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(secondsArgument(value)));
        return {word, [duration](auto, AppleTV) { return waitFor(duration); }};
    }
    if (name == "draft") {
        needs(true);
        const auto draft = withNewValues<LocationDraft>(recordArgument(value));
        return screenStep(word, [draft](LocationsModel& model) {
            model.startAdding();
            model.setDraft(draft);
        });
    }
    if (name == "add" || name == "test") {
        needs(false);
        const bool test = name == "test";
        // No trust is passed with the submission; a prompt the model shows is taken up by a
        // separate trust step.
        return {word,
                [test](auto model, AppleTV tv) { return model->submitLocation(std::move(tv), test, std::nullopt); },
                [](const LocationsModel& model) { return isFailed(model.phase()); }};
    }
    if (name == "trust") {
        needs(false);
        return {word,
                [](auto model, AppleTV tv) -> asio::awaitable<void> {
                    // Being a coroutine, this checks the prompt when the step runs, on the state
                    // left by earlier steps, and its exception reaches the step's completion
                    // handler.
                    if (!model->trust()) throw std::invalid_argument("no trust prompt is shown");
                    co_await model->trustShownPrompt(std::move(tv));
                },
                [](const LocationsModel& model) { return isFailed(model.phase()); }};
    }
    if (name == "cancel") {
        needs(false);
        return screenStep(word, [](LocationsModel& model) { model.cancelAdding(); });
    }
    if (name == "stream-draft") {
        needs(true);
        const auto draft = withNewValues<StreamDraft>(recordArgument(value));
        return screenStep(word, [draft](LocationsModel& model) {
            model.startAddingStream(draft.tvheadend);
            model.setStreamDraft(draft);
        });
    }
    if (name == "add-stream" || name == "test-stream") {
        needs(false);
        const bool test = name == "test-stream";
        return {word, [test](auto model, AppleTV tv) { return model->submitStream(std::move(tv), test); },
                [](const LocationsModel& model) { return isFailed(model.streamPhase()); }};
    }
    if (name == "edit-subtitles") {
        needs(false);
        return screenStep(word, [](LocationsModel& model) { model.editSubtitlesAccount(); });
    }
    if (name == "save-subtitles") {
        needs(true);
        OpenSubtitlesRequest request;
        json_fields::readValue(recordArgument(value), request);
        return {word, [request](auto model, AppleTV tv) { return model->saveSubtitlesAccount(request, std::move(tv)); },
                [](const LocationsModel& model) { return isFailed(model.subtitlesPhase()); }};
    }
    throw std::invalid_argument("unknown STEP: " + word);
}

// The keys depend on the case: testing goes with working, message with tested and failed. The null
// at the end is for a value outside the listed cases.
json phaseJSON(const Phase& phase) {
    switch (phase.which) {
        case Phase::Case::working:
            return {{"case", "working"}, {"testing", phase.testing}};
        case Phase::Case::tested:
            return {{"case", "tested"}, {"message", phase.message}};
        case Phase::Case::failed:
            return {{"case", "failed"}, {"message", phase.message}};
        case Phase::Case::idle:
            return {{"case", "idle"}};
    }
    return nullptr;
}

template <typename T>
json optionalJSON(const std::optional<T>& value) {
    // An unset value is printed as null, so its key stays in the output.
    return value ? json(*value) : json(nullptr);
}

json trustJSON(const std::optional<LocationsModel::TrustPrompt>& trust) {
    if (!trust) return nullptr;
    const bool hostKey = trust->kind == LocationsModel::TrustPrompt::Kind::hostKey;
    return {{"kind", hostKey ? "hostKey" : "certificate"},
            {"fingerprint", trust->fingerprint},
            {"message", trust->message}};
}

// Every observable property, in the model's order.
json stateJSON(const LocationsModel& model) {
    return {{"draft", model.draft()},
            {"phase", phaseJSON(model.phase())},
            {"trust", trustJSON(model.trust())},
            {"isAdding", model.isAdding()},
            {"servers", model.servers()},
            {"listError", optionalJSON(model.listError())},
            {"streamDraft", model.streamDraft()},
            {"streamPhase", phaseJSON(model.streamPhase())},
            {"isAddingStream", model.isAddingStream()},
            {"streams", model.streams()},
            {"streamsError", optionalJSON(model.streamsError())},
            {"isLoading", model.isLoading()},
            {"lastAdded", optionalJSON(model.lastAdded())},
            {"deviceKeyLine", optionalJSON(model.deviceKeyLine())},
            {"subtitlesDraft", model.subtitlesDraft()},
            {"subtitlesPhase", phaseJSON(model.subtitlesPhase())},
            {"isEditingSubtitles", model.isEditingSubtitles()},
            {"subtitles", optionalJSON(model.subtitles())},
            {"subtitlesError", optionalJSON(model.subtitlesError())}};
}

// endl flushes, so a program reading through a pipe sees a step's line while that step is still
// running.
void print(const json& line) { std::cout << line.dump() << std::endl; }

// locations HOST PORT [--name NAME] [--prompts] STEP...: runs each STEP on one locations
// model and prints {"step": STEP}, then {"state": every observable property}. With
// --prompts, every prompt change prints and is answered from standard input, and a step
// ends once its operation and the retry its prompt started have; without, a prompt left
// at a step's end prints once and is cancelled. Fails when a step leaves its form failed,
// a refresh an error, a key fetch no line, or a prompt unanswered.
int runLocations(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    // Both take calls work on the copy in args, which is then left with the STEP words.
    const AppleTV tv = takeTVArguments(args);
    const bool prompts = takePromptsOption(args);
    if (args.empty()) throw std::invalid_argument("usage: locations HOST PORT [--name NAME] [--prompts] STEP...");
    std::vector<Step> steps;
    // All words are parsed before the model exists, so a mistake in the last one stops the command
    // before the first has run.
    for (const auto& word : args) steps.push_back(parseStep(word));

    // main is declared before the links and the model that get its executor, so it is destroyed
    // after them.
    asio::io_context main;
    FileSecretStore secrets(FileSecretStore::standardRoot());
    const auto links = makeProgramTVLinks(main.get_executor(), secrets);
    HttpClient http{4};
    const auto model = LocationsModel::make(main.get_executor(), links, secrets, http);
    TVAccess& access = model->access();
    const ObservationToken watching = printPromptChanges(access, prompts);

    bool anyFailed = false;
    for (const Step& step : steps) {
        print({{"step", step.word}});
        bool ended = false;
        std::exception_ptr stepError;
        // The handler writes to this iteration's locals by reference. Both breaks below need ended
        // to be true, so the loop isn't left that way before the handler has run.
        asio::co_spawn(main, step.run(model, tv), [&](std::exception_ptr error) {
            stepError = error;
            ended = true;
        });
        bool cancelled = false;
        // A context that ran out of work is stopped, and poll would then return without running
        // the new step.
        main.restart();
        for (;;) {
            main.poll();
            // poll itself can use up the work and stop the context, which would make run_one_for
            // return at once.
            if (main.stopped()) main.restart();
            // A true result goes straight back to poll, ahead of the tests for the step's end.
            if (prompts && answerPromptFromInput(access, cancelled)) continue;
            // The step's coroutine can end while operations it started still run, so both must be
            // finished.
            const bool settled = ended && model->operationsRunning() == 0;
            const auto& prompt = access.prompt();
            if (settled && !access.hasPendingRetry() && !(prompt && prompt->waiting)) break;
            // Without --prompts nobody answers a waiting prompt, and the test above would never
            // pass; the step ends here and the prompt is cancelled below.
            if (settled && !prompts && prompt) break;
            // Waits up to 20 milliseconds for one handler, then the tests are made again.
            main.run_one_for(std::chrono::milliseconds(20));
        }
        if (!prompts && access.prompt()) {
            print(promptJSON(access.prompt()));
            access.cancelPrompt();
            cancelled = true;
        }
        if (stepError) {
            // An exception_ptr can't be read directly, so it is rethrown to get its text. The
            // state is printed after it all the same.
            try {
                std::rethrow_exception(stepError);
            } catch (const std::exception& error) {
                print({{"error", error.what()}});
            }
        }
        print({{"state", stateJSON(*model)}});
        // The test reads the state as it is after any cancelled prompt. anyFailed is never
        // cleared, so a later success doesn't hide an earlier failure.
        if (stepError || cancelled || step.failed(*model)) anyFailed = true;
    }
    // Closing needs main to run the links' remaining work, so it comes before the locals are
    // destroyed.
    closeCommandLinks(main, links);
    return anyFailed ? 1 : 0;
}

const Registration locationsCommand{"locations", "HOST PORT [--name NAME] [--prompts] STEP...", runLocations};

}  // namespace
}  // namespace velmora::inspect
