/*
 * Writes sizes, relative dates, counts and decimals as English text. fileByteCount builds on the
 * two small helpers at the end, counted for plain bytes and oneDecimal for small scaled values.
 * relativeDate picks a unit from a table and leaves the wording to ICU.
 */
#include "ui/present/formats.h"

#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

namespace velmora::ui {

std::string fileByteCount(std::int64_t bytes) {
    // A negative size is shown as "0 bytes".
    if (bytes < 0) bytes = 0;
    if (bytes < 1000) return counted(bytes, "byte", "bytes");
    static constexpr std::array<const char*, 6> units{"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Divided once before the loop because the table starts at kB, so unit 0 already means
    // thousands.
    value /= 1000;
    while (value >= 999.95 && unit + 1 < units.size()) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    // The decimal is dropped when it would be a zero: 2,040,000 bytes is 2.04, which rounds to 20
    // tenths, the same as 2 whole units, and gives "2 MB". For 1,500,000 it is 15 against 20, so
    // "1.5 MB".
    if (value < 9.95 && std::round(value * 10) != std::round(value) * 10) {
        std::snprintf(text, sizeof text, "%s %s", oneDecimal(value).c_str(), units[unit]);
    } else {
        std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    }
    return text;
}

std::string relativeDate(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    // Negative for a date in the past; the sign survives the division below and selects "ago" or
    // "in".
    const double seconds = duration<double>(date - now).count();
    const double magnitude = std::fabs(seconds);
    struct Step {
        double limit;  // below this many seconds
        double length;
        URelativeDateTimeUnit unit;
    };
    static constexpr std::array<Step, 6> steps{{
        {60, 1, UDAT_REL_UNIT_SECOND},
        {3600, 60, UDAT_REL_UNIT_MINUTE},
        {86400, 3600, UDAT_REL_UNIT_HOUR},
        {7 * 86400, 86400, UDAT_REL_UNIT_DAY},
        {30 * 86400, 7 * 86400, UDAT_REL_UNIT_WEEK},
        {365 * 86400, 30 * 86400, UDAT_REL_UNIT_MONTH},
    }};
    double amount = seconds / (365 * 86400);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_YEAR;
    // Limits must stay in ascending order, since the first one above the magnitude wins. Ten days
    // ago passes the 7-day limit, stops at 30 days and becomes -1.43 weeks, cut to -1: "last
    // week".
    for (const auto& step : steps) {
        if (magnitude < step.limit) {
            amount = seconds / step.length;
            unit = step.unit;
            break;
        }
    }
    // Whole units, toward zero: 59 minutes ago is "59 minutes ago", under a minute is "now".
    amount = std::trunc(amount);
    if (unit == UDAT_REL_UNIT_SECOND) amount = 0;
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getEnglish(), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    // format, unlike formatNumeric, uses a word where the language has one, such as "yesterday"
    // for -1 day.
    if (U_SUCCESS(status)) formatter.format(amount == 0 ? 0.0 : amount, unit, text, status);
    if (U_FAILURE(status)) return "";
    std::string result;
    return text.toUTF8String(result);
}

std::string counted(long long count, const std::string& singular, const std::string& plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

std::string oneDecimal(double value) {
    // Always a point, whatever LC_NUMERIC says.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    // to_chars writes no terminating NUL, so the end pointer sets the length.
    return std::string(text, result.ptr);
}

}  // namespace velmora::ui
