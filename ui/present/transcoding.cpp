/*
 * Turns transcoding data into the texts, tints and flags its screen shows. engineTexts walks two
 * fixed tables against the ffmpeg that was found and the hardware's decoders. sessionCard builds
 * one session's card from planLine and stateBadge, while cacheFooter and transcodingScreenTexts
 * stand on their own. All of them are pure formatting: they read their arguments, keep no state
 * and can be called in any order.
 */
#include "ui/present/transcoding.h"

#include <array>
#include <filesystem>
#include <string_view>

#include "ui/present/formats.h"
#include "ui/present/platform_words.h"

namespace velmora::ui {

namespace {

struct DecoderRow {
    std::string_view codec;  // ffprobe's name
    std::string_view name;
};
// The rows appear on screen in this order. A hardware decoder with no row here is never shown, so
// supporting another codec on this screen means adding it to the table.
constexpr std::array<DecoderRow, 6> decoderTable{{
    {"h264", "H.264"},
    {"hevc", "HEVC"},
    {"vp9", "VP9"},
    {"av1", "AV1"},
    {"mpeg2video", "MPEG-2"},
    {"prores", "ProRes"},
}};

// The encoders run in software, so the located ffmpeg's libraries are what counts.
struct EncoderRow {
    std::string_view name;
    std::string_view library;  // as "ffmpeg -encoders" lists it
    std::string_view shortName;
};
// The library is what gets matched; the short name goes into tooltips, and into the "Built
// without" text in this order.
constexpr std::array<EncoderRow, 2> encoderTable{{
    {"HEVC 10-bit", "libx265", "x265"},
    {"H.264", "libx264", "x264"},
}};

}  // namespace

EngineTexts engineTexts(const EngineInputs& inputs) {
    EngineTexts texts;
    texts.subtitle = platformText("transcodingSubtitle");
    std::vector<std::string> missing;
    for (const auto& row : encoderTable) {
        // The pointer-like test comes first, so the encoder list is read only when an ffmpeg was
        // found; without one, every encoder is unavailable.
        const bool available = inputs.tools && inputs.tools->encoders.contains(std::string(row.library));
        // Collected only when an ffmpeg exists, so a computer without one is not described as
        // having an incomplete build.
        if (inputs.tools && !available) missing.emplace_back(row.shortName);
        texts.encoders.push_back({
            .name = std::string(row.name),
            .available = available,
            .tooltip = std::string(row.name) + (available ? ": " + std::string(row.shortName) + ", in software"
                                                          : ": the ffmpeg in use has no " + std::string(row.shortName)),
        });
    }
    texts.encoderCaption = platformText("encoderCaption");
    for (const auto& row : decoderTable) {
        // Judged by the hardware alone. The software decoding setting changes the sentence below,
        // not these marks.
        const bool available = inputs.hardware.hardwareDecoders.contains(std::string(row.codec));
        texts.decoders.push_back({
            .name = std::string(row.name),
            .available = available,
            .tooltip = std::string(row.name) + (available ? ": in hardware" : platformText("noHardwareDecoder")),
        });
    }
    texts.decoderSentence = platformText(inputs.allowSoftwareDecode ? "softwareDecodeOn" : "softwareDecodeOff");

    // Found tools win, whatever toolsChecked says. Failing that, a finished check means missing.
    // With neither, no branch runs and the row keeps its initial state, which reads as searching.
    if (inputs.tools) {
        texts.tools = EngineTexts::Tools::found;
        texts.version = inputs.tools->version;
        // For an ffmpeg that isn't bundled this is its folder: "/usr/bin/ffmpeg" shows as
        // "/usr/bin".
        texts.location = inputs.tools->isBundled() ? "Built in" : inputs.tools->ffmpeg.parent_path().string();
        if (!missing.empty()) {
            std::string names;
            // The joining word goes before every name but the first, so two missing libraries read
            // "x265 and x264" and a single one stands alone.
            for (std::size_t i = 0; i < missing.size(); ++i) names += (i ? " and " : "") + missing[i];
            texts.builtWithout = "Built without " + names;
        }
    } else if (inputs.toolsChecked) {
        texts.tools = EngineTexts::Tools::missing;
        texts.missingBadge = "Not found";
        texts.missingText = platformText("ffmpegMissing");
        texts.lookAgain = "Look Again";
    }
    return texts;
}

StateBadge stateBadge(const TranscodeSnapshot& session) {
    using State = TranscodeSnapshot::State;
    // There is no default case, so a compiler that warns about unhandled enum values can point
    // here when a state is added. The empty badge after the switch covers a value outside the
    // enum.
    switch (session.state) {
        case State::idle:
            return {.text = "Idle", .tint = "secondary"};
        case State::encoding:
            // The speed is absent until the encoder has reported one, and that gap is shown as
            // starting rather than as a speed of zero.
            if (session.speed) {
                return {.text = "Encoding \u00b7 " + oneDecimal(*session.speed) + "\u00d7",
                        .symbol = "waveform",
                        .tint = "accent"};
            }
            return {.text = "Starting\u2026", .symbol = "waveform", .tint = "accent"};
        case State::paused:
            return {.text = "Ahead of the viewer",
                    .symbol = "pause.fill",
                    .tint = "secondary",
                    .tooltip = "Paused until the viewer catches up"};
        case State::finished:
            return {.text = "Complete", .symbol = "checkmark", .tint = "success"};
        case State::failed:
            return {.text = "Failed", .symbol = "xmark.octagon", .tint = "failure"};
    }
    return {};
}

std::string planLine(const TranscodePlan& plan) {
    const auto& video = plan.video;
    std::string line = codecDisplayName(video.sourceCodec) + " \u2192 " + planSummary(video) + " " +
                       std::to_string(video.width) + "\u00d7" + std::to_string(video.height);
    // The cast comes before the division so that the fraction survives: 4'500'000 gives 4.5, where
    // whole-number division would give 4.
    line += " \u00b7 " + oneDecimal(static_cast<double>(video.bitRate) / 1'000'000) + " Mb/s";
    // The first part has no condition and each later one brings its own separator, so leaving out
    // an empty kind never leaves a stray dot.
    if (!plan.audio.empty()) line += " \u00b7 " + std::to_string(plan.audio.size()) + " audio";
    if (!plan.subtitles.empty()) {
        line += " \u00b7 " + counted(static_cast<long long>(plan.subtitles.size()), "subtitle", "subtitles");
    }
    return line;
}

SessionCardTexts sessionCard(const TranscodeSnapshot& session, const std::optional<std::string>& previewURL) {
    using State = TranscodeSnapshot::State;
    // Shared by the pulse, the encoding mark and Stop, so they can't disagree. The slot is passed
    // on only while encoding because a session may still carry its last one in another state, and
    // the map would then mark a segment nobody is working on.
    const bool encoding = session.state == State::encoding;
    SessionCardTexts card{
        .title = session.title,
        .planLine = planLine(session.plan),
        .badge = stateBadge(session),
        .segments = std::to_string(session.readySlots.size()) + " of " + std::to_string(segmentCount(session.plan)) +
                    " segments ready",
        .decodeBadge = session.hardwareDecode ? "Hardware decode" : "Software decode",
        .decodeSymbol = session.hardwareDecode ? "cpu" : "cpu.fill",
        .decodeTint = session.hardwareDecode ? "success" : "secondary",
        .pulsing = encoding,
        .encodingSlot = encoding ? session.encodingSlot : std::nullopt,
        .previewURL = previewURL,
        .previewTooltip = platformText("previewTooltip"),
        .stopEnabled = encoding || session.state == State::paused,
    };
    // A file source is an absolute path; a link is a URL's text.
    if (!session.source.empty() && session.source.front() == '/') card.sourcePath = session.source;
    // A failed session gets a value here even when it has no message, so the presence of failure
    // follows the state alone. In other states a leftover message is not shown.
    if (session.state == State::failed) card.failure = session.failure.value_or("");
    return card;
}

// Clearing also stops sessions, so the button is enabled by a session alone, before it has written
// any bytes. The limit is printed as a whole number of GB, while the used size picks its own unit.
CacheFooterTexts cacheFooter(std::int64_t cacheBytes, std::int64_t maxCacheGB, std::size_t sessionCount) {
    return {
        .size = "Segment cache: " + fileByteCount(cacheBytes) + " of " + std::to_string(maxCacheGB) + " GB",
        .button = "Clear Cache\u2026",
        .buttonEnabled = cacheBytes != 0 || sessionCount != 0,
        .confirmTitle = "Clear the segment cache?",
        .confirmMessage = "Transcodes stop and their segments are deleted. They're made again when the Apple TV asks.",
        .confirmButton = "Clear Cache",
    };
}

// Fixed texts that depend on no session or setting, so the screen can use them before any data
// arrives.
TranscodingScreenTexts transcodingScreenTexts() {
    return {
        .title = "Transcoding",
        .now = "Now",
        .emptyTitle = "Nothing to transcode",
        .emptyMessage =
            "When the Apple TV plays a video Velmora can't play there (4:2:2 H.264, 4K60 AV1\u2026), its "
            "stream appears here.",
    };
}

}  // namespace velmora::ui
