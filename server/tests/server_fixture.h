#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/growing_pool.h"
#include "http/connection_threads.h"
#include "media/probe_cache.h"
#include "server/client_tracker.h"
#include "server/companion_router.h"
#include "server/companion_server.h"
#include "server/sent_files.h"
#include "server/share_registry.h"
#include "testing/fake_services.h"
#include "testing/temporary_folder.h"
#include "testing/test_client.h"

namespace velmora::servertest {

using test_support::FakeDASHSession;
using test_support::FakeStreamService;
using test_support::FakeTranscodeService;
using test_support::FakeTranscodeSession;

// An io_context run by a few threads for as long as it lives.
class IoThreads {
public:
    // `prepare` runs first on each thread (to enter a network namespace, say).
    explicit IoThreads(int count = 4, std::function<void()> prepare = {}) : work_(asio::make_work_guard(io)) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, prepare] {
                if (prepare) prepare();
                io.run();
            });
        }
    }
    ~IoThreads() {
        work_.reset();
        io.stop();
        for (auto& thread : threads_) thread.join();
    }

    template <typename T>
    T await(asio::awaitable<T> operation) {
        return asio::co_spawn(io, std::move(operation), asio::use_future).get();
    }

    asio::io_context io;

private:
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

// The real server with the real router on 127.0.0.1, transcoding and stream
// relay replaced by doubles.
class ServerFixture : public ::testing::Test {
protected:
    explicit ServerFixture(CompanionServer::Options options = {asio::ip::make_address("127.0.0.1")})
        : server(threads.io.get_executor(), connections, std::move(options)) {}

    void SetUp() override {
        auto router =
            std::make_shared<CompanionRouter>(CompanionRouter::Services{shares,
                                                                        probes,
                                                                        transcoder,
                                                                        sent,
                                                                        clients,
                                                                        [] { return std::string("Test Machine"); },
                                                                        streams,
                                                                        "companion-id",
                                                                        [this] { return server.port().value_or(0); },
                                                                        {},
                                                                        listingWorkers});
        port = threads.await(server.start(0, router));
    }

    void TearDown() override { threads.await(server.stop()); }

    // Before the io threads: their leftover work may hold accepted connections.
    ConnectionThreads connections{2};
    IoThreads threads;
    GrowingPool listings{"listing", 4};
    // A test may wrap it before SetUp.
    asio::any_io_executor listingWorkers = listings.executor();
    test_support::TemporaryFolder folder;
    ShareRegistry shares{threads.io.get_executor()};
    ProbeCache probes{threads.io.get_executor(), std::nullopt};
    SentFiles sent{threads.io.get_executor(), folder.path() / "sent-files.json"};
    ClientTracker clients{threads.io.get_executor(), folder.path() / "apple-tvs.json"};
    FakeTranscodeService transcoder;
    FakeStreamService streams;
    CompanionServer server;
    std::uint16_t port = 0;
};

// One request to a session route and what it must answer.
struct RouteCase {
    std::string name;
    unsigned status;
    std::string body;      // exact, or empty to skip
    std::string lastCall;  // the session call it made, empty for none
};

inline HttpRequest requestFor(std::string method = "GET") {
    HttpRequest request;
    request.method = std::move(method);
    return request;
}

}  // namespace velmora::servertest
