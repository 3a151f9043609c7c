/*
 * Covers how the companion makes itself known on the network, from bytes to failure handling. One
 * test encodes key and value maps into TXT record bytes, the next derives the instance name and
 * TXT keys from the computer's details, and the last drives the advertiser with no reachable
 * system bus. That last test follows a single advertiser through publish, a repeated publish, a
 * successful result and stop, so its counts of observed changes build on one another.
 */
#include "tv/dns_sd_advertiser.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/log.h"
#include "tv/announcement.h"
#include "tv/txt_record.h"

namespace velmora {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(MakeTXTRecord, Table) {
    struct Case {
        std::map<std::string, std::string> entries;
        std::vector<std::uint8_t> expected;
    };
    // An entry's length must fit one byte, so the 300-character value is cut: "k=" takes 2 of the
    // 255 bytes and leaves 253 for the value.
    std::vector<std::uint8_t> longEntry{255};
    const std::string longValue(300, 'x');
    auto cut = bytes("k=" + longValue.substr(0, 253));
    longEntry.insert(longEntry.end(), cut.begin(), cut.end());
    const std::vector<Case> cases = {
        {{}, {}},
        {{{"v", "1"}, {"app", "x"}, {"id", ""}},
         bytes("\x05"
               "app=x"
               "\x03"
               "id="
               "\x03"
               "v=1")},
        {{{"k", longValue}}, longEntry},
        {{{"k", std::string(253, 'y')}},
         [] {
             // The boundary case: 2 + 253 is exactly 255 bytes, so nothing is cut.
             auto b = bytes("k=" + std::string(253, 'y'));
             b.insert(b.begin(), 255);
             return b;
         }()},
    };
    for (const auto& testCase : cases) EXPECT_EQ(makeTXTRecord(testCase.entries), testCase.expected);
}

TEST(Announcement, TXTKeysAndFallbacks) {
    AnnouncementInputs inputs;
    inputs.companionID = "ID-1";
    inputs.computerName = "Studio";
    inputs.localHostName = "studio";
    inputs.port = 8790;
    inputs.sharing = true;
    inputs.interfaces = {{"eth0", "192.0.2.10", "255.255.255.0"},   {"docker0", "172.17.0.1", "255.255.0.0"},
                         {"wlan0", "192.0.2.11", "255.255.255.0"},  {"enp1s0", "192.0.2.12", "255.255.255.0"},
                         {"enp2s0", "192.0.2.13", "255.255.255.0"}, {"enp3s0", "192.0.2.14", "255.255.255.0"}};
    Announcement announcement = makeAnnouncement(inputs);
    EXPECT_EQ(announcement.instanceName, "Velmora Companion on Studio");
    EXPECT_EQ(announcement.txt,
              (std::map<std::string, std::string>{{"app", "velmora-companion"},
                                                  {"path", "/"},
                                                  {"v", "1"},
                                                  {"id", "ID-1"},
                                                  {"name", "Studio"},
                                                  {"host", "studio.local"},
                                                  {"port", "8790"},
                                                  {"sharing", "1"},
                                                  {"ip", "192.0.2.10,192.0.2.11,192.0.2.12,192.0.2.13"}}));

    // Without a computer name the word Computer stands in, and without a local host name the first
    // usable address becomes the host.
    inputs.computerName = std::nullopt;
    inputs.localHostName = std::nullopt;
    inputs.sharing = false;
    announcement = makeAnnouncement(inputs);
    EXPECT_EQ(announcement.instanceName, "Velmora Companion on Computer");
    EXPECT_EQ(announcement.txt["name"], "Computer");
    EXPECT_EQ(announcement.txt["host"], "192.0.2.10");
    EXPECT_EQ(announcement.txt["sharing"], "0");

    // With docker0 alone no address is usable: host falls back to localhost, and the ip key is
    // absent rather than empty.
    inputs.interfaces = {{"docker0", "172.17.0.1", "255.255.0.0"}};
    announcement = makeAnnouncement(inputs);
    EXPECT_EQ(announcement.txt["host"], "localhost");
    EXPECT_FALSE(announcement.txt.contains("ip"));

    // The limit on the name counts characters, not bytes: 200 bytes go in and 126 come out, with
    // no character split.
    std::string longName;
    for (int i = 0; i < 100; ++i) longName += "\u00E9";
    inputs.computerName = longName;
    announcement = makeAnnouncement(inputs);
    EXPECT_EQ(announcement.txt["name"].size(), 63u * 2) << "63 characters of two bytes each";
}

TEST(DnsSdAdvertiser, WithoutADaemonTheFailureIsKeptAndLogged) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus", 1);
    // The variable set above points the D-Bus system bus at a socket path that doesn't exist, so
    // the result doesn't depend on a daemon running on the test machine. It applies to the whole
    // process.
    std::vector<std::string> lines;
    LogCapture capture(
        [&](const std::string& category, const std::string& message) { lines.push_back(category + ": " + message); });
    boost::asio::io_context context;
    DnsSdAdvertiser advertiser(context.get_executor());
    std::vector<std::optional<std::int32_t>> changes;
    auto token = advertiser.observeFailure([&](std::optional<std::int32_t> failure) { changes.push_back(failure); });

    advertiser.publish("Velmora Companion on Test", 8790, {{"v", "1"}});
    // The io_context is never run here, so the failure has to be in place by the time publish
    // returns.
    ASSERT_TRUE(advertiser.failure().has_value());
    EXPECT_EQ(*advertiser.failure(), -65555) << "DNS-SD's service not running";
    EXPECT_FALSE(advertiser.isRegistered());
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{"server: Apple TVs won't find this computer by name: avahi-daemon is not running."}));

    // The first publish reported one change. This one reports two more, an empty value and then
    // the failure again, which makes 3.
    advertiser.publish("Velmora Companion on Test", 8790, {});
    EXPECT_EQ(changes.size(), 3u) << "stop clears the failure, the new failure sets it again";

    // A result of 0 means success and clears the kept failure. Together with the stop below it
    // adds a single change, from 3 to 4.
    advertiser.handleRegistrationResult(0);
    EXPECT_EQ(advertiser.failure(), std::nullopt);
    advertiser.stop();
    EXPECT_EQ(changes.size(), 4u) << "stop with nothing registered only clears an absent failure";
}

}  // namespace
}  // namespace velmora
