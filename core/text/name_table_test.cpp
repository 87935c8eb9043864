#include "core/text/name_table.h"

#include <gtest/gtest.h>

namespace {

enum class Colour { Red = 1, Green = 2, Blue = 7 };

constexpr NamedValue<Colour> kColours[] = {
    {Colour::Red, "red"},
    {Colour::Green, "green"},
};

TEST(NameTable, NamesBothWaysAndRefusesWhatItDoesNotList)
{
    EXPECT_STREQ(NameOf(kColours, Colour::Green, "?"), "green");
    EXPECT_STREQ(NameOf(kColours, Colour::Blue, "?"), "?");
    EXPECT_EQ(NameOf(kColours, Colour::Blue, nullptr), nullptr);

    Colour c = Colour::Blue;
    EXPECT_TRUE(ValueOf(kColours, "red", c));
    EXPECT_EQ(c, Colour::Red);
    for (const char* name : {"Red", "re", "red ", "", "blue"}) {
        SCOPED_TRACE(name);
        c = Colour::Blue;
        EXPECT_FALSE(ValueOf(kColours, name, c));
        EXPECT_EQ(c, Colour::Blue);
    }
}

} // namespace
