#include "http/http_connection.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include "base/log.h"
#include "http/http_answers.h"
#include "http/serve_file.h"
#include "http/http_listener.h"
#include "testing/temporary_folder.h"
#include "testing/test_client.h"

namespace velmora {
namespace {

using servertest::TestClient;

class ScriptedHandler final : public RequestHandler {
public:
    explicit ScriptedHandler(std::function<HttpResponse(const HttpRequest&)> script) : script_(std::move(script)) {}
    asio::awaitable<HttpResponse> handleRequest(HttpRequest request) const override { co_return script_(request); }

private:
    std::function<HttpResponse(const HttpRequest&)> script_;
};

// A listener on 127.0.0.1 run by one thread for as long as it lives.
class ScriptedServer {
public:
    explicit ScriptedServer(std::function<HttpResponse(const HttpRequest&)> script)
        : work_(asio::make_work_guard(io_)),
          listener_(HttpListener::listen(io_.get_executor(), asio::ip::make_address("127.0.0.1"), 0,
                                         std::make_shared<ScriptedHandler>(std::move(script)), ConnectionTimeouts{})) {
        listener_->run();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~ScriptedServer() {
        asio::co_spawn(io_, listener_->stop(std::chrono::seconds(0)), asio::use_future).get();
        work_.reset();
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return listener_->port(); }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::shared_ptr<HttpListener> listener_;
    std::thread thread_;
};

TEST(HttpConnection, HeadGetsTheHeadersOfGetWithoutTheContent) {
    test_support::TemporaryFolder folder;
    const auto file = folder.write("clip.mp4", std::string(1000, 'x'));
    ScriptedServer server([&](const HttpRequest& request) {
        if (request.path() == "/text") return contentResponse("hello", "text/plain", "no-cache");
        if (request.path() == "/empty") return HttpResponse{204, {}, {}, {}};
        return serveFile(request, file, std::nullopt, "no-cache");
    });
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> cases = {
        {"/text", {}},
        {"/empty", {}},
        {"/file", {}},
        {"/file", {{"Range", "bytes=10-19"}}},
        {"/file", {{"Range", "bytes=5000-"}}},
    };
    TestClient client("127.0.0.1", server.port());
    for (const auto& [target, headers] : cases) {
        SCOPED_TRACE(target + (headers.empty() ? "" : " " + headers[0].second));
        const auto get = client.request("GET", target, headers);
        const auto head = client.request("HEAD", target, headers);
        EXPECT_EQ(head.status, get.status);
        EXPECT_EQ(head.headers, get.headers);
        EXPECT_TRUE(head.body.empty());
        EXPECT_EQ(get.header("Content-Length"),
                  get.status == 204 ? std::nullopt : std::optional(std::to_string(get.body.size())));
    }
    // Nothing of a HEAD answer's content is left to be taken for the next answer.
    EXPECT_EQ(client.request("GET", "/text").body, "hello");
}

TEST(HttpConnection, IdleConnectionsStayOpenFarFromTheDescriptorLimit) {
    ScriptedServer server([](const HttpRequest& request) { return contentResponse("x", "text/plain", "no-cache"); });
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 20; ++i) {
        clients.push_back(std::make_unique<TestClient>("127.0.0.1", server.port()));
        EXPECT_EQ(clients.back()->request("GET", "/").status, 200u);
    }
    // The first connections, idle the longest, were not closed for the later ones.
    for (auto& client : clients) EXPECT_EQ(client->request("GET", "/").status, 200u);
}

TEST(HttpConnection, AThrownErrorIsLoggedAndAnsweredWithoutItsText) {
    std::vector<std::string> lines;
    LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
    ScriptedServer server([](const HttpRequest& request) -> HttpResponse {
        if (request.path() == "/odd") throw 42;
        throw std::runtime_error("cannot open /home/user/secret.mkv");
    });
    TestClient client("127.0.0.1", server.port());
    for (const std::string target : {"/error", "/odd"}) {
        const auto response = client.request("GET", target);
        EXPECT_EQ(response.status, 500u) << target;
        EXPECT_EQ(response.body, "Internal error.") << target;
        EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
    }
    EXPECT_EQ(client.request("HEAD", "/error").header("Content-Length"), "15");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Request failed: cannot open /home/user/secret.mkv");
    EXPECT_EQ(lines[1], "Request failed: an exception of unknown type");
}

}  // namespace
}  // namespace velmora
