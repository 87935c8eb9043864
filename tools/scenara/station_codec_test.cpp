#include "tools/scenara/station_codec.h"

#include "core/bus/pack_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace scenara {
namespace {

using Bytes = std::vector<std::uint8_t>;

CPack Parsed(const Bytes& bytes)
{
    CPack pack;
    EXPECT_TRUE(pack.Parse(bytes));
    return pack;
}

TEST(StationCodec, KeyPacking)
{
    struct Row {
        const char* name;
        std::string keys;
        Bytes sextets;
    };
    const Row rows[] = {
        {"none", "", {}},
        {"one key", "1", {0x31, 0x00, 0x00, 0x00}},
        {"two keys and Enter", "12\r", {0x31, 0x08, 0x13, 0x03}},
        {"six keys", "123456", {0x31, 0x08, 0x33, 0x0C, 0x34, 0x14, 0x23, 0x0D}},
        {"the leave key", "\xEF", {0x2F, 0x03, 0x00, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PackKeys(row.keys), row.sextets);
    }
}

// The display "at CUDE CUDE    00 1110   123456" as a station sends it.
const Bytes kDisplayPack = {0x01, 0x17, 0x3F, 0x3F, 0x00, 0x1A, 0x00, 0x3E, 0x21, 0x11, 0x07, 0x08, 0x03, 0x15,
                            0x05, 0x11, 0x05, 0x01, 0x32, 0x10, 0x15, 0x11, 0x14, 0x11, 0x20, 0x00, 0x02, 0x08,
                            0x20, 0x00, 0x03, 0x0C, 0x20, 0x04, 0x13, 0x0C, 0x31, 0x00, 0x03, 0x08, 0x20, 0x00,
                            0x12, 0x0C, 0x32, 0x0C, 0x03, 0x0D, 0x35, 0x18, 0x03, 0x00, 0x00, 0x00};

TEST(StationCodec, DisplayUnpacking)
{
    ASSERT_EQ(kDisplayPack.size(), 54u);
    const CPack pack = Parsed(kDisplayPack);
    EXPECT_TRUE(pack.IsConfirmed());
    EXPECT_EQ(UnpackDisplay(pack), std::optional<std::string>("at CUDE CUDE    00 1110   123456"));
}

TEST(StationCodec, DisplayOfAnotherLengthOrSubCommandIsNoDisplay)
{
    Bytes shorter(kDisplayPack.begin(), kDisplayPack.end() - 1);
    Bytes longer = kDisplayPack;
    longer.push_back(0);
    Bytes identify = kDisplayPack;
    identify[7] = 0x30; // sub-command 0
    for (const Bytes* bytes : {&shorter, &longer, &identify})
        EXPECT_FALSE(UnpackDisplay(Parsed(*bytes)).has_value());
}

TEST(StationCodec, ZeroBytesKeepTheirPositionsAsBlanks)
{
    Bytes zeros = kDisplayPack;
    for (std::size_t i = 8; i < 12; ++i)
        zeros[i] = 0; // the first three characters
    const auto display = UnpackDisplay(Parsed(zeros));
    ASSERT_TRUE(display.has_value());
    EXPECT_EQ(*display, "   CUDE CUDE    00 1110   123456");
    EXPECT_EQ(display->size(), 32u);
}

TEST(StationCodec, Identity)
{
    // Type 11, flags MECS, subtype 5.
    const CPack pack = Parsed({0x01, 0x17, 0x3F, 0x3F, 0x00, 0x1A, 0x00, 0x30, 0x0B, 0x04, 0x00, 0x05, 0x00, 0x00});
    const StationIdentity id = DecodeIdentity(pack);
    EXPECT_EQ(id.type, 11);
    EXPECT_EQ(id.subtype, 5);
    EXPECT_EQ(id.flags & kFlagMecs, kFlagMecs);
    EXPECT_FALSE(AskIdentityAgain(id));
    EXPECT_TRUE(AskIdentityAgain({8, 0, 1}));
    EXPECT_FALSE(AskIdentityAgain({8, 2, 1}));
}

TEST(StationCodec, KeysInTheLogShowEnterAsBackslashR)
{
    EXPECT_EQ(KeysForLog("\r>"), "\\r>");
    EXPECT_EQ(KeysForLog("\xDD"), "Э");
}

} // namespace
} // namespace scenara
