#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <future>

#include "server/tests/server_fixture.h"

namespace velmora::servertest {
namespace {

using namespace std::chrono_literals;

class ListingConcurrency : public ServerFixture {};

// Listings of different folders run side by side, and a file request does
// not wait for all of them; run one after another (as when a request went on
// inside a service's turn and held it), four listings take four times one.
TEST_F(ListingConcurrency, SlowListingsRunSideBySideAndFilesDoNotWait) {
    constexpr int folders = 4;
    constexpr int filesPerFolder = 6000;
    for (int f = 0; f < folders; ++f) {
        const auto dir = folder.path() / "S" / ("f" + std::to_string(f));
        std::filesystem::create_directories(dir);
        for (int i = 0; i < filesPerFolder; ++i)
            ::close(::open((dir / (std::to_string(i) + ".txt")).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    folder.write("S/empty.bin", "");
    threads.await(shares.update({Share{makeShareID(), "S", (folder.path() / "S").string()}}, true));

    auto timed = [&](const std::string& target) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(fetch(port, "GET", target).status, 200u) << target;
        return std::chrono::steady_clock::now() - start;
    };
    // Warm, and alike: a folder's first listing reads it, the next ones come from the folder memo.
    for (int f = 0; f < folders; ++f) timed("/S/f" + std::to_string(f) + "/?format=json");
    const auto one = timed("/S/f0/?format=json");

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::future<std::chrono::steady_clock::duration>> listings;
    for (int f = 0; f < folders; ++f)
        listings.push_back(std::async(std::launch::async, timed, "/S/f" + std::to_string(f) + "/?format=json"));
    std::this_thread::sleep_for(one / 4);
    const auto file = timed("/S/empty.bin");
    for (auto& listing : listings) listing.get();
    const auto all = std::chrono::steady_clock::now() - start;

    EXPECT_LT(all, one * 7 / 2) << "one listing " << one / 1ms << " ms, four at once " << all / 1ms << " ms";
    // At worst the file waits for a thread that one listing holds, never for all of them.
    EXPECT_LT(file, one * 7 / 2) << "the file took " << file / 1ms << " ms beside listings of " << one / 1ms << " ms";
}

}  // namespace
}  // namespace velmora::servertest
