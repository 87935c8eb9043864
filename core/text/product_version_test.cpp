#include "core/text/product_version.h"

#include <gtest/gtest.h>

namespace {

struct VersionCase {
    const char* name;
    ProductVersion library;
    ProductVersion own;
    bool loads;
};

const VersionCase kVersions[] = {
    {"same minor, older build and revision", {2, 3, 0, 0}, {2, 3, 9, 9}, true},
    {"older minor", {2, 2, 9, 9}, {2, 3, 9, 9}, false},
    {"newer major", {3, 0, 0, 0}, {2, 3, 9, 9}, true},
    {"equal", {1, 0, 0, 0}, {1, 0, 0, 0}, true},
    {"newer minor", {2, 4, 0, 0}, {2, 3, 0, 0}, true},
    {"older major, larger minor", {1, 99, 0, 0}, {2, 0, 0, 0}, false},
    {"minor 10 above minor 9 (numbers, not digits)", {2, 10, 0, 0}, {2, 9, 0, 0}, true},
    {"largest numbers", {65535, 65535, 0, 0}, {65535, 65534, 0, 0}, true},
    {"zero library against any program", {0, 0, 0, 0}, {0, 1, 0, 0}, false},
};

TEST(ProductVersion, ResourceLibraryComparison)
{
    for (const VersionCase& c : kVersions) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsResourceVersionAcceptable(c.library, c.own), c.loads);
    }
}

TEST(ProductVersion, Texts)
{
    EXPECT_EQ(ResourceVersionKey({2, 3, 9, 9}), "0000200003");
    EXPECT_EQ(ResourceVersionKey({65535, 12, 0, 0}), "6553500012");
    EXPECT_EQ(FormatProductVersion({1, 2, 30, 40000}), "1.2.30.40000");
    EXPECT_EQ(FormatProductVersion({}), "0.0.0.0");
}

} // namespace
