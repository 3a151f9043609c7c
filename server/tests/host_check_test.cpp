/*
 * Checks which Host values pass when the computer's only own name is "den": address literals, that
 * name and localhost do, while other names and malformed values are refused.
 */
#include "server/host_check.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(HostCheck, AcceptsAddressesAndOwnNamesOnly) {
    const std::function<std::vector<std::string>()> names = [] { return std::vector<std::string>{"den"}; };
    struct Case {
        std::string host;
        bool accepted;
    };
    // A port need only be digits: an empty one and 99999999, far above 65535, pass, but "80x" does
    // not. Case and a final dot are ignored, so "DEN.:8790" counts as den.
    const std::vector<Case> cases = {
        {"192.168.1.10", true},
        {"192.168.1.10:8790", true},
        {"192.168.1.10:", true},
        {"1.2.3.4:99999999", true},
        {"[::1]:8790", true},
        {"[fe80::1]", true},
        {"den", true},
        {"DEN.:8790", true},
        {"localhost", true},
        // Not IPv4 literals to an address parser: names, and not this computer's.
        {"01.2.3.4", false},
        {"1.2.3", false},
        {"256.1.1.1", false},
        {"1.2.3.4.5", false},
        {"evil.example", false},
        // Not authorities at all.
        {"1.2.3.4:80x", false},
        {"user@1.2.3.4", false},
        {"1.2.3.4 ", false},
        {"", false},
        {"1.2.3.4:8790/x", false},
    };
    for (const auto& test : cases) EXPECT_EQ(isAcceptedHost(test.host, names), test.accepted) << test.host;
}

}  // namespace
}  // namespace velmora
