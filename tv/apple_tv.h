#pragma once

#include <boost/url/url.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// An Apple TV as the rest of the program names it: where its Velmora app's web
// service is reached. Discovered TVs carry a numeric IPv4 host; hand-added ones
// the trimmed text the user typed (a name, an IPv4 or IPv6 address).
struct AppleTV {
    std::string name;
    std::string host;
    std::int64_t port = 0;
    bool addedByHand = false;
    bool velmoraSeen = false;

    bool operator==(const AppleTV&) const = default;

    // "host:port"; two records with one id name the same TV.
    std::string id() const;

    // "http://host:port", an IPv6 host in brackets. None for an empty host, and unless that text parses
    // back to this very host and a port of 1 to 65535: "a/b" or "u@h" as a host,
    // or port 70000, would otherwise address some other place.
    std::optional<boost::urls::url> baseURL() const;
};

// Every field, velmoraSeen too, for the discovery tools and test output; not
// the JSON form of an AppleTV.
nlohmann::json allFields(const AppleTV& tv);

// The JSON form, also the stored form of a hand-added TV: exactly "name",
// "host", "port" and "addedByHand", all required. velmoraSeen is never
// written and reads as false; other keys (an older "velmoraSeen") are ignored.
void to_json(nlohmann::json& json, const AppleTV& tv);
void from_json(const nlohmann::json& json, AppleTV& tv);

// The stored list: a JSON array of the stored form. Reading throws JSONReadError
// for text that is no JSON or any entry that does not read.
std::string encodeAppleTVList(const std::vector<AppleTV>& tvs);
std::vector<AppleTV> decodeAppleTVList(std::string_view text);

}  // namespace velmora
