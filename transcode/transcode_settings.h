/*
 * Holds the transcoding choices as one comparable value and converts the quality choice to text
 * and back. Both conversions use one table, whose names stand in the order of the enumerators.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/raw_value_table.h"

namespace velmora {

struct TranscodeSettings {
    enum class Quality { efficient, balanced, high };

    Quality quality = Quality::balanced;
    bool allowSoftwareDecode = true;
    // 20 GiB, or 21,474,836,480 bytes; the shift is done in 64 bits because the result does not
    // fit a 32-bit int.
    std::int64_t maxCacheBytes = std::int64_t{20} << 30;

    bool operator==(const TranscodeSettings&) const = default;
};

inline constexpr RawValueTable<TranscodeSettings::Quality, 3> qualityNames{{"efficient", "balanced", "high"}};

inline std::string_view rawValue(TranscodeSettings::Quality quality) { return qualityNames.name(quality); }

inline std::optional<TranscodeSettings::Quality> qualityFromRawValue(std::string_view text) {
    return qualityNames.find(text);
}

}  // namespace velmora
