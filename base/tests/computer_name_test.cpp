#include "base/computer_name.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora {
namespace {

TEST(ComputerName, PrettyHostNameIsUnquoted) {
    EXPECT_EQ(prettyHostName("ICON_NAME=computer\nPRETTY_HOSTNAME=\"Anna's Studio\"\n"), "Anna's Studio");
    EXPECT_EQ(prettyHostName("PRETTY_HOSTNAME=Plain\n"), "Plain");
    EXPECT_EQ(prettyHostName("PRETTY_HOSTNAME=\n"), std::nullopt);
    EXPECT_EQ(prettyHostName(""), std::nullopt);
}

}  // namespace
}  // namespace velmora
