/*
 * Compares stableID with known 64-bit FNV-1a hashes, written in lowercase hexadecimal.
 */
#include "base/stable_id.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(StableID, KnownFNV1aVectors) {
    // The last id has 14 digits instead of 16, as two leading zeros are dropped.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "cbf29ce484222325"},       {"a", "af63dc4c8601ec8c"},
        {"foobar", "85944171f73967e8"}, {"\u00E9", "ac21707b7181e01"},  // UTF-8 bytes; no leading zero kept
        {"baa", "39231913392937"},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(stableID(text), id) << text;
}

}  // namespace
}  // namespace velmora
