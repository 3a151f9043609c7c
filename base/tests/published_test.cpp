/*
 * Checks that Published hands out the value published last, per instance and across threads.
 * Values are shared pointers to const, so a reader keeps what it read while publish puts another
 * in its place.
 */
#include "base/published.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace velmora {
namespace {

std::shared_ptr<const int> value(int number) { return std::make_shared<const int>(number); }

TEST(Published, EachReadGivesTheLastValueOfItsOwnInstance) {
    Published<int> a(value(1));
    Published<int> b(value(2));
    // One thread reads both: what it holds of one never answers for the other.
    EXPECT_EQ(*a.read(), 1);
    EXPECT_EQ(*b.read(), 2);
    EXPECT_EQ(*a.read(), 1);
    const auto before = a.read();
    a.publish(value(3));
    EXPECT_EQ(*a.read(), 3);
    EXPECT_EQ(*b.read(), 2);
    EXPECT_EQ(*before, 1) << "a value read earlier stays whole";
    for (int i = 0; i < 3; ++i) {
        // Instances made and dropped, perhaps at one address, each give their own.
        Published<int> passing(value(10 + i));
        EXPECT_EQ(*passing.read(), 10 + i);
    }
}

TEST(Published, ReadersOnOtherThreadsSeeThePublicationsInOrder) {
    constexpr int last = 20000;
    Published<int> counter(value(0));
    std::atomic<bool> done{false};
    // Counts two kinds of error: a value lower than the one the same reader saw before, and a
    // wrong final value. Seeing a value twice or skipping some is allowed.
    std::atomic<int> outOfOrder{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            int seen = 0;
            while (!done.load()) {
                const int now = *counter.read();
                if (now < seen) ++outOfOrder;
                seen = now;
            }
            // done is set after the last publish, so a reader that has left the loop must now get
            // 20000.
            if (*counter.read() != last) ++outOfOrder;
        });
    }
    for (int i = 1; i <= last; ++i) counter.publish(value(i));
    done = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(outOfOrder.load(), 0);
}

}  // namespace
}  // namespace velmora
