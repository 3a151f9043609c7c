/*
 * Pins down which host and port texts enable adding an Apple TV, and which port number a text
 * gives.
 */
#include "ui/present/add_tv.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

TEST(AddTV, AddNeedsAnAddressAndAReachablePort) {
    struct Row {
        const char* host;
        const char* port;
        bool expected;
        const char* why;
    };
    // Spaces around the host are tolerated but a space in the port is not. The port rows sit on
    // the edges of the range: 0 and 65536 fail, 65535 passes.
    const Row rows[] = {
        {"", "8080", false, "a fresh sheet"},
        {" \t ", "8080", false, "only spaces and tabs"},
        {" 10.0.0.5 ", "8080", true, "spaces around an address"},
        {"10.0.0.5", "", false, "no port"},
        {"10.0.0.5", "80a", false, "letters"},
        {"10.0.0.5", "0", false, "port 0"},
        {"10.0.0.5", "65535", true, "the highest port"},
        {"10.0.0.5", "65536", false, "above the port range"},
        {"10.0.0.5", "-8080", false, "negative"},
        {"10.0.0.5", "+443", true, "a plus sign"},
        {"10.0.0.5", "+-5", false, "two signs"},
        {"10.0.0.5", " 8080", false, "a space in the port"},
    };
    for (const auto& row : rows) EXPECT_EQ(addTVEnabled(row.host, row.port), row.expected) << row.why;
    EXPECT_EQ(addTVPort("+443"), 443);
    // A text that is no number falls back to 8080 here, although the button would be disabled for
    // it.
    EXPECT_EQ(addTVPort("x"), 8080);
}

}  // namespace
}  // namespace velmora::ui
