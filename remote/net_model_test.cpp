#include "remote/net_model.h"

#include <gtest/gtest.h>

namespace {

class TestDisp : public CNetDisp {
public:
    void SendPack(CPult*, CPackFrame* frame) override { frame->Reset(); }
};

TEST(NetModel, SetHomeOnAnEmptySubnetMakesTheAttachSlotTheOwnAddress)
{
    TestDisp disp;
    auto* subnet = static_cast<CNetPult*>(disp.CreateSubnet(7));
    ASSERT_NE(subnet, nullptr);
    subnet->SetHome(3, 2);
    EXPECT_EQ(subnet->m_OwnModule, 3);
    EXPECT_EQ(subnet->m_OwnSlot, 2);
    EXPECT_EQ(subnet->m_Name, "Диспетчерская");
    ASSERT_NE(subnet->FindModule(3), nullptr);
    EXPECT_EQ(subnet->FindModule(3)->FindSlot(2)->m_Type, SlotType::kAttach);
    EXPECT_NE(dynamic_cast<CNetSlot*>(subnet->FindModule(3)->FindSlot(2)), nullptr);
    EXPECT_EQ(subnet->FindModule(3)->FindSlot(2)->m_Frame.Bytes()[0], (2 << 4) | 2);
}

TEST(NetModel, SetHomeOnALoadedSubnetOnlyLinks)
{
    TestDisp disp;
    auto* subnet = static_cast<CNetPult*>(disp.CreateSubnet(7));
    CUM* node = subnet->CreateModule(1);
    node->CreateSlot(4, SlotType::kAttach);
    CSlot* link = node->CreateSlot(5, 2);
    link->m_PartnerModule = 9;
    link->m_PartnerSlot = 1;
    subnet->m_Name = "Район";
    subnet->SetHome(255, 15);
    EXPECT_EQ(subnet->FindModule(255), nullptr);
    EXPECT_EQ(subnet->m_Name, "Район");
    EXPECT_EQ(subnet->m_OwnModule, 1);
    EXPECT_EQ(subnet->m_OwnSlot, 4);
    ASSERT_NE(subnet->FindModule(9), nullptr);
    EXPECT_EQ(subnet->FindModule(9)->FindSlot(1)->m_Type, 3);
    EXPECT_EQ(link->m_Partner, subnet->FindModule(9)->FindSlot(1));
}

// The desktop tree keeps its own shape: without the handheld root the core creates its own
// levels and no name is given.
TEST(NetModel, TheDesktopTreeIsUntouched)
{
    class DesktopDisp : public CDisp {
    public:
        void SendPack(CPult*, CPackFrame*) override { }
    } desktop;
    CPult* subnet = desktop.CreateSubnet(7);
    EXPECT_EQ(dynamic_cast<CNetPult*>(subnet), nullptr);
    EXPECT_EQ(NetRoot(subnet), nullptr);
}

TEST(NetModel, PacksWithoutARouteAreDroppedAndOwnNodeSendsDirectly)
{
    TestDisp disp;
    auto* subnet = static_cast<CNetPult*>(disp.CreateSubnet(1));
    subnet->SetHome(0, 8);
    CSlot* lonely = subnet->CreateModule(4)->CreateSlot(7, SlotType::kDevice);
    EXPECT_EQ(subnet->FindGatewaySlot(4), nullptr);
    EXPECT_FALSE(lonely->SendShort(8, PackCommand::DeviceRequest, 0));
    subnet->m_Routing = false;
    EXPECT_TRUE(lonely->SendShort(8, PackCommand::DeviceRequest, 0));
}

TEST(NetModel, ReleaseAndMarksReachEveryLevel)
{
    TestDisp disp;
    disp.XMLLoadMemory("<Disp><Pult Number=\"1\"><Um Number=\"2\"><Slot Number=\"3\"><TabDev><Dev Addr=\"4\"/></TabDev>"
                       "</Slot></Um></Pult></Disp>");
    auto* dev = static_cast<CNetDev*>(disp.FindSubnet(1)->FindModule(2)->FindSlot(3)->FindDevice(4));
    ASSERT_NE(dev, nullptr);
    EXPECT_NE(dev->m_Element, nullptr);
    dev->m_Mark = true;
    disp.ClearMarks();
    EXPECT_FALSE(dev->m_Mark);
    disp.ReleaseXML();
    EXPECT_EQ(dev->m_Element, nullptr);
    EXPECT_EQ(disp.Document(), nullptr);
}

} // namespace
