#pragma once

// An HTTP/1.1 server on 127.0.0.1 that keeps every request it gets (method, target,
// headers, body) and answers each from a function of the request. One connection at
// a time on its own thread; keep-alive is honoured so a client may reuse a connection.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::testhttp {

struct RecordedRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    std::optional<std::string> header(const std::string& lowerName) const {
        const auto found = headers.find(lowerName);
        if (found == headers.end()) return std::nullopt;
        return found->second;
    }
};

struct RecordedReply {
    unsigned status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class RecordingHttpServer {
public:
    using Answer = std::function<RecordedReply(const RecordedRequest&)>;

    explicit RecordingHttpServer(Answer answer)
        : answer_(std::move(answer)), acceptor_(context_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] { serve(); });
    }

    ~RecordingHttpServer() {
        stopping_ = true;
        boost::system::error_code ignored;
        boost::asio::ip::tcp::socket wake(context_);
        wake.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }

    unsigned short port() const { return acceptor_.local_endpoint().port(); }

    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        namespace http = boost::beast::http;
        while (!stopping_) {
            boost::asio::ip::tcp::socket socket(context_);
            boost::system::error_code error;
            acceptor_.accept(socket, error);
            if (stopping_) return;
            if (error) continue;
            boost::beast::flat_buffer buffer;
            for (;;) {
                http::request_parser<http::string_body> parser;
                parser.body_limit(64 * 1024 * 1024);
                http::read(socket, buffer, parser, error);
                if (error) break;
                const auto& request = parser.get();
                RecordedRequest recorded{
                    std::string(request.method_string()), std::string(request.target()), {}, request.body()};
                for (const auto& field : request) {
                    std::string name(field.name_string());
                    for (auto& character : name) character = static_cast<char>(std::tolower(character));
                    recorded.headers[name] = std::string(field.value());
                }
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back(recorded);
                }
                const RecordedReply reply = answer_(recorded);
                http::response<http::string_body> response;
                response.result(reply.status);
                for (const auto& [name, value] : reply.headers) response.set(name, value);
                response.body() = reply.body;
                response.keep_alive(request.keep_alive());
                response.prepare_payload();
                http::write(socket, response, error);
                if (error || !request.keep_alive() || stopping_) break;
            }
            socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
        }
    }

    Answer answer_;
    boost::asio::io_context context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace velmora::testhttp
