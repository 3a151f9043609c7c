#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "base/user_error.h"
#include "media/media_info.h"

namespace velmora {

// What becomes of a file on its way to the Velmora app, with the sentence that says why.
struct Verdict {
    enum class Kind {
        direct,      // goes to the app without a transcode by this program
        transcode,   // this program transcodes it
        unreadable,  // ffprobe did not read it
    };

    Kind kind = Kind::unreadable;
    std::string text;

    static Verdict direct(std::string text) { return {Kind::direct, std::move(text)}; }
    static Verdict transcode(std::string text) { return {Kind::transcode, std::move(text)}; }
    static Verdict unreadable(std::string text) { return {Kind::unreadable, std::move(text)}; }

    bool operator==(const Verdict&) const = default;
};

std::string_view rawValue(Verdict::Kind kind);

// What one probe found and what becomes of the file.
struct ProbeOutcome {
    MediaInfo info;
    Verdict verdict;
    std::optional<std::string> trace;  // the rules passed, joined by " → "; none without video

    bool operator==(const ProbeOutcome&) const = default;
};

// ffprobe ran but its answer is not usable; the sentence is the reason.
class MediaProbeFailure : public UserError {
public:
    using UserError::UserError;
};

// The sentences of the outcomes that no rule decides.
inline constexpr std::string_view audioOnlyVerdictText = "No video stream: the Apple TV plays the audio.";
inline constexpr std::string_view noStreamsVerdictText = "This file has no audio or video stream.";

// The outcome of ffprobe's top-level JSON for the file at `path` (only its ending is read).
ProbeOutcome probeOutcomeFromJSON(const nlohmann::json& probe, std::string_view path);

// A verdict is {"<case>": {"_0": text}}; an outcome has the keys info, verdict and trace.
void to_json(nlohmann::json& json, const Verdict& verdict);
void from_json(const nlohmann::json& json, Verdict& verdict);
void to_json(nlohmann::json& json, const ProbeOutcome& outcome);
void from_json(const nlohmann::json& json, ProbeOutcome& outcome);

}  // namespace velmora
