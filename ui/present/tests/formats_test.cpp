#include "ui/present/formats.h"

#include <gtest/gtest.h>

#include <clocale>

namespace velmora::ui {
namespace {

using namespace std::chrono;

TEST(Formats, ByteCountsInTheFileStyle) {
    struct Row {
        std::int64_t bytes;
        const char* expected;
    };
    const Row rows[] = {
        {0, "0 bytes"},         {1, "1 byte"},          {999, "999 bytes"},    {1000, "1 kB"},
        {1500, "1.5 kB"},       {9949, "9.9 kB"},       {10'000, "10 kB"},     {999'499, "999 kB"},
        {999'950, "1 MB"},      {1'500'000, "1.5 MB"},  {21'474'836'480, "21 GB"}, {-5, "0 bytes"},
    };
    for (const auto& row : rows) EXPECT_EQ(fileByteCount(row.bytes), row.expected) << row.bytes;
}

TEST(Formats, RelativeDatesInWords) {
    const auto now = system_clock::now();
    struct Row {
        system_clock::duration offset;
        const char* expected;
    };
    const Row rows[] = {
        {seconds(-20), "now"},         {minutes(-2), "2 minutes ago"}, {hours(-3), "3 hours ago"},
        {hours(-24), "yesterday"},     {hours(-72), "3 days ago"},     {hours(24), "tomorrow"},
        {hours(-24 * 8), "last week"}, {hours(-24 * 400), "last year"},
    };
    for (const auto& row : rows) EXPECT_EQ(relativeDate(now + row.offset, now), row.expected) << row.expected;
}

TEST(Formats, OneDecimalIgnoresTheLocale) {
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        EXPECT_EQ(oneDecimal(1.25), "1.2");
    }
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(oneDecimal(2.0), "2.0");
    EXPECT_EQ(counted(1, "file", "files"), "1 file");
    EXPECT_EQ(counted(0, "file", "files"), "0 files");
}

}  // namespace
}  // namespace velmora::ui
