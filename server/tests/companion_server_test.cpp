/*
 * Runs the server on real ports and checks which port it takes, how it restarts and stops, when it
 * closes idle connections, how many threads waiting requests cost, and whom it turns away. The
 * port tests find ten free ports in a row, occupy some of them and start the server on the first,
 * with a handler that echoes the request target to show that requests get through. The load test
 * uses the full fixture with a slow fake transcode session. The last test puts server and client
 * into separate Linux network namespaces, because a peer on loopback cannot stand for an outside
 * address; where these cannot be created, it is skipped.
 */
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sched.h>

#include "base/log.h"
#include "server/tests/server_fixture.h"

namespace velmora::servertest {
namespace {

using asio::ip::tcp;

// Keeps ports of 127.0.0.1 busy.
struct PortBlocker {
    // Declared before the acceptors, so it outlives them; they are destroyed in reverse order and
    // still need it then. It is not run, since listening alone is enough to hold a port.
    asio::io_context io;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;

    void block(std::uint16_t port) {
        // This constructor opens, binds and listens in one step and throws `system_error` if the
        // port is taken, which `freeWindow` relies on.
        acceptors.push_back(
            std::make_unique<tcp::acceptor>(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port)));
    }
};

// The first port of ten free ones in a row on 127.0.0.1.
std::uint16_t freeWindow() {
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Gives a base from 20000 to 49999, so base + 9 is at most 50008 and stays inside the port
        // range.
        auto base = static_cast<std::uint16_t>(20000 + random() % 30000);
        // Made anew for each attempt and destroyed on the way out, so the ports of a failed
        // attempt and those of the window returned are released again.
        PortBlocker probe;
        try {
            // One taken port throws and gives up the whole window; the next attempt picks another
            // base.
            for (int i = 0; i < 10; ++i) probe.block(base + i);
            return base;
        } catch (const boost::system::system_error&) {}
    }
    throw std::runtime_error("no free port window");
}

class EchoHandler : public RequestHandler {
public:
    // The request is taken by value, so it lives in the coroutine's own frame and does not depend
    // on the caller's object.
    asio::awaitable<HttpResponse> handleRequest(HttpRequest request) const override {
        HttpResponse response;
        response.body = request.target;
        co_return response;
    }
};

class CompanionServerTest : public ::testing::Test {
protected:
    // The order matters: members are destroyed in reverse, so the server goes before the two sets
    // of threads it was built on.
    ConnectionThreads connections{2};
    IoThreads threads{2};
    CompanionServer server{threads.io.get_executor(), connections,
                           CompanionServer::Options{asio::ip::make_address("127.0.0.1")}};
    std::shared_ptr<EchoHandler> handler = std::make_shared<EchoHandler>();
};

TEST_F(CompanionServerTest, PreferredPortIsTakenWhenFreeAndLogged) {
    std::vector<std::string> lines;
    std::mutex mutex;
    // Log messages can come from the server's threads while the test thread looks at `lines`, so
    // both sides take the mutex. The capture is declared after them and is therefore destroyed
    // before them.
    LogCapture capture([&](const std::string& category, const std::string& message) {
        std::lock_guard lock(mutex);
        if (category == "server") lines.push_back(message);
    });
    auto base = freeWindow();
    EXPECT_EQ(threads.await(server.start(base, handler)), base);
    EXPECT_EQ(server.port(), base);
    EXPECT_EQ(fetch(base, "GET", "/x?y").body, "/x?y");
    std::lock_guard lock(mutex);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Listening on port " + std::to_string(base)), lines.end());
}

TEST_F(CompanionServerTest, TakenPortsMoveToTheNextFreeOne) {
    auto base = freeWindow();
    PortBlocker blocker;
    // Takes base to base + 3, so with a base of 20000 the server must try five ports and end on
    // 20004.
    for (int i = 0; i < 4; ++i) blocker.block(base + i);
    std::vector<std::string> lines;
    std::mutex mutex;
    LogCapture capture([&](const std::string&, const std::string& message) {
        std::lock_guard lock(mutex);
        lines.push_back(message);
    });
    EXPECT_EQ(threads.await(server.start(base, handler)), base + 4);
    std::lock_guard lock(mutex);
    const std::string moved =
        "Port " + std::to_string(base) + " is in use; listening on " + std::to_string(base + 4) + ".";
    EXPECT_NE(std::find(lines.begin(), lines.end(), moved), lines.end());
}

// The server tries ten ports and no more. With a base of 20000 the message reads from 20000 to
// 20009, joined by an en dash.
TEST_F(CompanionServerTest, AllTenTakenIsNoFreePort) {
    auto base = freeWindow();
    PortBlocker blocker;
    for (int i = 0; i < 10; ++i) blocker.block(base + i);
    try {
        threads.await(server.start(base, handler));
        // Reached only if `start` returned without throwing. FAIL records the failure and returns;
        // it throws nothing that the catch below could see.
        FAIL() << "started";
    } catch (const CompanionServer::Failure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "Ports " + std::to_string(base) + "\u2013" + std::to_string(base + 9) + " are all in use.");
        EXPECT_EQ(failure.preferredPort(), base);
    }
    EXPECT_FALSE(server.port());
}

TEST_F(CompanionServerTest, RestartGetsTheSamePortBackAndStopIsIdempotent) {
    // Stopping a server that has not been started must do nothing.
    threads.await(server.stop());
    auto base = freeWindow();
    EXPECT_EQ(threads.await(server.start(base, handler)), base);
    TestClient open("127.0.0.1", base);
    EXPECT_EQ(open.request("GET", "/first").body, "/first");
    // Starts again while the server runs and a client is still connected. It has to let go of its
    // own listener first, or it would find the port in use and move on to base + 1.
    EXPECT_EQ(threads.await(server.start(base, handler)), base);
    EXPECT_EQ(fetch(base, "GET", "/second").body, "/second");
    threads.await(server.stop());
    threads.await(server.stop());
    EXPECT_FALSE(server.port());
    // With the listener gone the connection is refused, which the client reports as an exception.
    EXPECT_THROW(fetch(base, "GET", "/"), boost::system::system_error);
}

TEST_F(CompanionServerTest, PortZeroReportsThePortBound) {
    // For port 0 the system picks a free port, so the result has to be read back from the bound
    // socket.
    auto port = threads.await(server.start(0, handler));
    EXPECT_NE(port, 0);
    EXPECT_EQ(fetch(port, "GET", "/zero").body, "/zero");
}

TEST_F(CompanionServerTest, IdleConnectionIsClosedAfterTheHeaderTimeOut) {
    // A server of its own, with a header time-out of 300 milliseconds in place of the default.
    CompanionServer quick(threads.io.get_executor(), connections,
                          CompanionServer::Options{asio::ip::make_address("127.0.0.1"), std::chrono::seconds(120),
                                                   std::chrono::milliseconds(300)});
    auto port = threads.await(quick.start(0, handler));
    TestClient client("127.0.0.1", port);
    EXPECT_EQ(client.request("GET", "/a").body, "/a");
    // Twice the time-out. The connection has already had one answer, so this also shows that the
    // limit applies while waiting for a further request.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(client.closedByServer());
    threads.await(quick.stop());
}

int threadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number follows the eight characters of "Threads:"; `stoi` skips the white space
        // between them.
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    }
    return -1;
}

class ServerLoadTest : public ServerFixture {};

TEST_F(ServerLoadTest, ParkedRequestsHoldNoThreads) {
    auto session = std::make_shared<FakeTranscodeSession>("00000000000000000001");
    // Far longer than the test takes, so the segment requests are still waiting when the threads
    // are counted.
    session->segmentWait = std::chrono::seconds(100);
    transcoder.sessions[session->id()] = session;
    // Counted once the fixture's threads are running and before the first connection, so a thread
    // added for a connection would show.
    int before = threadCount();

    // Keeps the clients alive, because destroying them would close the connections and end the
    // waiting.
    std::vector<std::unique_ptr<TestClient>> parked;
    for (int i = 0; i < 200; ++i) {
        parked.push_back(std::make_unique<TestClient>("127.0.0.1", port));
        parked.back()->sendRaw("GET /hls/00000000000000000001/v_" + std::to_string(i) +
                               ".m4s HTTP/1.1\r\nHost: localhost\r\n\r\n");
    }
    int completed = 0;
    // The comparison is made before the addition, so an answer of 200 adds 1 and another adds 0.
    // These requests must get through while the others wait.
    for (int i = 0; i < 500; ++i) completed += fetch(port, "GET", "/api/info").status == 200;
    EXPECT_EQ(completed, 500);
    // Sending does not mean the request has reached the session yet. This waits up to 500 times 10
    // milliseconds, 5 seconds in all, for the 200 calls.
    for (int wait = 0; wait < 500 && session->calls().size() < 200; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(session->calls().size(), 200u);
    EXPECT_EQ(threadCount(), before);
}

// Runs `body` on a thread inside the named network namespace.
template <typename Body>
void inNamespace(const std::string& name, Body body) {
    // `setns` moves only the calling thread, so a thread made for this purpose leaves the test's
    // own thread where it was. A failed ASSERT in here returns from the lambda without running
    // `body`, and the caller goes on. An exception from `body` would end the process, as it does
    // in any thread.
    std::thread thread([&] {
        int descriptor = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::setns(descriptor, CLONE_NEWNET), 0);
        ::close(descriptor);
        body();
    });
    // Waits for the end, so `body` may use the caller's local variables by reference.
    thread.join();
}

// Two namespaces joined by a veth pair: the server side has 198.51.100.1,
// the client side 198.51.100.2, neither on a private network.
class NamespacePair {
public:
    NamespacePair() {
        // The process id keeps test runs at the same time from using the same names.
        auto suffix = std::to_string(::getpid());
        server = "velmora-e-srv-" + suffix;
        client = "velmora-e-cli-" + suffix;
        // `set -e` stops at the first command that fails. `vs` and `vc` are the two ends of the
        // pair, and each gets its address inside its own namespace.
        std::string script = "set -e; ip netns add " + server + "; ip netns add " + client + "; ip -n " + server +
                             " link add vs type veth peer name vc netns " + client + "; ip -n " + server +
                             " addr add 198.51.100.1/24 dev vs; ip -n " + server + " link set vs up; ip -n " + server +
                             " link set lo up; ip -n " + client + " addr add 198.51.100.2/24 dev vc; ip -n " + client +
                             " link set vc up; ip -n " + client + " link set lo up";
        // The parentheses make the redirection cover the whole script. `ready` is true only if it
        // ended with 0, which usually takes administrator rights.
        ready = std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
    }
    ~NamespacePair() {
        // Runs even after a set-up that failed halfway. The semicolon lets the second deletion go
        // ahead when the first finds nothing.
        std::system(
            ("ip netns del " + server + " >/dev/null 2>&1; ip netns del " + client + " >/dev/null 2>&1").c_str());
    }

    std::string server;
    std::string client;
    bool ready = false;
};

TEST(ServerGate, PeersOutsideTheLocalNetworkAreRefused) {
    // Declared first so that it is destroyed last, when the server and its threads are gone from
    // the namespaces.
    NamespacePair namespaces;
    if (!namespaces.ready) GTEST_SKIP() << "network namespaces cannot be made here";

    std::vector<std::string> lines;
    std::mutex mutex;
    LogCapture capture([&](const std::string& category, const std::string& message) {
        std::lock_guard lock(mutex);
        if (category == "server") lines.push_back(message);
    });

    std::string serverNamespace = "/run/netns/" + namespaces.server;
    // Started inside the server's namespace: the gate looks up this machine's addresses from their threads.
    std::optional<ConnectionThreads> connections;
    // A new thread starts in the network namespace of the thread that creates it, so it is enough
    // to construct the object there.
    inNamespace(namespaces.server, [&] { connections.emplace(2); });
    // A socket belongs to the namespace of the thread that opens it. These threads therefore join
    // the server's namespace, so that a listener opened on them can be reached at 198.51.100.1.
    IoThreads threads(2, [serverNamespace] {
        int descriptor = ::open(serverNamespace.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor >= 0 && ::setns(descriptor, CLONE_NEWNET) == 0) ::close(descriptor);
    });
    test_support::TemporaryFolder folder;
    ShareRegistry shares{threads.io.get_executor()};
    ProbeCache probes{threads.io.get_executor(), std::nullopt};
    SentFiles sent{threads.io.get_executor(), std::nullopt};
    ClientTracker clients{threads.io.get_executor(), std::nullopt};
    FakeTranscodeService transcoder;
    FakeStreamService streams;
    GrowingPool listings{"listing", 2};
    // No address is given here, unlike in the tests above, because the peers come in over the veth
    // pair and not over loopback.
    CompanionServer server(threads.io.get_executor(), *connections);
    auto router = std::make_shared<CompanionRouter>(CompanionRouter::Services{shares,
                                                                              probes,
                                                                              transcoder,
                                                                              sent,
                                                                              clients,
                                                                              [] { return std::string("NS"); },
                                                                              streams,
                                                                              "id",
                                                                              [] { return std::uint16_t(0); },
                                                                              {},
                                                                              listings.executor()});
    auto port = threads.await(server.start(0, router));

    ClientResponse refused;
    inNamespace(namespaces.client,
                [&] { refused = TestClient("198.51.100.1", port, "198.51.100.2").request("GET", "/api/info"); });
    EXPECT_EQ(refused.status, 403u);
    EXPECT_EQ(refused.body, "Velmora Companion answers devices on its local network only.");
    {
        // Held only for this block. A log message from a later request needs the same mutex, and
        // the server would wait for it while the test waits for the server.
        std::lock_guard lock(mutex);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Refused 198.51.100.2: not on the local network"), lines.end());
    }
    // A peer turned away at the gate is not noted as a client.
    EXPECT_TRUE(threads.await(clients.clients()).empty());

    // Judged right after accept, before any byte is read: neither the method
    // nor a header that never ends keeps the connection open.
    ClientResponse refusedMethod;
    inNamespace(namespaces.client,
                [&] { refusedMethod = TestClient("198.51.100.1", port, "198.51.100.2").request("OPTIONS", "/"); });
    // An accepted peer would get 405 for OPTIONS.
    EXPECT_EQ(refusedMethod.status, 403u);
    inNamespace(namespaces.client, [&] {
        std::vector<std::unique_ptr<TestClient>> halfOpen;
        for (int i = 0; i < 50; ++i) {
            halfOpen.push_back(std::make_unique<TestClient>("198.51.100.1", port, "198.51.100.2"));
            // The empty line that ends the header is left out on purpose, so the server cannot be
            // answering a complete request.
            halfOpen.back()->sendRaw("GET /api/info HTTP/1.1\r\nHost: x\r\n");
        }
        // The clock starts when all fifty have sent their part, and the 10 seconds cover reading
        // all the answers together.
        const auto start = std::chrono::steady_clock::now();
        for (auto& client : halfOpen) {
            EXPECT_EQ(client->read().status, 403u);
            EXPECT_TRUE(client->closedByServer());
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    });

    // This machine's own address passes although it is not a private one.
    ClientResponse own;
    inNamespace(namespaces.server,
                [&] { own = TestClient("198.51.100.1", port, "198.51.100.1").request("GET", "/api/info"); });
    EXPECT_EQ(own.status, 200u);

    threads.await(server.stop());
}

}  // namespace
}  // namespace velmora::servertest
