#include "base/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(FileNames, BaseNamesAndExtensions) {
    EXPECT_EQ(baseName("film.mkv"), "film");
    EXPECT_EQ(baseName("a.b.c"), "a.b");
    EXPECT_EQ(baseName("noext"), "noext");
    EXPECT_EQ(baseName("trailing."), "trailing.");
    EXPECT_EQ(lowercasedExtension("FILM.MKV"), "mkv");
    EXPECT_EQ(lowercasedExtension("README"), "");
}

TEST(FileNames, VisiblePathComponentRefusesEmptyDotHiddenSlashAndNul) {
    for (const std::string& name : std::vector<std::string>{"", ".", "..", ".hidden", "a/b", std::string("a\0b", 3)})
        EXPECT_FALSE(isVisiblePathComponent(name)) << name;
    for (const std::string name : {"Movies", "a.b", "a..", "Kids Films", "\u00e9"})
        EXPECT_TRUE(isVisiblePathComponent(name)) << name;
}

}  // namespace
}  // namespace velmora
