#pragma once

// ISO 8601 durations and date-times as MPEG-DASH manifests write them. Both
// readers are lenient: a text that does not read gives nothing, never an error.

#include <optional>
#include <string_view>

namespace velmora {

// "PT1H30M" → 5400 seconds. Years count 365 days and months 30; the letters
// may be in any case; spaces and tabs around the text are ignored. Nothing
// for a text without a leading "P", a unit outside Y M W D (date part) or
// H M S (time part), a malformed number, or digits without a unit.
std::optional<double> parseISODuration(std::string_view text);

// "2024-05-01T10:00:00.250+02:00" → seconds since 1970 (UTC). The fraction
// may have any number of digits; a time without a zone is UTC; the zone is
// "Z", "+HH:MM" or "+HHMM".
std::optional<double> parseDateTime(std::string_view text);

}  // namespace velmora
