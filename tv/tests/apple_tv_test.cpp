/*
 * Checks the record kept for an Apple TV and the parser for DNS-SD TXT data. The address tests
 * pair a host and port with the URL expected from them, or with none. The storage tests send
 * records through JSON and back, both singly and as an encoded list, and require malformed lists
 * to throw. The TXT tests build raw record bytes with a small helper and compare the parsed map.
 */
#include "tv/apple_tv.h"

#include <gtest/gtest.h>

#include "base/json_fields.h"
#include "tv/txt_map.h"

namespace velmora {
namespace {

TEST(AppleTV, BaseURLOnlyWhenItAddressesTheSameHostAndPort) {
    struct Case {
        const char* host;
        std::int64_t port;
        std::optional<std::string> url;
    };
    const std::vector<Case> cases = {
        {"192.168.1.20", 8080, "http://192.168.1.20:8080"},
        {"fe80::1", 8080, "http://[fe80::1]:8080"},
        {"Living-Room.local", 8090, "http://Living-Room.local:8090"},
        {"a/b", 8080, std::nullopt},
        {"user@host", 8080, std::nullopt},
        {"a%41", 8080, std::nullopt},
        {"my tv", 8080, std::nullopt},
        {"", 8080, std::nullopt},
        {"tv", 0, std::nullopt},
        {"tv", 65535, "http://tv:65535"},
        {"tv", 65536, std::nullopt},
        {"tv", -1, std::nullopt},
    };
    for (const auto& entry : cases) {
        const AppleTV tv{"TV", entry.host, entry.port, true, false};
        const auto url = tv.baseURL();
        EXPECT_EQ(url ? std::optional(std::string(url->buffer())) : std::nullopt, entry.url)
            << entry.host << " " << entry.port;
    }
    // Unlike the URL, the id joins host and port without brackets.
    EXPECT_EQ((AppleTV{"TV", "fe80::1", 8080}).id(), "fe80::1:8080");
}

TEST(AppleTV, StoredFormHasFourKeysAndReadsStrictly) {
    const AppleTV tv{"Den", "10.0.0.2", 8080, true, true};
    EXPECT_EQ(nlohmann::json(tv),
              nlohmann::json({{"name", "Den"}, {"host", "10.0.0.2"}, {"port", 8080}, {"addedByHand", true}}));
    // Unknown keys are ignored, and velmoraSeen counts as one of them: the input says true, yet
    // the record read back holds false.
    const auto list = decodeAppleTVList(R"([{"name":"Den","host":"10.0.0.2","port":8080,"addedByHand":true,
                                            "velmoraSeen":true,"other":1}])");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0].velmoraSeen);
    // Strictness covers a missing addedByHand, and below that a port given as a string, text that
    // isn't JSON, and an object where the list belongs.
    EXPECT_THROW(decodeAppleTVList(R"([{"name":"Den","host":"10.0.0.2","port":8080}])"), JSONReadError);
    EXPECT_THROW(decodeAppleTVList(R"([{"name":"Den","host":"10.0.0.2","port":"8080","addedByHand":true}])"),
                 JSONReadError);
    EXPECT_THROW(decodeAppleTVList("not json"), JSONReadError);
    EXPECT_THROW(decodeAppleTVList("{}"), JSONReadError);
}

// Whatever a record holds, its JSON form is the four stored keys, and it reads back as the same TV.
TEST(AppleTV, JSONFormRoundTripsWithExactlyItsFourKeys) {
    const std::vector<AppleTV> tvs{
        {"Den", "10.0.0.2", 8080, true, false},
        {"Den", "10.0.0.2", 8080, true, true},
        {"Living Room", "192.168.1.20", 8090, false, true},
        {"Caf\u00E9 \U0001F4FA", "fe80::1", 65535, false, false},
        {"", "", 0, false, false},
    };
    for (const auto& tv : tvs) {
        SCOPED_TRACE(allFields(tv).dump());
        const nlohmann::json form = tv;
        std::vector<std::string> keys;
        for (const auto& [key, value] : form.items()) keys.push_back(key);
        // nlohmann's default object type iterates in key order, so the expected names are
        // alphabetical.
        EXPECT_EQ(keys, (std::vector<std::string>{"addedByHand", "host", "name", "port"}));
        AppleTV read;
        json_fields::readValue(form, read);
        AppleTV expected = tv;
        expected.velmoraSeen = false;  // never stored: only discovery sets it
        EXPECT_EQ(read, expected);
        EXPECT_EQ(decodeAppleTVList(encodeAppleTVList({tv})), std::vector<AppleTV>{expected});
    }
    // A list an older version wrote with "velmoraSeen" reads, and is written back without it.
    const auto old = decodeAppleTVList(R"([{"name":"Den","host":"h","port":1,"addedByHand":true,"velmoraSeen":true}])");
    EXPECT_EQ(encodeAppleTVList(old), R"([{"addedByHand":true,"host":"h","name":"Den","port":1}])");
}

// Each entry is one length byte followed by its text, so an entry must stay within 255 bytes or
// the cast would wrap its length.
std::vector<std::uint8_t> txt(std::initializer_list<std::string> entries) {
    std::vector<std::uint8_t> bytes;
    for (const auto& entry : entries) {
        bytes.push_back(static_cast<std::uint8_t>(entry.size()));
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    return bytes;
}

TEST(TXTRecord, EntriesBecomeALowercasedMapLaterKeysWinning) {
    using Map = std::map<std::string, std::string>;
    EXPECT_EQ(parseTXTRecord(txt({"model=AppleTV14,1", "Model=x"})), (Map{{"model", "x"}}));
    EXPECT_EQ(parseTXTRecord(txt({"FLAG", "a=b=c", "e="})), (Map{{"flag", ""}, {"a", "b=c"}, {"e", ""}}));
    EXPECT_EQ(parseTXTRecord(txt({"", "k=v"})), (Map{{"k", "v"}})) << "empty entries are skipped";
    auto cut = txt({"k=v", "long=value"});
    // The second entry still announces 10 bytes but now has 8, so it is dropped while k=v before
    // it is kept.
    cut.resize(cut.size() - 2);
    EXPECT_EQ(parseTXTRecord(cut), (Map{{"k", "v"}})) << "an entry past the end ends the reading";
    EXPECT_EQ(parseTXTRecord(txt({"n=\xff"})), (Map{{"n", "\xef\xbf\xbd"}})) << "invalid UTF-8 is replaced";
    EXPECT_EQ(parseTXTRecord({}), Map{});
}

}  // namespace
}  // namespace velmora
