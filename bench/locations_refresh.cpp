// A refresh of the locations model (servers, streams and the OpenSubtitles account, one
// request after the other, each with a new client) against a single servers call with a
// new client, both over one open, paired link to the fake Velmora app on 127.0.0.1, side
// by side in one run: three interleaved rounds of 200 of each; per round the median and
// the 95th percentile, then the median of the three medians. Target: a refresh's median
// at most 3.5 times a single call's (three requests in turn, plus the model's own work).

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "base/secret_store.h"
#include "model/locations_model.h"
#include "testing/fake_velmora_app.h"
#include "testing/run_awaitable.h"
#include "testing/test_link_service.h"
#include "tv/tv_client.h"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;
using test_support::FakeVelmoraApp;

constexpr int timesPerRound = 200;
constexpr double target = 3.5;

FakeVelmoraApp::Locations benchLocations() {
    FakeVelmoraApp::Locations locations;
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i);
        locations.servers.push_back({{"id", "s" + n},
                                     {"name", "Server " + n},
                                     {"kind", "smb"},
                                     {"address", "nas" + n + ".local"},
                                     {"username", "user"},
                                     {"fromCompanion", i % 2 == 0}});
        locations.streams.push_back(
            {{"id", "t" + n}, {"name", "Stream " + n}, {"kind", "playlist"}, {"address", "http://tv/" + n + ".m3u8"}});
    }
    locations.subtitles.state = {{"username", "anna"}, {"needsAPIKey", true}, {"asksForAPIKey", false}};
    return locations;
}

asio::awaitable<std::vector<double>> timeCalls(std::shared_ptr<TVLinks> links, SecretStore& secrets, HttpClient& http, AppleTV tv) {
    std::vector<double> micros;
    for (int i = 0; i < timesPerRound; ++i) {
        const auto started = Clock::now();
        const auto client = TVClient::make(tv, links, secrets, http);
        const ServerListing listing = co_await client->servers();
        if (listing.servers.empty()) throw std::runtime_error("no servers listed");
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    }
    co_return micros;
}

asio::awaitable<std::vector<double>> timeRefreshes(std::shared_ptr<LocationsModel> model, AppleTV tv) {
    std::vector<double> micros;
    for (int i = 0; i < timesPerRound; ++i) {
        const auto started = Clock::now();
        co_await model->refreshLocations(tv);
        if (model->listError() || model->streams().empty() || !model->subtitles())
            throw std::runtime_error("the refresh failed");
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    }
    co_return micros;
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

}  // namespace

int main() {
    FakeVelmoraApp app;
    app.keepLocations(benchLocations());
    asio::io_context main;
    MemorySecretStore secrets;
    const auto links = test_support::makeTestLinkService(main.get_executor(), std::make_shared<MemorySecretStore>());
    const AppleTV tv{"Bench", "127.0.0.1", app.port()};
    HttpClient http{2};
    const auto model = LocationsModel::make(main.get_executor(), links, secrets, http);

    // Paired, with the link open, as a running program has it.
    if (test_support::runAwaitable(main, links->pair(tv, "1234")) != LinkHeader::Outcome::paired) {
        std::fprintf(stderr, "pairing with the fake app failed\n");
        return 2;
    }
    test_support::runAwaitable(main, model->refreshLocations(tv));

    std::vector<double> callMedians;
    std::vector<double> refreshMedians;
    for (int round = 0; round < 3; ++round) {
        const auto calls = test_support::runAwaitable(main, timeCalls(links, secrets, http, tv));
        const auto refreshes = test_support::runAwaitable(main, timeRefreshes(model, tv));
        callMedians.push_back(median(calls));
        refreshMedians.push_back(median(refreshes));
        std::printf("round %d: servers call median %.1f us p95 %.1f us; refresh median %.1f us p95 %.1f us\n",
                    round + 1, callMedians.back(), percentile(calls, 0.95), refreshMedians.back(),
                    percentile(refreshes, 0.95));
    }
    const double call = median(callMedians);
    const double refresh = median(refreshMedians);
    const double ratio = refresh / call;
    std::printf("median of medians: servers call %.1f us, refresh %.1f us, ratio %.2f (target <= %.1f): %s\n", call,
                refresh, ratio, target, ratio <= target ? "met" : "MISSED");
    return ratio <= target ? 0 : 1;
}
