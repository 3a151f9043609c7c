#pragma once

// What the Transcoding screen says: the engine card (what this computer encodes and
// decodes, and the ffmpeg in use), each session's card and the segment cache's footer.
//
//   planLine(plan)                      // "VP9 → HEVC 10-bit HDR10 3840×2160 · 4.5 Mb/s · 2 audio"
//   stateBadge(encodingAt2_345)         // "Encoding · 2.3×", "waveform", accent
//   cacheFooterText(12'300'000, 20)     // "Segment cache: 12.3 MB of 20 GB"
//
// Numbers are written with a point in every locale. Never fails.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/screen_values.h"

namespace velmora::ui {

struct Capability {
    std::string name{};
    bool available = false;
    std::string tooltip{};
    bool operator==(const Capability&) const = default;
};

struct EngineInputs {
    HardwareSupport hardware{};
    std::optional<FFmpegTools> tools{};
    bool toolsChecked = false;
    bool allowSoftwareDecode = true;
};

struct EngineTexts {
    std::string subtitle{};              // the screen's header
    std::vector<Capability> encoders{};  // "HEVC 10-bit", "H.264": what the located ffmpeg encodes
    std::string encoderCaption{};        // "x265 and x264, in software"
    std::vector<Capability> decoders{};  // the six codecs, in hardware or not
    std::string decoderSentence{};       // follows the software decode setting

    enum class Tools { searching, found, missing };
    Tools tools = Tools::searching;
    std::string version{};                      // found
    std::string location{};                     // found: "Built in" or the ffmpeg's folder
    std::optional<std::string> builtWithout{};  // found: "Built without x265", …
    std::string missingBadge{};                 // missing: "Not found"
    std::string missingText{};                  // missing
    std::string lookAgain{};                    // missing
    bool operator==(const EngineTexts&) const = default;
};
EngineTexts engineTexts(const EngineInputs& inputs);

struct StateBadge {
    std::string text{};
    std::string symbol{};   // empty: none
    std::string tint{};     // "secondary", "accent", "success" or "failure"
    std::string tooltip{};  // empty: none
    bool operator==(const StateBadge&) const = default;
};
StateBadge stateBadge(const TranscodeSnapshot& session);

// "VP9 → HEVC 10-bit 3840×2160 · 4.5 Mb/s · 2 audio · 1 subtitle".
std::string planLine(const TranscodePlan& plan);

struct SessionCardTexts {
    std::string title{};
    std::string planLine{};
    StateBadge badge{};
    std::string segments{};                      // "12 of 40 segments ready"
    std::string decodeBadge{};                   // "Hardware decode" or "Software decode"
    std::string decodeSymbol{};                  // "cpu" or "cpu.fill"
    std::string decodeTint{};                    // "success" or "secondary"
    bool pulsing = false;                        // the bolt pulses while encoding
    std::optional<std::int64_t> encodingSlot{};  // drawn only while encoding
    std::optional<std::string> previewURL{};     // "Preview" only with one
    std::string previewTooltip{};
    std::optional<std::string> sourcePath{};  // "Show Source" only for a file
    bool stopEnabled = false;                 // encoding or paused
    std::optional<std::string> failure{};     // the failure's text, shown in red
    bool operator==(const SessionCardTexts&) const = default;
};
SessionCardTexts sessionCard(const TranscodeSnapshot& session, const std::optional<std::string>& previewURL);

struct CacheFooterTexts {
    std::string size{};  // "Segment cache: 12.3 MB of 20 GB"
    std::string button{};
    bool buttonEnabled = false;  // off only with an empty cache and no session
    std::string confirmTitle{};
    std::string confirmMessage{};
    std::string confirmButton{};
    bool operator==(const CacheFooterTexts&) const = default;
};
CacheFooterTexts cacheFooter(std::int64_t cacheBytes, std::int64_t maxCacheGB, std::size_t sessionCount);

struct TranscodingScreenTexts {
    std::string title{};
    std::string now{};
    std::string emptyTitle{};
    std::string emptyMessage{};
    bool operator==(const TranscodingScreenTexts&) const = default;
};
TranscodingScreenTexts transcodingScreenTexts();

}  // namespace velmora::ui
