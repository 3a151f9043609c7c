#include <boost/asio/execution.hpp>
#include <boost/asio/query.hpp>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "server/tests/server_fixture.h"

namespace velmora::servertest {
namespace {

using namespace std::chrono_literals;

// Holds every piece of listing work until the test opens it, and counts the
// pieces held at once. Bounded: a piece that waits 10 s goes on and says so.
class ListingGate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        if (!changed_.wait_for(lock, 10s, [&] { return open_; })) timedOut_ = true;
        --held_;
    }
    bool awaitHeld(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return held_ >= count; });
    }
    int held() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    bool timedOut() {
        std::lock_guard lock(mutex_);
        return timedOut_;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool open_ = false;
    bool timedOut_ = false;
};

// The listing workers, each piece of work passing the gate first.
class GatedExecutor {
public:
    GatedExecutor(asio::any_io_executor inner, std::shared_ptr<ListingGate> gate)
        : inner_(std::move(inner)), gate_(std::move(gate)) {}

    template <typename Function>
    void execute(Function&& function) const {
        inner_.execute([gate = gate_, function = std::forward<Function>(function)]() mutable {
            gate->pass();
            std::move(function)();
        });
    }
    asio::execution_context& query(asio::execution::context_t) const noexcept {
        return asio::query(inner_, asio::execution::context);
    }
    static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
        return asio::execution::blocking.never;
    }
    GatedExecutor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }
    bool operator==(const GatedExecutor& other) const noexcept {
        return inner_ == other.inner_ && gate_ == other.gate_;
    }
    bool operator!=(const GatedExecutor& other) const noexcept { return !(*this == other); }

private:
    asio::any_io_executor inner_;
    std::shared_ptr<ListingGate> gate_;
};

class ListingConcurrency : public ServerFixture {
protected:
    ListingConcurrency() { listingWorkers = GatedExecutor(listings.executor(), gate); }

    std::shared_ptr<ListingGate> gate = std::make_shared<ListingGate>();
};

// Listings of different folders are all under way at once, and a file is
// served while they are. Were a request to go on inside a service's turn and
// hold it, only one listing would reach the workers at a time.
TEST_F(ListingConcurrency, ListingsRunSideBySideAndFilesDoNotWaitForThem) {
    constexpr int folders = 4;
    for (int f = 0; f < folders; ++f) folder.write("S/f" + std::to_string(f) + "/a.txt", "a");
    folder.write("S/empty.bin", "");
    threads.await(shares.update({Share{makeShareID(), "S", (folder.path() / "S").string()}}, true));

    std::vector<std::future<unsigned>> answers;
    for (int f = 0; f < folders; ++f)
        answers.push_back(std::async(std::launch::async, [this, f] {
            return fetch(port, "GET", "/S/f" + std::to_string(f) + "/?format=json").status;
        }));
    EXPECT_TRUE(gate->awaitHeld(folders)) << gate->held() << " of " << folders << " listings under way at once";

    EXPECT_EQ(fetch(port, "GET", "/S/empty.bin").status, 200u);
    EXPECT_EQ(gate->held(), folders) << "the file was served only once listings had let go";

    gate->open();
    for (auto& answer : answers) EXPECT_EQ(answer.get(), 200u);
    EXPECT_FALSE(gate->timedOut());
}

}  // namespace
}  // namespace velmora::servertest
