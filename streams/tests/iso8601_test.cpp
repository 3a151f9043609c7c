/*
 * Runs tables of texts through parseISODuration and parseDateTime and compares the seconds they
 * return. A row with nullopt is a text the parser must refuse, which keeps it apart from a valid
 * zero such as "PT" or the epoch.
 */
#include "streams/iso8601.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora {
namespace {

TEST(ISODuration, ReadsUnitsOfBothPartsAndRefusesMalformedTexts) {
    struct Case {
        std::string text;
        std::optional<double> seconds;
    };
    // "M" depends on its side of the "T": "P1M" is 30 days, 2592000 s, and "PT1M" is 60 s. A year
    // counts as 365 days.
    const Case cases[] = {
        {"P", 0},
        {"PT", 0},
        {"PT1H30M", 5400},
        {"P1M", 30.0 * 86400},
        {"PT1M", 60},
        {"PT0.5S", 0.5},
        {"P1DT", 86400},
        {"PT1.5M", 90},
        {"pt30s", 30},
        {" \tPT2S\t ", 2},
        {"P1Y", 365.0 * 86400},
        {"P2W", 14.0 * 86400},
        {"P1DT2H", 93600},
        {"PT5", std::nullopt},
        {"P1X", std::nullopt},
        {"-PT5S", std::nullopt},
        {"PT1H2D", std::nullopt},
        {"PT1..5S", std::nullopt},
        {"PTS", std::nullopt},
        {"5S", std::nullopt},
        {"", std::nullopt},
        {"PT1S\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseISODuration(c.text), c.seconds) << c.text;
}

TEST(ISODateTime, ReadsZonesAndFractionsAndTakesUTCWithoutAZone) {
    constexpr double may1st10h = 1714557600;  // 2024-05-01T10:00:00Z
    struct Case {
        std::string text;
        std::optional<double> seconds;
    };
    // The offset is taken off to reach UTC: 10:00 at +02:00 is 08:00Z, so 7200 s less, and -0130
    // adds 5400 s.
    const Case cases[] = {
        {"2024-05-01T10:00:00Z", may1st10h},
        {"2024-05-01T10:00:00", may1st10h},
        {" 2024-05-01T10:00:00 ", may1st10h},
        {"2024-05-01T10:00:00.250+02:00", may1st10h - 7200 + 0.25},
        {"2024-05-01T10:00:00.123456789Z", may1st10h + 0.123456789},
        {"2024-05-01T10:00:00-0130", may1st10h + 5400},
        {"1970-01-01T00:00:00Z", 0},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-05-01 10:00:00Z", std::nullopt},
        {"2024-05-01T10:00Z", std::nullopt},
        {"2024-05-01T10:00:00.Z", std::nullopt},
        {"2024-13-01T10:00:00Z", std::nullopt},
        {"2024-05-01T10:00:00+2:00", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto seconds = parseDateTime(c.text);
        // Stops the test on a mismatch, so that *c.seconds below is read only when it holds a
        // value.
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.text;
        if (seconds) {
            // Doubles near 1.7e9 lie about 2.4e-7 apart, so nine decimals cannot compare exactly.
            EXPECT_NEAR(*seconds, *c.seconds, 1e-6) << c.text;
        }
    }
}

}  // namespace
}  // namespace velmora
