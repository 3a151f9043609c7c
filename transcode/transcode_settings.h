#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct TranscodeSettings {
    enum class Quality { efficient, balanced, high };

    Quality quality = Quality::balanced;
    bool allowSoftwareDecode = true;
    std::int64_t maxCacheBytes = std::int64_t{20} << 30;

    bool operator==(const TranscodeSettings&) const = default;
};

inline constexpr std::array<TranscodeSettings::Quality, 3> allQualities{
    TranscodeSettings::Quality::efficient, TranscodeSettings::Quality::balanced, TranscodeSettings::Quality::high};

inline std::string_view rawValue(TranscodeSettings::Quality quality) {
    switch (quality) {
        case TranscodeSettings::Quality::efficient:
            return "efficient";
        case TranscodeSettings::Quality::balanced:
            return "balanced";
        case TranscodeSettings::Quality::high:
            return "high";
    }
    return "balanced";
}

inline std::optional<TranscodeSettings::Quality> qualityFromRawValue(std::string_view text) {
    for (auto quality : allQualities)
        if (rawValue(quality) == text) return quality;
    return std::nullopt;
}

}  // namespace velmora
