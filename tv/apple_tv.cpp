/*
 * Derives the id and web address of an Apple TV record and converts records to and from JSON. The
 * list functions convert whole vectors, for which the JSON library calls the to_json and from_json
 * here on each element, so a change to those two also changes the stored list.
 */
#include "tv/apple_tv.h"

#include <boost/url/parse.hpp>

#include "base/json_fields.h"

namespace velmora {

std::string AppleTV::id() const { return host + ":" + std::to_string(port); }

std::optional<boost::urls::url> AppleTV::baseURL() const {
    if (host.empty() || port < 1 || port > 65535) return std::nullopt;
    // A colon marks an IPv6 address, which needs brackets in a URL to keep its colons apart from
    // the one before the port.
    const bool literalIPv6 = host.find(':') != std::string::npos;
    const std::string text = "http://" + (literalIPv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    const auto parsed = boost::urls::parse_absolute_uri(text);
    if (!parsed) return std::nullopt;
    // Decoded, so that an escape in the typed host ("a%41") counts as another host.
    if (parsed->host_address() != host || parsed->port() != std::to_string(port) || !parsed->encoded_path().empty())
        return std::nullopt;
    // The parse result is a view into `text`, which ends with this function, so the caller gets an
    // owning copy.
    return boost::urls::url(*parsed);
}

nlohmann::json allFields(const AppleTV& tv) {
    return {{"name", tv.name},
            {"host", tv.host},
            {"port", tv.port},
            {"addedByHand", tv.addedByHand},
            {"velmoraSeen", tv.velmoraSeen}};
}

void to_json(nlohmann::json& json, const AppleTV& tv) {
    json = {{"name", tv.name}, {"host", tv.host}, {"port", tv.port}, {"addedByHand", tv.addedByHand}};
}

void from_json(const nlohmann::json& json, AppleTV& tv) {
    json_fields::required(json, "name", tv.name);
    json_fields::required(json, "host", tv.host);
    json_fields::required(json, "port", tv.port);
    json_fields::required(json, "addedByHand", tv.addedByHand);
    // Set outright, so that reading into an object already in use does not keep its earlier value.
    tv.velmoraSeen = false;
}

std::string encodeAppleTVList(const std::vector<AppleTV>& tvs) { return nlohmann::json(tvs).dump(); }

std::vector<AppleTV> decodeAppleTVList(std::string_view text) {
    // The `false` turns off parse exceptions; bad text then gives a discarded value, which the
    // next line turns into this program's own error.
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) throw JSONReadError("not JSON");
    std::vector<AppleTV> tvs;
    json_fields::readValue(parsed, tvs);
    return tvs;
}

}  // namespace velmora
