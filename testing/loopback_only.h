#pragma once

// Whether a URL's host is this computer (127.0.0.0/8, [::1] or "localhost"):
// an HttpClient of a test confined to it never sends to a TV's made-up address.
//   client.confineTo(test_support::isLoopbackURL);

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>

#include <string_view>

namespace velmora::test_support {

inline bool isLoopbackURL(std::string_view url) {
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return false;
    const std::string host = parsed->host_address();
    if (host == "localhost") return true;
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(host, error);
    return !error && address.is_loopback();
}

}  // namespace velmora::test_support
