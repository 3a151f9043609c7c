#pragma once

// Numbers and dates as the screens write them.
//
//   fileByteCount(1'500'000)   // "1.5 MB" (decimal units, as the file manager counts)
//   relativeDate(yesterday, now)  // "yesterday"
//   counted(2, "device", "devices")  // "2 devices"

#include <chrono>
#include <cstdint>
#include <string>

namespace velmora::ui {

// "0 bytes", "1 byte", "999 bytes", "1 kB", "1.5 MB", "12 GB": powers of 1000, one decimal
// below 10 units and none from there, as the desktop's file manager writes sizes.
std::string fileByteCount(std::int64_t bytes);
// The date relative to `now` in words: "now", "2 minutes ago", "yesterday", "in 3 days", "last week".
std::string relativeDate(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now);
// "1 device", "2 devices", "0 devices".
std::string counted(long long count, const std::string& singular, const std::string& plural);
// "%.1f" of the value, whatever the locale.
std::string oneDecimal(double value);

}  // namespace velmora::ui
