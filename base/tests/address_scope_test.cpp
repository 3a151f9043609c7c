#include "base/address_scope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using boost::asio::ip::make_address;

TEST(AddressScope, EachAddressHasItsClass) {
    struct Row {
        const char* address;
        AddressClass expected;
    };
    const std::vector<Row> rows = {
        {"8.8.8.8", AddressClass::publicAddress},
        {"2001:4860::8888", AddressClass::publicAddress},
        {"172.15.255.255", AddressClass::publicAddress},
        {"172.32.0.1", AddressClass::publicAddress},
        {"100.63.255.255", AddressClass::publicAddress},
        {"100.128.0.0", AddressClass::publicAddress},
        {"10.0.0.1", AddressClass::local},
        {"10.255.255.255", AddressClass::local},
        {"172.16.0.1", AddressClass::local},
        {"172.31.255.254", AddressClass::local},
        {"192.168.1.4", AddressClass::local},
        {"100.64.0.1", AddressClass::local},
        {"100.127.255.254", AddressClass::local},
        {"fc00::1", AddressClass::local},
        {"fdab:cdef::7", AddressClass::local},
        {"169.254.0.1", AddressClass::linkLocal},
        {"169.254.255.254", AddressClass::linkLocal},
        {"fe80::1", AddressClass::linkLocal},
        {"febf::1", AddressClass::linkLocal},
        {"127.0.0.1", AddressClass::loopback},
        {"127.0.0.2", AddressClass::loopback},
        {"127.255.255.254", AddressClass::loopback},
        {"::1", AddressClass::loopback},
        // An IPv4 address dressed as IPv6 is judged as itself.
        {"::ffff:127.0.0.1", AddressClass::loopback},
        {"::ffff:192.168.0.1", AddressClass::local},
        {"::ffff:8.8.8.8", AddressClass::publicAddress},
        {"64:ff9b::7f00:1", AddressClass::loopback},
        {"::ffff:169.254.169.254", AddressClass::never},
        {"169.254.169.254", AddressClass::never},
        {"fd00:ec2::254", AddressClass::never},
        {"0.0.0.0", AddressClass::never},
        {"0.1.2.3", AddressClass::never},
        {"::", AddressClass::never},
        {"::127.0.0.1", AddressClass::never},
        {"224.0.0.251", AddressClass::never},
        {"ff02::fb", AddressClass::never},
        {"255.255.255.255", AddressClass::never},
        {"240.0.0.1", AddressClass::never},
    };
    for (const auto& row : rows) EXPECT_EQ(addressClass(make_address(row.address)), row.expected) << row.address;
}

TEST(AddressScope, AReachNeverGoesFurtherThanWhereItCameFrom) {
    // Each origin class, the reach it grants, and which classes that reach may connect to.
    struct Row {
        AddressClass origin;
        AddressReach reach;
        std::vector<AddressClass> allowed;
    };
    using C = AddressClass;
    const std::vector<C> all = {C::publicAddress, C::local, C::linkLocal, C::loopback, C::never};
    const std::vector<Row> rows = {
        {C::publicAddress, AddressReach::publicOnly, {C::publicAddress}},
        {C::local, AddressReach::local, {C::publicAddress, C::local, C::linkLocal}},
        {C::linkLocal, AddressReach::local, {C::publicAddress, C::local, C::linkLocal}},
        {C::loopback, AddressReach::loopback, {C::publicAddress, C::local, C::linkLocal, C::loopback}},
        {C::never, AddressReach::publicOnly, {C::publicAddress}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.origin));
        EXPECT_EQ(reachFrom(row.origin), row.reach);
        for (const auto address : all) {
            const bool expected = std::find(row.allowed.begin(), row.allowed.end(), address) != row.allowed.end();
            EXPECT_EQ(reachAllows(row.reach, address), expected) << static_cast<int>(address);
        }
    }
    EXPECT_EQ(narrower(AddressReach::loopback, AddressReach::local), AddressReach::local);
    EXPECT_EQ(narrower(AddressReach::publicOnly, AddressReach::local), AddressReach::publicOnly);
}

}  // namespace
}  // namespace velmora
