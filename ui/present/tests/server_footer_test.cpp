/*
 * Checks the texts of the server footer as a function of port, error, client count and host name.
 * The port alone decides the status line and the online flag, an error takes the place of the
 * address, and a client count above zero adds the device texts.
 */
#include "ui/present/server_footer.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

TEST(ServerFooter, FollowsPortErrorAndClients) {
    struct Row {
        FooterState state;
        FooterTexts expected;
        const char* why;
    };
    // The host name gets ".local" added, so "den" reads "den.local", and a missing or empty one
    // becomes "This computer". The tooltip's noun follows the count, "1 device" but "3 devices".
    const Row rows[] = {
        {{.port = 8790, .hostName = "den"},
         {.status = "Local Server Online", .online = true, .address = "den.local · port 8790"},
         "online without clients: no count"},
        {{.port = 12345, .hostName = std::nullopt},
         {.status = "Local Server Online", .online = true, .address = "This computer · port 12345"},
         "no host name; the port has no grouping"},
        {{.port = 8790, .hostName = ""},
         {.status = "Local Server Online", .online = true, .address = "This computer · port 8790"},
         "an empty host name counts as none"},
        {{.error = "Ports 8790–8799 are all in use."},
         {.status = "Server stopped", .error = "Ports 8790–8799 are all in use."},
         "stopped with an error: red, still, Try Again"},
        {{.port = 8790, .error = "Can't listen.", .hostName = "den"},
         {.status = "Local Server Online", .online = true, .error = "Can't listen."},
         "both: the error wins the second line, the status follows the port"},
        {{}, {.status = "Server stopped"}, "neither: the dot and the status only"},
        {{.port = 8790, .clientCount = 1, .hostName = "den"},
         {.status = "Local Server Online",
          .online = true,
          .address = "den.local · port 8790",
          .devices = "1",
          .devicesTooltip = "1 device using the companion now"},
         "one client"},
        {{.port = 8790, .clientCount = 3, .hostName = "den"},
         {.status = "Local Server Online",
          .online = true,
          .address = "den.local · port 8790",
          .devices = "3",
          .devicesTooltip = "3 devices using the companion now"},
         "several clients"},
    };
    // Whole structs are compared, so a member that a row leaves out is checked too: in the row
    // with both port and error, the address must still have its default.
    for (const auto& row : rows) EXPECT_EQ(footerTexts(row.state), row.expected) << row.why;
}

}  // namespace
}  // namespace velmora::ui
