/*
 * Speaks HTTP/1.1 over one blocking TCP socket: requests go out as plain text and Beast parses the
 * answers. The socket and the read buffer live in State, so successive calls on a TestClient share
 * the connection and the bytes already received. closedByServer() reads the socket itself and
 * bypasses that buffer, so call it after the expected answers have been read.
 */
#include "testing/test_client.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <sys/socket.h>
#include <sys/time.h>

namespace velmora::servertest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

// Ignores case and returns the first match; a repeated field is found in full only in `headers`.
std::optional<std::string> ClientResponse::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (boost::algorithm::iequals(key, name)) return value;
    }
    return std::nullopt;
}

struct TestClient::State {
    asio::io_context io;
    // Declared after `io`, which it is built from and must not outlive.
    tcp::socket socket{io};
    // Holds bytes received beyond the current answer until the next read().
    beast::flat_buffer buffer;
};

TestClient::TestClient(const std::string& host, std::uint16_t port, std::optional<std::string> source)
    : state_(std::make_unique<State>()) {
    auto address = asio::ip::make_address(host);
    // Opened by hand because bind() and the socket options need an open socket before connect().
    state_->socket.open(address.is_v4() ? tcp::v4() : tcp::v6());
    // Port 0 lets the system pick a free local port.
    if (source) state_->socket.bind(tcp::endpoint(asio::ip::make_address(*source), 0));
    timeval timeout{30, 0};
    ::setsockopt(state_->socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(state_->socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    state_->socket.connect(tcp::endpoint(address, port));
}

TestClient::~TestClient() = default;

void TestClient::sendRaw(const std::string& bytes) { asio::write(state_->socket, asio::buffer(bytes)); }

ClientResponse TestClient::read(bool head) {
    http::response_parser<http::string_body> parser;
    // Beast's default limit would make a large body fail.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    // Without this the parser would wait for the body that a HEAD answer's Content-Length
    // announces.
    parser.skip(head);
    http::read(state_->socket, state_->buffer, parser);
    auto& message = parser.get();
    ClientResponse response;
    response.status = message.result_int();
    for (const auto& field : message) response.headers.emplace_back(field.name_string(), field.value());
    response.body = std::move(message.body());
    response.keepAlive = message.keep_alive();
    return response;
}

ClientResponse TestClient::request(const std::string& method, const std::string& target,
                                   const std::vector<std::pair<std::string, std::string>>& headers) {
    // request("GET", "/a") sends "GET /a HTTP/1.1", the Host line and an empty line. Nothing is
    // escaped or added, so `target` must be in its final form.
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n";
    for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
    text += "\r\n";
    sendRaw(text);
    return read(boost::algorithm::iequals(method, "HEAD"));
}

// Blocks until a byte, the end of the stream or an error arrives. A byte that arrives is consumed
// and gives false, as do errors other than the two named.
bool TestClient::closedByServer() {
    char byte;
    boost::system::error_code error;
    auto count = state_->socket.read_some(asio::buffer(&byte, 1), error);
    return count == 0 && (error == asio::error::eof || error == asio::error::connection_reset);
}

ClientResponse fetch(std::uint16_t port, const std::string& method, const std::string& target,
                     const std::vector<std::pair<std::string, std::string>>& headers) {
    TestClient client("127.0.0.1", port);
    return client.request(method, target, headers);
}

}  // namespace velmora::servertest
