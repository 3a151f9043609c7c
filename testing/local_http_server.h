#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests of outbound requests. It
// answers one connection at a time on its own thread from a fixed table of
// paths and records the "Range" header of each request.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::testhttp {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct CannedReply {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

class LocalHttpServer {
public:
    explicit LocalHttpServer(std::map<std::string, CannedReply> routes)
        : routes_(std::move(routes)), acceptor_(context_, {asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] { serve(); });
    }

    ~LocalHttpServer() {
        stopping_ = true;
        boost::system::error_code ignored;
        tcp::socket wake(context_);
        wake.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }

    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    // Requests read so far.
    int requestCount() const { return requests_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }

    // The "Range" header of the last request for `path` ("" when it had
    // none), or nothing when `path` was never asked for.
    std::optional<std::string> rangeAskedFor(const std::string& path) const {
        std::lock_guard lock(mutex_);
        const auto found = ranges_.find(path);
        if (found == ranges_.end()) return std::nullopt;
        return found->second;
    }

private:
    void serve() {
        while (!stopping_) {
            tcp::socket socket(context_);
            boost::system::error_code error;
            acceptor_.accept(socket, error);
            if (stopping_) return;
            if (!error) answer(socket);
        }
    }

    void answer(tcp::socket& socket) {
        boost::beast::flat_buffer buffer;
        http::request<http::string_body> request;
        boost::system::error_code error;
        http::read(socket, buffer, request, error);
        if (error) return;
        ++requests_;
        const std::string target(request.target());
        const std::string path = target.substr(0, target.find('?'));
        {
            std::lock_guard lock(mutex_);
            ranges_[path] = std::string(request[http::field::range]);
        }
        http::response<http::string_body> response;
        const auto route = routes_.find(path);
        if (route == routes_.end()) {
            response.result(http::status::not_found);
        } else {
            response.result(route->second.status);
            for (const auto& [name, value] : route->second.headers) response.set(name, value);
            response.body() = route->second.body;
        }
        response.keep_alive(false);
        response.prepare_payload();
        http::write(socket, response, error);
        socket.shutdown(tcp::socket::shutdown_both, error);
    }

    const std::map<std::string, CannedReply> routes_;
    asio::io_context context_;
    tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> ranges_;
};

// Takes connections into its backlog and never answers: requests to it wait
// until their time-out.
class SilentServer {
public:
    SilentServer() : acceptor_(context_, {asio::ip::make_address("127.0.0.1"), 0}) {}
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
    }

private:
    asio::io_context context_;
    tcp::acceptor acceptor_;
};

// A port on 127.0.0.1 that nothing listens on.
inline unsigned short closedPort() {
    asio::io_context context;
    tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

}  // namespace velmora::testhttp
