// The remote API's status call over an open link against the same call over plain
// HTTP, both to local peers on 127.0.0.1, side by side in one run: 1000 calls each,
// in three interleaved rounds; the median call time of each round, then the median
// of the three. Target: link median <= plain HTTP median (a link that reconnected
// for every call would fail it: a TLS handshake costs more than a TCP connect).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/bench_support.h"
#include "base/secret_store.h"
#include "testing/link_test_loop.h"
#include "testing/recording_http_server.h"
#include "testing/scripted_link_peer.h"
#include "tv/link_connection.h"
#include "tv/link_opening.h"
#include "tv/tv_client.h"

namespace {

using namespace velmora;
using bench::median;
using Clock = std::chrono::steady_clock;

constexpr int callsPerRound = 1000;
constexpr const char* statusBody = R"({"playing":true,"title":"Film","position":12.5,"duration":5400})";

// Keeps one link, as the program's links do; offers none when `link` is false.
class BenchLinks : public TVLinks {
public:
    BenchLinks(bool link, std::uint16_t webPort) : link_(link), webPort_(webPort) {}

    asio::awaitable<std::shared_ptr<TVLinkConnection>> linkConnection(AppleTV) override {
        if (!link_) co_return refuse();
        if (!connection_ || connection_->isClosed()) {
            auto executor = co_await asio::this_coro::executor;
            connection_ = co_await openLink(executor, "127.0.0.1", webPort_, identity_);
        }
        co_return connection_;
    }
    asio::awaitable<std::optional<TVPairingNeed>> pairingNeed(AppleTV, std::shared_ptr<TVLinkConnection>) override {
        co_return std::nullopt;
    }
    asio::awaitable<LinkHeader::Outcome> pair(AppleTV, std::optional<std::string>) override {
        co_return LinkHeader::Outcome::paired;
    }
    asio::awaitable<void> forget(AppleTV) override { co_return; }
    asio::awaitable<bool> isPaired(AppleTV) override { co_return link_; }

private:
    static std::shared_ptr<TVLinkConnection> refuse() { throw Failure::noLink(); }

    bool link_;
    std::uint16_t webPort_;
    MemorySecretStore store_;
    LinkIdentity identity_ = loadLinkIdentity(store_, linkIdentityService, linkCommonName);
    std::shared_ptr<TVLinkConnection> connection_;
};

asio::awaitable<std::vector<double>> timeCalls(TVClient client) {
    std::vector<double> micros;
    micros.reserve(callsPerRound);
    for (int i = 0; i < callsPerRound; ++i) {
        const auto started = Clock::now();
        const TVStatus status = co_await client.status();
        if (!status.playing) throw std::runtime_error("unexpected status");
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    }
    co_return micros;
}

}  // namespace

int main() {
    LinkHeader hello;
    hello.paired = true;
    test_support::ScriptedLinkPeer linkPeer(hello,
                                            [](const LinkFrame&) { return test_support::linkReply(200, statusBody); });
    testhttp::RecordingHttpServer httpPeer([](const testhttp::RecordedRequest&) {
        return testhttp::RecordedReply{200, statusBody, {}};
    });

    MemorySecretStore secrets;

    HttpClient http{2};
    const AppleTV linkTV{"Link", "127.0.0.1", linkPeer.webPort()};
    const AppleTV plainTV{"Plain", "127.0.0.1", httpPeer.port()};
    const auto link = TVClient::make(linkTV, std::make_shared<BenchLinks>(true, linkPeer.webPort()), secrets, http);
    const auto plain = TVClient::make(plainTV, std::make_shared<BenchLinks>(false, 0), secrets, http);

    // The open link keeps reading, so the loop never runs out of work: it runs on a thread of its own.
    test_support::BackgroundLoop loop;
    auto run = [&](const TVClient& client) { return loop.start(timeCalls(client)).get(); };
    run(*link);  // opens the link once, as a running program has it open
    std::vector<double> linkMedians;
    std::vector<double> plainMedians;
    for (int round = 0; round < 3; ++round) {
        linkMedians.push_back(median(run(*link)));
        plainMedians.push_back(median(run(*plain)));
        std::printf("round %d: link %.1f us, plain HTTP %.1f us\n", round + 1, linkMedians.back(), plainMedians.back());
    }
    const double linkMedian = median(linkMedians);
    const double plainMedian = median(plainMedians);
    std::printf("status call median: link %.1f us, plain HTTP %.1f us, ratio %.2f (target <= 1): %s\n", linkMedian,
                plainMedian, linkMedian / plainMedian, linkMedian <= plainMedian ? "met" : "MISSED");
    return linkMedian <= plainMedian ? 0 : 1;
}
