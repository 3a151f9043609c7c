#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::servertest {

struct ClientResponse {
    unsigned status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool keepAlive = false;

    std::optional<std::string> header(const std::string& name) const;
};

// One blocking HTTP/1.1 connection to a test server; waits at most 30 s.
class TestClient {
public:
    // `source` binds the local end to that address first.
    TestClient(const std::string& host, std::uint16_t port, std::optional<std::string> source = std::nullopt);
    ~TestClient();

    void sendRaw(const std::string& bytes);
    // Reads one answer; a HEAD answer has no body whatever its Content-Length.
    ClientResponse read(bool head = false);
    ClientResponse request(const std::string& method, const std::string& target,
                           const std::vector<std::pair<std::string, std::string>>& headers = {});
    // True when the server has closed the connection (end of stream or reset).
    bool closedByServer();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One request on a connection of its own.
ClientResponse fetch(std::uint16_t port, const std::string& method, const std::string& target,
                     const std::vector<std::pair<std::string, std::string>>& headers = {});

}  // namespace velmora::servertest
