#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/file_body.h"
#include "http/stream_body.h"

namespace velmora {

// Where a request came from, as the accepted socket says.
struct PeerAddress {
    enum class Kind { none, ipv4, ipv6, localSocket };
    Kind kind = Kind::none;
    std::string text;  // address text, or the socket path
    std::uint16_t port = 0;

    bool operator==(const PeerAddress&) const = default;
};

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;  // as received, letter case kept
    // Origin form: the path still percent-encoded, then "?" and the query.
    std::string target = "/";
    HeaderFields headers;
    PeerAddress peer;

    // First value of the header, names compared without regard to case. A
    // header sent empty is present with "".
    std::optional<std::string_view> header(std::string_view name) const;
    std::string_view path() const;   // before the first "?"
    std::string_view query() const;  // after it; empty without one
    // Decoded name and value pairs of the query ("+" stays "+").
    std::vector<std::pair<std::string, std::string>> queryItems() const;
};

struct HttpResponse {
    unsigned status = 200;
    HeaderFields headers;
    // The content as GET receives it; the connection alone leaves it out for
    // HEAD and frames it (Content-Length set here is ignored).
    std::string body;
    // Sent instead of `body` when present.
    std::optional<FileBody> file;
    // Sent instead of `body` when present.
    std::optional<StreamBody> stream;

    std::optional<std::string_view> header(std::string_view name) const;
    // Replaces every field of that name.
    void setHeader(std::string_view name, std::string value);
};

}  // namespace velmora
