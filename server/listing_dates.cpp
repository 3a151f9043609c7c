#include "server/listing_dates.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace velmora {
namespace {

// Fixed English names: listings read the same whatever the machine's locale.
constexpr std::array<const char*, 7> dayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::tm utcFields(ListingDate date) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date);
    const std::time_t time = seconds.time_since_epoch().count();
    std::tm fields{};
    gmtime_r(&time, &fields);
    return fields;
}

}  // namespace

std::string jsonListingDate(ListingDate date) {
    const std::tm t = utcFields(date);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", dayNames[t.tm_wday], t.tm_mday,
                  monthNames[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::string htmlListingDate(ListingDate date) {
    const std::tm t = utcFields(date);
    char text[48];
    std::snprintf(text, sizeof text, "%02d-%s-%04d %02d:%02d", t.tm_mday, monthNames[t.tm_mon], t.tm_year + 1900,
                  t.tm_hour, t.tm_min);
    return text;
}

}  // namespace velmora
