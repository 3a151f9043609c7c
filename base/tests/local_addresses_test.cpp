#include "base/local_addresses.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(LocalAddress, PrivateLinkLocalAndLoopbackRangesOnly) {
    for (std::string local :
         {"192.168.0.10", "10.1.2.3", "172.31.0.1", "172.16.0.1", "169.254.3.4", "100.64.0.1", "100.127.255.255",
          "127.0.0.1", "::1", "fe80::1%en0", "FD12::1", "fc00::5", "::ffff:10.0.0.5", "febf::1"}) {
        EXPECT_TRUE(isLocalAddress(local)) << local;
    }
    for (std::string remote : {"172.32.0.1", "172.15.0.1", "100.128.0.1", "8.8.8.8", "2001:db8::1",
                               "::", "198.51.100.2", "fec0::1", "::ffff:8.8.8.8", "1.2.3", "garbage"}) {
        EXPECT_FALSE(isLocalAddress(remote)) << remote;
    }
    EXPECT_FALSE(isLocalAddress(std::nullopt));
}

}  // namespace
}  // namespace velmora
