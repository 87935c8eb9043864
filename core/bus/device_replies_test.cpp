#include "core/bus/device_replies.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(const CPack& pack) { return Bytes(pack.Bytes().begin(), pack.Bytes().end()); }

TEST(PackMemoryReply, LayoutOfTheRequestWithAStatus)
{
    const Bytes data{0x11, 0x22, 0x33, 0x44};
    CPack pack;
    ASSERT_TRUE(BuildMemoryReply(pack, 255, 15, 5, 7, 0x041, 4, 0, data));
    const auto g1 = PackOctets(0x11, 0x22, 0x33);
    const auto g2 = PackOctets(0x44, 0x00, 0x00);
    Bytes expected{0x01, 0x17, 0x3F, 0x3F, 0x00, 13, 0x01, 0x01, 4, 0};
    expected.insert(expected.end(), g1.begin(), g1.end());
    expected.insert(expected.end(), g2.begin(), g2.end());
    EXPECT_EQ(BytesOf(pack), expected);

    int address = -1;
    int count = -1;
    std::array<std::uint8_t, 6> buffer{};
    buffer.fill(0xEE);
    EXPECT_EQ(pack.GetMemoryData(address, count, buffer), 0);
    EXPECT_EQ(address, 0x041);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 6>{0x11, 0x22, 0x33, 0x44, 0x00, 0x00}));

    // An error status carries no data; the count is the request's.
    ASSERT_TRUE(BuildMemoryReply(pack, 255, 15, 5, 7, 2040, 9, 1));
    EXPECT_EQ(pack.Length(), 10);
    EXPECT_EQ(pack.GetMemoryData(address, count, buffer), 1);
    EXPECT_EQ(BytesOf(pack)[8], 9);
}

TEST(PackMemoryReply, RefusesWhatItCannotCarry)
{
    struct Row {
        const char* name;
        int count;
        std::size_t data;
        bool built;
        int length;
    };
    const Row rows[] = {
        {"39 bytes fill 62 bytes", 39, 39, true, 62},
        {"40 bytes would be 66 bytes", 40, 40, false, 0},
        {"negative count", -1, 0, false, 0},
        {"count above 63", 64, 0, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes data(row.data, 0x5A);
        CPack pack;
        pack.BuildShort(1, 1, 1, 1, PackCommand::SlotReportRequest, 0); // something to overwrite
        EXPECT_EQ(BuildMemoryReply(pack, 255, 15, 5, 7, 0, row.count, 0, data), row.built);
        EXPECT_EQ(pack.Length(), row.length);
        if (!row.built) {
            EXPECT_EQ(pack, CPack{});
        }
    }
}

} // namespace
