#include "base/http_fetch.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <thread>

#include "testing/https_file_server.h"
#include "testing/local_http_server.h"
#include "testing/recording_http_server.h"

namespace velmora {
namespace {

using testhttp::LocalHttpServer;

FetchRequest requestFor(std::string url, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    FetchRequest request;
    request.url = std::move(url);
    request.timeout = timeout;
    return request;
}

class HttpFetch : public ::testing::Test {
protected:
    LocalHttpServer server{{
        {"/film", {200, {{"Content-Type", "video/mp4"}, {"X-Note", " spaced "}}, std::string(10000, 'f')}},
        {"/moved", {301, {{"Location", "/film"}}, "see /film"}},
        {"/to-file", {302, {{"Location", "file:///etc/hostname"}}, ""}},
        {"/to-ftp", {302, {{"Location", "ftp://127.0.0.1/x"}}, ""}},
        {"/error", {500, {}, "broken"}},
        {"/to-metadata", {302, {{"Location", "http://169.254.169.254/latest/meta-data/"}}, ""}},
        {"/to-zero", {302, {{"Location", "http://0.0.0.0:1/film"}}, ""}},
        {"/to-dash", {302, {{"Location", "/dash/d1/seg_v0_0.m4s"}}, ""}},
    }};
};

TEST_F(HttpFetch, AnswerWithStatusHeadersAndBody) {
    const FetchResponse response = fetchHttp(requestFor(server.url("/film")));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("content-type"), "video/mp4");
    EXPECT_EQ(response.header("X-NOTE"), "spaced");
    EXPECT_EQ(response.header("Missing"), std::nullopt);
    EXPECT_EQ(response.body, std::string(10000, 'f'));
    EXPECT_FALSE(response.stoppedEarly);
    EXPECT_EQ(server.rangeAskedFor("/film"), "");
}

TEST_F(HttpFetch, StatusCodesAreAnswersNotErrors) {
    EXPECT_EQ(fetchHttp(requestFor(server.url("/error"))).status, 500);
    EXPECT_EQ(fetchHttp(requestFor(server.url("/nothing-here"))).status, 404);
}

TEST_F(HttpFetch, RangeHeaderAndByteCap) {
    FetchRequest request = requestFor(server.url("/film"));
    request.range = {0, 899};
    request.maxBodyBytes = 300;
    const FetchResponse response = fetchHttp(request);
    EXPECT_EQ(server.rangeAskedFor("/film"), "bytes=0-899");
    EXPECT_EQ(response.body.size(), 300u);
    EXPECT_TRUE(response.stoppedEarly);
}

TEST_F(HttpFetch, StopWhenEndsTheTransferAfterTheHeaders) {
    int asked = 0;
    FetchRequest request = requestFor(server.url("/film"));
    request.stopWhen = [&](const FetchResponse& soFar) {
        ++asked;
        return soFar.header("Content-Type") == "video/mp4";
    };
    const FetchResponse response = fetchHttp(request);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(response.stoppedEarly);
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body.empty());
}

TEST_F(HttpFetch, FollowsRedirectsOverHttpAndNamesWhereTheyEnded) {
    const FetchResponse response = fetchHttp(requestFor(server.url("/moved")));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.url, server.url("/film"));
    EXPECT_EQ(response.body.size(), 10000u);
    EXPECT_EQ(response.header("Location"), std::nullopt) << "headers of the redirect were dropped";
}

TEST_F(HttpFetch, CheckedRequestsConnectOnlyWhereTheirReachAllowsRedirectsIncluded) {
    struct Row {
        std::string url;
        AddressReach reach;
        std::optional<std::string> refusedAddress;  // nothing: fetched
    };
    const std::vector<Row> rows = {
        {server.url("/film"), AddressReach::loopback, std::nullopt},
        {server.url("/moved"), AddressReach::loopback, std::nullopt},
        {server.url("/film"), AddressReach::local, "127.0.0.1"},
        {server.url("/film"), AddressReach::publicOnly, "127.0.0.1"},
        // Judged on the address the name resolved to, not on the name.
        {"http://localhost:" + std::to_string(server.port()) + "/film", AddressReach::local, "127.0.0.1"},
        {"http://[::ffff:127.0.0.1]:" + std::to_string(server.port()) + "/film", AddressReach::local, "127.0.0.1"},
        // Never reached, whatever the reach: no connection is even tried.
        {server.url("/to-metadata"), AddressReach::loopback, "169.254.169.254"},
        {server.url("/to-zero"), AddressReach::loopback, "0.0.0.0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        FetchRequest request = requestFor(row.url);
        request.reach = row.reach;
        request.narrowReachPerHop = true;
        try {
            const auto response = fetchHttp(request);
            EXPECT_FALSE(row.refusedAddress) << "fetched";
            EXPECT_EQ(response.body.size(), 10000u);
            EXPECT_EQ(response.address, "127.0.0.1");
            EXPECT_EQ(response.reach, AddressReach::loopback);
        } catch (const AddressRefusedError& refused) {
            ASSERT_TRUE(row.refusedAddress) << refused.what();
            // A name may resolve to either loopback address; the mapped form may be refused as either form.
            const bool anyLoopback = row.url.find("localhost") != std::string::npos || row.url.find("::ffff") != std::string::npos;
            if (anyLoopback) {
                EXPECT_EQ(addressClass(boost::asio::ip::make_address(refused.address())), AddressClass::loopback);
            } else {
                EXPECT_EQ(refused.address(), *row.refusedAddress);
            }
            EXPECT_FALSE(refused.host().empty());
        }
    }
}

TEST_F(HttpFetch, EveryHopOfACheckedRequestIsAskedForItsURL) {
    FetchRequest request = requestFor(server.url("/to-dash"));
    request.reach = AddressReach::loopback;
    std::vector<std::string> asked;
    request.allowURL = [&](std::string_view url) {
        asked.emplace_back(url);
        return url.find("/dash/") == std::string_view::npos;
    };
    EXPECT_THROW(fetchHttp(request), AddressRefusedError);
    EXPECT_EQ(asked, (std::vector<std::string>{server.url("/to-dash"), server.url("/dash/d1/seg_v0_0.m4s")}));
}

TEST_F(HttpFetch, OnlyHttpAndHttpsAreFetchedAlsoOnRedirects) {
    for (const std::string& url : {server.url("/to-file"), server.url("/to-ftp"), std::string("file:///etc/hostname"),
                                   std::string("ftp://127.0.0.1/x"), std::string("gopher://127.0.0.1/x")}) {
        for (const bool checked : {false, true}) {
            FetchRequest request = requestFor(url);
            if (checked) request.reach = AddressReach::loopback;
            try {
                fetchHttp(request);
                ADD_FAILURE() << url << " was fetched";
            } catch (const HttpFetchError& error) {
                EXPECT_FALSE(error.timedOut()) << url;
            }
        }
    }
}

TEST(HttpFetchFailures, QuietServerTimesOutAndOtherFailuresArePlainWords) {
    testhttp::SilentServer silent;
    try {
        fetchHttp(requestFor(silent.url("/slow"), std::chrono::milliseconds(300)));
        ADD_FAILURE() << "a silent server answered";
    } catch (const HttpFetchError& error) {
        EXPECT_TRUE(error.timedOut());
    }
    const std::string closed = "http://viewer:s3cret@127.0.0.1:" + std::to_string(testhttp::closedPort()) + "/";
    try {
        fetchHttp(requestFor(closed));
        ADD_FAILURE() << "a closed port answered";
    } catch (const HttpFetchError& error) {
        EXPECT_FALSE(error.timedOut());
        EXPECT_EQ(std::string(error.what()), "Nothing answered at that address.") << "plain words, no password";
    }
    test_support::HttpsFileServer untrusted;
    try {
        fetchHttp(requestFor(untrusted.url("/")));
        ADD_FAILURE() << "a server no trusted authority vouches for answered";
    } catch (const HttpFetchError& error) {
        EXPECT_EQ(std::string(error.what()), "The server's certificate couldn't be checked.");
    }
}

struct AwaitedFetch {
    std::optional<HttpFetchError> error;
    bool resumedOnCallersExecutor = false;
};

asio::awaitable<AwaitedFetch> awaitFetch(HttpClient& client, FetchRequest request, asio::io_context& context) {
    AwaitedFetch outcome;
    try {
        co_await client.fetch(std::move(request));
    } catch (const HttpFetchError& error) {
        outcome.error = error;
    }
    outcome.resumedOnCallersExecutor = context.get_executor().running_in_this_thread();
    co_return outcome;
}

asio::awaitable<bool> tickMeanwhile(asio::io_context& context) {
    asio::steady_timer timer(context, std::chrono::milliseconds(10));
    co_await timer.async_wait(asio::use_awaitable);
    co_return true;
}

TEST(HttpClient, WaitingRequestLeavesTheExecutorFree) {
    testhttp::SilentServer silent;
    HttpClient client(1);
    asio::io_context context;  // run by this one thread
    std::vector<std::string> finished;
    AwaitedFetch outcome;
    FetchRequest request = requestFor(silent.url("/slow"), std::chrono::milliseconds(500));
    asio::co_spawn(context, awaitFetch(client, std::move(request), context),
                   [&](std::exception_ptr, AwaitedFetch result) {
                       finished.push_back("fetch");
                       outcome = std::move(result);
                   });
    asio::co_spawn(context, tickMeanwhile(context), [&](std::exception_ptr, bool) { finished.push_back("timer"); });
    context.run();
    EXPECT_EQ(finished, (std::vector<std::string>{"timer", "fetch"}));
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->timedOut());
    EXPECT_TRUE(outcome.resumedOnCallersExecutor);
}

TEST_F(HttpFetch, ClientFetchesConcurrently) {
    HttpClient client(4);
    asio::io_context context;
    std::vector<std::future<AwaitedFetch>> fetches;
    for (int i = 0; i < 8; ++i) {
        fetches.push_back(
            asio::co_spawn(context, awaitFetch(client, requestFor(server.url("/film")), context), asio::use_future));
    }
    context.run();
    for (auto& fetch : fetches) {
        const AwaitedFetch outcome = fetch.get();
        EXPECT_FALSE(outcome.error);
        EXPECT_TRUE(outcome.resumedOnCallersExecutor);
    }
}

}  // namespace
TEST(HttpFetchRequest, MethodHeadersAndBodyAreSentAsGiven) {
    testhttp::RecordingHttpServer server([](const testhttp::RecordedRequest&) { return testhttp::RecordedReply{}; });
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    const struct {
        const char* method;
        std::optional<std::string> body;
        const char* sent;
    } cases[] = {
        {"", std::nullopt, "GET"},       {"POST", std::string(3000, 'b'), "POST"},  // past curl's 1 KiB "Expect" limit
        {"POST", std::string(), "POST"}, {"PUT", std::string("{}"), "PUT"},        {"DELETE", std::nullopt, "DELETE"},
    };
    for (const auto& testCase : cases) {
        FetchRequest request = requestFor(base + "/x");
        request.method = testCase.method;
        request.body = testCase.body;
        request.headers = {{"Content-Type", "application/json"}, {"X-PIN", "1234"}};
        EXPECT_EQ(fetchHttp(request).status, 200);
        const auto last = server.requests().back();
        EXPECT_EQ(last.method, testCase.sent);
        EXPECT_EQ(last.body, testCase.body.value_or("")) << testCase.sent;
        EXPECT_EQ(last.header("content-type"), "application/json") << testCase.sent;
        EXPECT_EQ(last.header("x-pin"), "1234") << testCase.sent;
        EXPECT_EQ(last.header("expect"), std::nullopt) << testCase.sent;
    }
}

TEST_F(HttpFetch, WithRedirectsOffA3xxIsTheAnswer) {
    FetchRequest request = requestFor(server.url("/moved"));
    request.followRedirects = false;
    const FetchResponse response = fetchHttp(request);
    EXPECT_EQ(response.status, 301);
    EXPECT_EQ(response.body, "see /film");
    EXPECT_EQ(response.header("Location"), "/film");
}

TEST(HttpFetchRequest, TotalTimeLimitEndsASteadyTransfer) {
    testhttp::SilentServer silent;
    FetchRequest request = requestFor(silent.url("/slow"), std::chrono::seconds(20));
    request.totalTimeout = std::chrono::milliseconds(300);
    const auto started = std::chrono::steady_clock::now();
    try {
        fetchHttp(request);
        ADD_FAILURE() << "a silent server answered";
    } catch (const HttpFetchError& error) {
        EXPECT_TRUE(error.timedOut());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(HttpClient, CancellingTheAwaitingCallStopsItsTransfer) {
    testhttp::SilentServer silent;
    HttpClient client(1);
    asio::io_context context;
    asio::cancellation_signal signal;
    FetchRequest request = requestFor(silent.url("/slow"), std::chrono::seconds(60));
    auto fetched = asio::co_spawn(context, client.fetch(std::move(request)),
                                  asio::bind_cancellation_slot(signal.slot(), asio::use_future));
    asio::steady_timer timer(context, std::chrono::milliseconds(200));
    timer.async_wait([&](boost::system::error_code) { signal.emit(asio::cancellation_type::terminal); });
    const auto started = std::chrono::steady_clock::now();
    context.run();
    try {
        fetched.get();
        ADD_FAILURE() << "a silent server answered";
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), asio::error::operation_aborted);
    }
    // The transfer ended long before its 60 s time-out: the pool's one thread is free again.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace velmora
