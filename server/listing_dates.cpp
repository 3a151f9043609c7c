/*
 * Writes a date as the text of the JSON or the HTML listing, both in UTC. The date is first split
 * into calendar fields, then each field is appended to the caller's string with its padding. The
 * functions that return a string wrap the appending ones, so each format is defined once.
 */
#include "server/listing_dates.h"

#include <array>
#include <chrono>
#include <string>

namespace velmora {
namespace {

// Fixed English names: listings read the same whatever the machine's locale.
constexpr std::array<const char*, 7> dayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The calendar fields of a date in UTC, by arithmetic alone: no time-zone
// lookup (and its process-wide lock) and no formatting pass per entry.
struct UTCFields {
    int year;
    unsigned month;  // 1 to 12
    unsigned day;
    unsigned weekday;  // 0 is Sunday
    int hour;
    int minute;
    int second;
};

UTCFields utcFields(ListingDate date) {
    using namespace std::chrono;
    // Rounding down, not toward zero, keeps dates before 1970 right: half a second before the
    // epoch becomes 23:59:59 on 31 December 1969, and the time left within the day is never
    // negative.
    const auto time = floor<seconds>(date);
    const auto day = floor<days>(time);
    const year_month_day calendar{day};
    const hh_mm_ss clock{time - day};
    return {static_cast<int>(calendar.year()),        static_cast<unsigned>(calendar.month()),
            static_cast<unsigned>(calendar.day()),    weekday{day}.c_encoding(),
            static_cast<int>(clock.hours().count()),  static_cast<int>(clock.minutes().count()),
            static_cast<int>(clock.seconds().count())};
}

// As printf's "%0<width>d": at least `width` characters, the sign among them.
void appendPadded(std::string& out, int value, int width) {
    std::array<char, 16> digits;
    int count = 0;
    // Negating as unsigned is defined even for the smallest int, whose magnitude an int cannot
    // hold.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    // Digits are stored lowest first and written out backwards below. The loop runs at least once,
    // so 0 still gives a digit.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (value < 0) {
        out += '-';
        // The sign uses up one place: -5 at width 4 becomes "-005".
        --width;
    }
    for (int i = count; i < width; ++i) out += '0';
    while (count > 0) out += digits[--count];
}

}  // namespace

void appendJSONListingDate(std::string& out, ListingDate date) {
    const UTCFields t = utcFields(date);
    out += dayNames[t.weekday];
    out += ", ";
    appendPadded(out, static_cast<int>(t.day), 2);
    out += ' ';
    // Months count from 1 and the array from 0.
    out += monthNames[t.month - 1];
    out += ' ';
    appendPadded(out, t.year, 4);
    out += ' ';
    appendPadded(out, t.hour, 2);
    out += ':';
    appendPadded(out, t.minute, 2);
    out += ':';
    appendPadded(out, t.second, 2);
    out += " GMT";
}

void appendHTMLListingDate(std::string& out, ListingDate date) {
    const UTCFields t = utcFields(date);
    appendPadded(out, static_cast<int>(t.day), 2);
    out += '-';
    out += monthNames[t.month - 1];
    out += '-';
    appendPadded(out, t.year, 4);
    out += ' ';
    appendPadded(out, t.hour, 2);
    out += ':';
    // Seconds are cut off, not rounded: 04:13:59 shows as 04:13.
    appendPadded(out, t.minute, 2);
}

std::string jsonListingDate(ListingDate date) {
    std::string text;
    appendJSONListingDate(text, date);
    return text;
}

std::string htmlListingDate(ListingDate date) {
    std::string text;
    appendHTMLListingDate(text, date);
    return text;
}

}  // namespace velmora
