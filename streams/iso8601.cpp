/*
 * Turns durations and date-times into seconds. A duration is read letter by letter, each unit
 * closing the number gathered before it. A date-time is read from fixed columns, then an optional
 * fraction, then a zone; its date becomes a day count, to which the time is added and from which
 * the zone's offset is taken.
 */
#include "streams/iso8601.h"

#include <cstdint>
#include <string>

#include "base/ascii_case.h"
#include "streams/dash_text.h"

namespace velmora {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits at `text[position, position + count)` as a number; -1 when any is not a digit.
int digitsAt(std::string_view text, std::size_t position, std::size_t count) {
    // A text that is too short also gives -1, which lets callers read fixed columns before they
    // have checked the length.
    if (position + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        if (!isDigit(text[i])) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so that a leap day falls at the end of its year; January and
    // February belong to the year before.
    year -= month <= 2;
    // Division rounds toward zero, so negative years are shifted by 399 to round down to their
    // 400-year era.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // With March as month 0, (153 * m + 2) / 5 gives the days before a month: 0 for March, 31 for
    // April, 61 for May.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era has 146097 days, and 719468 is the count at 1970-01-01: era 4 and day 135080 of it
    // give 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// `month` must be 1 to 12, as it indexes the table.
unsigned daysInMonth(int year, int month) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

std::optional<double> parseISODuration(std::string_view raw) {
    const std::string text = asciiUppercased(trimSpacesAndTabs(raw));
    if (text.empty() || text.front() != 'P') return std::nullopt;
    std::string buffer;
    double total = 0;
    bool timePart = false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == 'T') {
            timePart = true;
        } else if (isDigit(c) || c == '.') {
            buffer += c;
        } else {
            // An empty buffer is no number, so a unit without digits (`PTS`) fails here, as does
            // `1.2.3`. A minus sign also lands in this branch and fails.
            const auto number = wholeDouble(buffer);
            if (!number) return std::nullopt;
            buffer.clear();
            double unit = 0;
            if (timePart) {
                // `M` depends on the part it stands in: `PT1M` is 60 seconds, `P1M` is 30 days, or
                // 2592000.
                unit = c == 'H' ? 3600 : c == 'M' ? 60 : c == 'S' ? 1 : 0;
            } else {
                unit = c == 'Y'   ? 365.0 * 86400
                       : c == 'M' ? 30.0 * 86400
                       : c == 'W' ? 7.0 * 86400
                       : c == 'D' ? 86400
                                  : 0;
            }
            if (unit == 0) return std::nullopt;
            total += *number * unit;
        }
    }
    if (!buffer.empty()) return std::nullopt;
    return total;
}

std::optional<double> parseDateTime(std::string_view raw) {
    const std::string_view text = trimSpacesAndTabs(raw);
    // YYYY-MM-DDTHH:MM:SS
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    // Failed reads are -1 and are refused here too. Second 60 allows for a leap second and counts
    // as the first second of the next minute.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60)
        return std::nullopt;
    // Indexing is in range here, because seconds were read from columns 17 and 18, so the text has
    // at least 19 characters.
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
    // Needs the month check above, since the month picks the table entry.
    if (static_cast<unsigned>(day) > daysInMonth(year, month)) return std::nullopt;

    std::size_t position = 19;
    double fraction = 0;
    if (position < text.size() && text[position] == '.') {
        const std::size_t digitsStart = ++position;
        while (position < text.size() && isDigit(text[position])) ++position;
        if (position == digitsStart) return std::nullopt;
        fraction = *wholeDouble(std::string("0.") + std::string(text.substr(digitsStart, position - digitsStart)));
    }

    int offsetSeconds = 0;
    const std::string_view zone = text.substr(position);
    if (!zone.empty() && zone != "Z") {
        if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
        const int zoneHours = digitsAt(zone, 1, 2);
        // Stays -1 unless the zone has one of the two accepted lengths, so `+02` alone is refused
        // below.
        int zoneMinutes = -1;
        if (zone.size() == 6 && zone[3] == ':') zoneMinutes = digitsAt(zone, 4, 2);
        if (zone.size() == 5) zoneMinutes = digitsAt(zone, 3, 2);
        if (zoneHours < 0 || zoneMinutes < 0 || zoneHours > 23 || zoneMinutes > 59) return std::nullopt;
        offsetSeconds = (zoneHours * 3600 + zoneMinutes * 60) * (zone[0] == '-' ? -1 : 1);
    }
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // A zone ahead of UTC is subtracted: 2024-05-01T10:00:00+02:00 is day 19844, so 19844 * 86400
    // + 36000 - 7200 = 1714550400.
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    return static_cast<double>(seconds) + fraction;
}

}  // namespace velmora
