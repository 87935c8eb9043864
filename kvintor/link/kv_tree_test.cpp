#include "kvintor/link/bus_subnet.h"
#include "kvintor/link/kvintor_services.h"

#include "platform/codepage.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

struct Tree : ::testing::Test {
    Tree()
    {
        root = platform::testing::UniqueTempDir("kv_tree_");
        services.Start(root);
    }
    ~Tree() override { std::filesystem::remove_all(root); }

    CBusSubnet& subnet() { return services.Subnet(); }

    // A command-24 report from (12, 3) to us, through both receive steps.
    void Report(std::array<std::uint8_t, 4> s, int dstModule = 12, int dstSlot = 8)
    {
        ReceivedFrame item;
        item.frame.InitHeader(3, 8, 255);
        CPack p;
        p.BuildRaw(dstModule, dstSlot, 12, 3, PackCommand::SlotReport, s);
        item.frame.AddPack(p);
        subnet().ProcessReceivedFrame(item);
    }
    std::vector<int> Notices()
    {
        std::vector<int> out;
        ReceivedFrame item;
        while (services.Received().TryPop(item)) {
            EXPECT_TRUE(item.synthetic);
            CPack p;
            for (auto packs = item.frame.Packs(); packs.Next(p);)
                out.push_back(static_cast<int>(p.m_NoticeValue));
        }
        return out;
    }

    std::filesystem::path root;
    KvintorServices services{KvintorServices::Options{}};
};

TEST_F(Tree, RebuildGivesTheOwnModuleWithTheAttachSlot)
{
    subnet().m_OwnModule = 12;
    subnet().Rebuild();
    ASSERT_EQ(subnet().m_Modules.size(), 1u);
    EXPECT_EQ(subnet().m_Modules[0]->m_Number, 12);
    ASSERT_EQ(subnet().m_Modules[0]->m_Slots.size(), 1u);
    EXPECT_EQ(subnet().m_Modules[0]->m_Slots[0]->m_Number, 8);
    EXPECT_EQ(subnet().m_Modules[0]->m_Slots[0]->m_Type, SlotType::kAttach);
    EXPECT_EQ(subnet().m_OwnModule, 12);
    EXPECT_EQ(subnet().m_OwnSlot, 8);
    EXPECT_FALSE(subnet().m_Routing);
    EXPECT_EQ(subnet().m_Name, "Диспетчерская");
}

TEST_F(Tree, SlotsAppearOnlyForDeviceStations)
{
    subnet().m_OwnModule = 12;
    subnet().Rebuild();
    KvSlot* three = subnet().FindOrCreateSlot(12, 3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->m_Frame.Bytes()[0], 0x83);
    EXPECT_EQ(three->m_Type, SlotType::kDevice);
    EXPECT_EQ(subnet().FindOrCreateSlot(12, 8)->m_Type, SlotType::kAttach); // the one there
    EXPECT_EQ(subnet().FindOrCreateSlot(12, 9), nullptr);
    EXPECT_EQ(subnet().FindOrCreateSlot(12, 15), nullptr);
    EXPECT_NE(subnet().FindOrCreateSlot(12, 14), nullptr);
    EXPECT_EQ(subnet().FindOrCreateSlot(12, 3), three);
    subnet().FindOrCreateSlot(7, 1);
    subnet().SortTree();
    EXPECT_EQ(subnet().m_Modules[0]->m_Number, 7);
    subnet().CreateParameterHolders();
    ASSERT_NE(three->Holder(), nullptr);
    EXPECT_EQ(three->Holder()->m_Key, "********");
}

TEST_F(Tree, LinkRowsUpToSixteen)
{
    subnet().Rebuild();
    KvSlot* slot = subnet().FindOrCreateSlot(0, 2);
    EXPECT_EQ(slot->GetOrCreateEntry(17), nullptr);
    EXPECT_EQ(slot->GetOrCreateEntry(-1), nullptr);
    KvSlotEntry* row = slot->GetOrCreateEntry(16);
    ASSERT_NE(row, nullptr);
    for (int v : row->m_Values)
        EXPECT_EQ(v, 255);
    EXPECT_EQ(slot->GetOrCreateEntry(16), row);
    subnet().CreateParameterHolders();
    EXPECT_NE(row->Holder(), nullptr);
}

TEST(LinkValues, MacAndIpv4Forms)
{
    MacAddress mac;
    EXPECT_FALSE(mac.Parse("00112233445"));    // 11 digits
    EXPECT_FALSE(mac.Parse("0011223344G5"));   // beyond F
    EXPECT_FALSE(mac.Parse("00:11:22:33:44")); // separators
    ASSERT_TRUE(mac.Parse("a0b1c2d3e4f5"));
    EXPECT_EQ(mac.Format(), "A0B1C2D3E4F5");
    EXPECT_FALSE(mac.Parse("bad"));
    EXPECT_EQ(mac.Format(), "A0B1C2D3E4F5"); // unchanged

    struct Row {
        std::array<std::uint8_t, 4> ip;
        bool set;
    };
    for (const Row& r : {Row{{10, 0, 0, 0}, false}, Row{{10, 0, 0, 1}, true}, Row{{255, 1, 1, 1}, false},
                         Row{{0, 1, 1, 1}, false}, Row{{192, 168, 1, 255}, false}}) {
        Ipv4Address a{r.ip};
        EXPECT_EQ(a.IsSet(), r.set) << int(r.ip[0]) << "." << int(r.ip[3]);
    }
}

TEST(ParameterWordsStore, ValidBitsAndLiftUnitList)
{
    ParameterWords w;
    std::uint16_t v = 1;
    EXPECT_FALSE(w.Get(3, v));
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(w.Set(64, 1));
    ASSERT_TRUE(w.Set(33, 0x0002));
    bool listed = false;
    EXPECT_TRUE(IsLiftUnitListed(w, 17, listed));
    EXPECT_TRUE(listed);
    EXPECT_TRUE(IsLiftUnitListed(w, 16, listed));
    EXPECT_FALSE(listed);
    EXPECT_FALSE(IsLiftUnitListed(w, 1, listed)); // word 32 not received
    EXPECT_FALSE(IsLiftUnitListed(w, 256, listed));
    std::uint8_t b = 0;
    w.Set(1, 0xAB12);
    EXPECT_TRUE(w.GetHigh(1, b));
    EXPECT_EQ(b, 0xAB);
    EXPECT_TRUE(w.GetLow(1, b));
    EXPECT_EQ(b, 0x12);
    w.Clear();
    EXPECT_FALSE(w.Get(33, v));
}

TEST_F(Tree, StatusChangesRaiseTheirNotices)
{
    subnet().m_OwnModule = 12;
    subnet().Rebuild();
    KvSlot* slot = subnet().FindOrCreateSlot(12, 3);
    struct Step {
        const char* name;
        int kind;
        std::array<std::uint8_t, 4> status;
        std::vector<int> notices;
    };
    const Step steps[] = {
        {"busy on", 39, {0x10, 0, 0, 0}, {1}},
        {"busy off", 39, {0x00, 0, 0, 0}, {2}},
        {"S2 bit 3 on", 39, {0x00, 0, 0x08, 0}, {17}},
        {"S2 bit 3 off, bit 0 on (reads words 1, 2)", 39, {0x00, 0, 0x01, 0}, {18}},
        {"S2 bit 0 off", 39, {0x00, 0, 0x00, 0}, {8}},
        {"S0 bit 3 on, not a bus controller", 39, {0x08, 0, 0x00, 0}, {}},
        {"S0 bit 3 off, bus controller", 1, {0x00, 0, 0x00, 0}, {15}},
        {"S2 bit 2 on, bus controller", 1, {0x00, 0, 0x04, 0}, {14}},
        {"same again", 1, {0x00, 0, 0x04, 0}, {}},
        {"restart report", 1, {0x01, 0, 0x04, 0}, {9}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        slot->m_NodeKind = step.kind;
        Report(step.status);
        EXPECT_EQ(Notices(), step.notices);
    }
    EXPECT_FALSE(slot->IsBusy());
}

TEST_F(Tree, UnknownSlotReportChangesNothingAndRepeatsAreSkipped)
{
    subnet().m_OwnModule = 12;
    subnet().Rebuild();
    Report({0x10, 0, 0, 0});
    EXPECT_TRUE(Notices().empty());

    ReceivedFrame repeat;
    repeat.frame.InitHeader(3, 8, 255);
    repeat.repeat = true;
    EXPECT_FALSE(subnet().ProcessReceivedFrame(repeat));
    ReceivedFrame other;
    other.frame.InitHeader(3, 5, 255); // not for us
    other.repeat = true;
    EXPECT_TRUE(subnet().ProcessReceivedFrame(other));
}

TEST_F(Tree, NoticeIsQueuedAndLoggedAsTheStationsOwn)
{
    subnet().m_OwnModule = 12;
    services.RaiseNotice(12, 3, 9);
    ReceivedFrame item;
    ASSERT_TRUE(services.Received().TryPop(item));
    EXPECT_TRUE(item.synthetic);
    EXPECT_EQ(item.frame.GetSourceNibble(), 3);
    EXPECT_EQ(item.frame.GetDestinationNibble(), 8);
    EXPECT_FALSE(item.frame.HasIdent());
    CPack p;
    auto reader = item.frame.Packs();
    ASSERT_TRUE(reader.Next(p));
    EXPECT_EQ(p.m_Command, 31);
    EXPECT_EQ(p.m_NoticeKind, 1);
    EXPECT_EQ(p.m_NoticeValue, 9);
    EXPECT_EQ(p.Length(), 8);
    // Synthetic: the link layer leaves it alone (no resend provoked at station 3).
    services.Subnet().LinkLayerStep(item);
    EXPECT_FALSE(item.repeat);

    std::ifstream in(services.Errors().Path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find(platform::Utf8ToCp1251("УМ 12 слот 3 - оповещение 9\n").text), std::string::npos);
    EXPECT_NE(s.str().find("  38 09 03 03 03 08 00 1F 01 09\n"), std::string::npos) << s.str();
}

} // namespace
