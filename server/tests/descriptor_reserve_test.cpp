#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "server/tests/server_fixture.h"
#include "testing/files.h"

extern char** environ;

namespace velmora::servertest {
namespace {

using namespace std::chrono_literals;

constexpr rlim_t loweredLimit = 256;

// The child half of the next test: the real server in a process whose open
// files are limited to `loweredLimit`. Writes its port to the report file and
// serves until the stop file appears (at most two minutes).
class DescriptorReserveHelper : public ServerFixture {
protected:
    void SetUp() override {
        rlimit limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        limit.rlim_cur = loweredLimit;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        ServerFixture::SetUp();
    }
};

TEST_F(DescriptorReserveHelper, DISABLED_ServesUnderALowLimit) {
    const char* report = std::getenv("VELMORA_RESERVE_REPORT");
    if (!report) GTEST_SKIP();
    test_support::writeText(std::string(report) + ".tmp", std::to_string(port));
    std::filesystem::rename(std::string(report) + ".tmp", report);
    const std::string stop = std::string(report) + ".stop";
    for (int i = 0; i < 1200 && !std::filesystem::exists(stop); ++i) std::this_thread::sleep_for(100ms);
}

// A connection that sends the start of a request and then nothing.
int halfOpenConnection(std::uint16_t port) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    const std::string start = "GET /api/info HTTP/1.1\r\nHost: localhost\r\n";
    (void)::send(descriptor, start.data(), start.size(), MSG_NOSIGNAL);
    return descriptor;
}

TEST(DescriptorReserve, HalfOpenConnectionsDoNotLockOtherPeersOut) {
    test_support::TemporaryFolder folder;
    const auto report = folder.path() / "port";
    const std::string reportVariable = "VELMORA_RESERVE_REPORT=" + report.string();
    std::vector<std::string> environment = {reportVariable};
    for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
    std::vector<char*> environmentPointers;
    for (auto& variable : environment) environmentPointers.push_back(variable.data());
    environmentPointers.push_back(nullptr);
    std::string program = "/proc/self/exe", all = "--gtest_also_run_disabled_tests",
                filter = "--gtest_filter=DescriptorReserveHelper.*";
    char* arguments[] = {program.data(), all.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environmentPointers.data()), 0);

    std::uint16_t port = 0;
    for (int i = 0; i < 600 && port == 0; ++i) {
        if (std::filesystem::exists(report))
            port = static_cast<std::uint16_t>(std::stoi(test_support::readText(report)));
        else
            std::this_thread::sleep_for(100ms);
    }
    std::vector<int> halfOpen;
    if (port != 0) {
        // Three rounds, each more half-open connections than the child has descriptors.
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            for (rlim_t i = 0; i < loweredLimit + 50; ++i) {
                const int descriptor = halfOpenConnection(port);
                if (descriptor >= 0) halfOpen.push_back(descriptor);
            }
            const auto start = std::chrono::steady_clock::now();
            // A failure here must still reach the end, which stops the child.
            try {
                TestClient other("127.0.0.1", port, "127.0.0.2");
                EXPECT_EQ(other.request("GET", "/api/info").status, 200u);
            } catch (const std::exception& error) {
                ADD_FAILURE() << "the other peer got no answer: " << error.what();
            }
            // Without the reserve the answer waits for the header time-out of 20 s.
            EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        }
    }
    for (const int descriptor : halfOpen) ::close(descriptor);
    test_support::writeText(report.string() + ".stop", "");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_NE(port, 0) << "the child server did not start";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace velmora::servertest
