/*
 * Drives one transcode session from the command line and prints one JSON line per step. The
 * arguments become a flat list of words; the source is probed and planned, a session is made from
 * the plan, and runStep takes words off the list until none are left. The coroutines share one
 * io_context driven by the calling thread, so a waiting step lets the session's own work go on. A
 * refused plan gives status 1, while a failed step is reported in its line and the next one
 * follows.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/decimal_integer.h"
#include "media/ffmpeg_tools.h"
#include "media/media_probe.h"
#include "tools/inspect/command.h"
#include "transcode/ffmpeg_session.h"
#include "transcode/transcode_plan.h"
#include "transcode/video_encoding.h"

namespace velmora::inspect {
namespace {

namespace fs = std::filesystem;

// Shared by the registration and by the exception readCommand throws.
constexpr const char* usage =
    "[--tools DIR] [--quality Q] [--no-software-decode] [--wait SECONDS] SOURCE FOLDER STEP...\n"
    "  steps: prewarm | master | init S | segment S K | subtitle N K | snapshot | until STATE SECONDS | "
    "sleep SECONDS";

struct SessionCommand {
    std::optional<std::string> toolsFolder;
    TranscodeSettings::Quality quality = TranscodeSettings::Quality::balanced;
    bool allowSoftwareDecode = true;
    // Empty leaves the session's default wait time in place.
    std::optional<double> waitSeconds;
    std::string source;
    fs::path folder;
    // Single words, not whole steps: "segment v 3" is three entries.
    std::vector<std::string> steps;
};

// stod stops at the first character it can't use, so the length check rejects "5s"; the negated
// comparison rejects negative values and NaN alike. Text without a number makes stod itself throw.
double secondsArgument(const std::string& text) {
    std::size_t used = 0;
    const double value = std::stod(text, &used);
    if (used != text.size() || !(value >= 0)) throw std::invalid_argument("not a number of seconds: " + text);
    return value;
}

std::int64_t integerArgument(const std::string& text) {
    const auto value = parseDecimalInteger(text);
    if (!value) throw std::invalid_argument("not an integer: " + text);
    return *value;
}

SessionCommand readCommand(const std::vector<std::string>& args) {
    SessionCommand command;
    std::vector<std::string> rest;
    for (std::size_t index = 0; index < args.size(); ++index) {
        const auto& word = args[index];
        const bool hasValue = index + 1 < args.size();
        // Options count just until the first other word. After that even --wait is an ordinary
        // word, so options must come before SOURCE.
        if (rest.empty() && word == "--tools" && hasValue) {
            command.toolsFolder = args[++index];
        } else if (rest.empty() && word == "--quality" && hasValue) {
            const auto quality = qualityFromRawValue(args[++index]);
            if (!quality) throw std::invalid_argument("unknown quality " + args[index]);
            command.quality = *quality;
        } else if (rest.empty() && word == "--no-software-decode") {
            command.allowSoftwareDecode = false;
        } else if (rest.empty() && word == "--wait" && hasValue) {
            command.waitSeconds = secondsArgument(args[++index]);
        } else {
            rest.push_back(word);
        }
    }
    // Source and folder are required, steps are not: with none, the session is still made but no
    // step line is printed.
    if (rest.size() < 2) throw std::invalid_argument(std::string("usage: transcode-session ") + usage);
    command.source = rest[0];
    command.folder = fs::absolute(rest[1]);
    // A step may come as one word ("segment v 3") or as several.
    for (auto word = rest.begin() + 2; word != rest.end(); ++word) {
        std::istringstream pieces(*word);
        for (std::string piece; pieces >> piece;) command.steps.push_back(piece);
    }
    return command;
}

// A URL with a scheme as given; anything else is a file path, made absolute.
boost::urls::url sourceURL(const std::string& source) {
    // A one-letter scheme is taken for a path such as c:/v/a.mkv, which would otherwise parse as a
    // URL with scheme c.
    const auto parsed = boost::urls::parse_absolute_uri(source);
    if (parsed && parsed->scheme().size() > 1) return boost::urls::url(*parsed);
    return fileURL(fs::absolute(source));
}

// The file name without its extension, as the manager names a file.
std::string titleOf(const boost::urls::url& source) {
    const std::string path = source.path();
    const std::string name = fs::path(path).filename().string();
    // "a.b.mkv" gives "a.b"; a name without a dot, or with its only dot in front like ".hidden",
    // stays whole.
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

Stream streamArgument(const std::string& text) {
    const auto stream = parseStreamName(text);
    if (!stream) throw std::invalid_argument("not a stream name: " + text);
    return *stream;
}

// The failure key appears only when there is one, while encodingSlot and speed are always present
// and null when empty.
nlohmann::ordered_json snapshotJSON(const TranscodeSnapshot& snapshot) {
    nlohmann::ordered_json json;
    json["state"] = rawValue(snapshot.state);
    if (snapshot.failure) json["failure"] = *snapshot.failure;
    json["readySlots"] = snapshot.readySlots;
    json["playhead"] = snapshot.playhead;
    json["encodingSlot"] = snapshot.encodingSlot ? nlohmann::ordered_json(*snapshot.encodingSlot) : nullptr;
    json["speed"] = snapshot.speed ? nlohmann::ordered_json(*snapshot.speed) : nullptr;
    json["hardwareDecode"] = snapshot.hardwareDecode;
    json["diagnostics"] = snapshot.diagnostics;
    return json;
}

asio::awaitable<void> pause(double seconds) {
    auto executor = co_await asio::this_coro::executor;
    // The timer needs whole clock ticks, so the fractional seconds are cast, cutting off what is
    // smaller than a tick.
    asio::steady_timer timer(executor, std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                           std::chrono::duration<double>(seconds)));
    co_await timer.async_wait(asio::use_awaitable);
}

void print(const nlohmann::ordered_json& line) {
    // Invalid UTF-8 is replaced instead of making dump throw, and endl flushes, so a reader sees
    // each line as soon as its step ends.
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

void printRefusal(const std::string& sentence) {
    nlohmann::ordered_json line;
    line["refusal"] = sentence;
    print(line);
}

// One step; its words are consumed from `steps` at `index`. Throws for a
// failed step (its sentence goes into the line).
asio::awaitable<void> runStep(FFmpegTranscodeSession& session, const std::vector<std::string>& steps,
                              std::size_t& index, nlohmann::ordered_json& line) {
    // The index moves on before anything can throw, so the caller's loop advances even when the
    // step fails.
    const std::string step = steps[index++];
    const auto word = [&]() -> std::string {
        if (index >= steps.size()) throw std::invalid_argument(step + " needs more words");
        return steps[index++];
    };
    // Set before the work, so the line of a failed step still names it.
    line["step"] = step;
    if (step == "prewarm") {
        co_await session.prewarmSession();
    } else if (step == "master") {
        std::string text = co_await session.sessionMasterPlaylist("/hls/" + session.id() + "/");
        line["text"] = text;
    } else if (step == "init") {
        const Stream stream = streamArgument(word());
        line["stream"] = stream.name();
        const fs::path file = co_await session.sessionInitSegmentURL(stream);
        line["file"] = file.filename().string();
    } else if (step == "segment") {
        const Stream stream = streamArgument(word());
        const std::int64_t slot = integerArgument(word());
        line["stream"] = stream.name();
        line["slot"] = slot;
        // Started after the arguments are read, so the seconds cover just the wait for the
        // segment.
        const auto started = std::chrono::steady_clock::now();
        const fs::path file = co_await session.sessionSegmentURL(stream, slot);
        line["file"] = file.filename().string();
        line["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    } else if (step == "subtitle") {
        const std::int64_t track = integerArgument(word());
        const std::int64_t slot = integerArgument(word());
        line["track"] = track;
        line["slot"] = slot;
        std::string text = co_await session.sessionSubtitleSegment(track, slot);
        line["text"] = text;
    } else if (step == "snapshot") {
        const TranscodeSnapshot snapshot = co_await session.sessionSnapshot();
        line.update(snapshotJSON(snapshot));
    } else if (step == "until") {
        const std::string wanted = word();
        const double limit = secondsArgument(word());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
        // A snapshot is taken before the deadline is looked at, so a limit of 0 still checks once.
        // With 0.25 the checks fall at about 0, 0.1, 0.2 and 0.3 seconds, and the last one ends
        // the loop. Running out of time isn't an error: the line says reached false and carries
        // the last snapshot.
        for (;;) {
            const TranscodeSnapshot snapshot = co_await session.sessionSnapshot();
            const bool reached = rawValue(snapshot.state) == wanted;
            if (reached || std::chrono::steady_clock::now() >= deadline) {
                line["reached"] = reached;
                line.update(snapshotJSON(snapshot));
                break;
            }
            co_await pause(0.1);
        }
    } else if (step == "sleep") {
        co_await pause(secondsArgument(word()));
    } else {
        throw std::invalid_argument("unknown step " + step);
    }
}

// Takes the command by value so that the coroutine's frame owns it across every suspension.
asio::awaitable<int> runSession(SessionCommand command) {
    auto executor = co_await asio::this_coro::executor;
    std::optional<FFmpegTools> tools;
    if (command.toolsFolder) {
        // A folder given with --tools is the only one passed to the search.
        std::vector<fs::path> folders(1, fs::path(*command.toolsFolder));
        tools = co_await locateToolsIn(std::move(folders));
    } else {
        tools = co_await locateTools(std::nullopt);
    }
    if (!tools) throw std::runtime_error("no working ffmpeg and ffprobe found");

    const boost::urls::url source = sourceURL(command.source);
    const ProbeOutcome outcome = co_await probeMedia(source, *tools);
    std::optional<TranscodePlan> plan;
    try {
        plan = makeTranscodePlan(titleOf(source), outcome.info, command.quality, command.allowSoftwareDecode,
                                 transcodeHardware(*tools, sharedHardwareSupport()));
    } catch (const TranscodeRefusal& refusal) {
        printRefusal(refusal.what());
        co_return 1;
    }

    TranscodeSessionSetup setup;
    // The last part of the folder is the session id, so /tmp/run1 gives run1 and a master playlist
    // prefix of /hls/run1/.
    setup.id = command.folder.filename().string();
    // A file source is passed as its decoded path, other sources as their full URL text.
    setup.source =
        source.scheme_id() == boost::urls::scheme::file ? std::string(source.path()) : std::string(source.buffer());
    setup.plan = *plan;
    setup.directory = command.folder;
    setup.tools = *tools;
    setup.encoder = std::make_shared<SoftwareEncoder>();
    setup.allowSoftwareDecode = command.allowSoftwareDecode;
    // Its runs end with this command.
    ChildLauncher launcher;
    FFmpegSessionOptions options;
    // The options hold just the launcher's address. It is declared before the local session, so it
    // is destroyed after it.
    options.launcher = &launcher;
    if (command.waitSeconds) options.waitTimeout = std::chrono::duration<double>(*command.waitSeconds);
    auto session = FFmpegTranscodeSession::make(executor, std::move(setup), options);

    // No increment here, because runStep advances index by the words it uses.
    for (std::size_t index = 0; index < command.steps.size();) {
        nlohmann::ordered_json line;
        std::string error;
        try {
            co_await runStep(*session, command.steps, index, line);
        } catch (const std::exception& failure) {
            // Kept as text for the line, and the loop goes on, so status 0 doesn't mean that every
            // step worked.
            error = failure.what();
        }
        if (!error.empty()) line["error"] = error;
        print(line);
    }
    co_return 0;
}

// transcode-session: drives one transcode session step by step, one JSON line per step.
int runTranscodeSession(const std::vector<std::string>& args) {
    SessionCommand command = readCommand(args);
    asio::io_context io;
    auto result = asio::co_spawn(io, runSession(std::move(command)), asio::use_future);
    // The session's detached tasks (time-outs) may outlive the steps; stop once the steps end.
    while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io.run_one();
    // get() rethrows what escaped runSession, such as missing tools, so those failures leave as
    // exceptions and not as a JSON line.
    const int status = result.get();
    io.stop();
    return status;
}

const Registration transcodeSessionCommand{"transcode-session", usage, runTranscodeSession};

}  // namespace
}  // namespace velmora::inspect
