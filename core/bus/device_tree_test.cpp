#include "core/bus/device_tree.h"

#include "core/bus/crc8.h"
#include "core/bus/error_xml.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(std::span<const std::uint8_t> span) { return Bytes(span.begin(), span.end()); }

struct SentFrame {
    int subnet;
    Bytes bytes;
    int kind;
    bool noIdent;
};

// A root that records what it is handed instead of sending it.
class RecordingDisp : public CDisp {
public:
    void SendPack(CPult* subnet, CPackFrame* frame) override { Record(subnet, frame, false); }
    void SendPackNoIdent(CPult* subnet, CPackFrame* frame) override { Record(subnet, frame, true); }
    void LogRefusal(PackRefusal kind, const CPack& pack) override { logged.push_back({kind, pack.m_Command}); }

    struct Logged {
        PackRefusal kind;
        int command;
    };
    std::vector<Logged> logged;

    std::vector<SentFrame> sent;
    int failures = 0;            // this many sends throw before any succeeds
    int rewriteDestination = -1; // a link that rewrites the header's low nibble in place

private:
    void Record(CPult* subnet, CPackFrame* frame, bool noIdent)
    {
        if (failures > 0) {
            --failures;
            throw ErrorXML("m_pICommSend->SendPack", static_cast<int>(0x80070005));
        }
        if (rewriteDestination >= 0)
            frame->SetDestinationNibble(rewriteDestination);
        sent.push_back({subnet->m_Number, BytesOf(frame->Bytes()), frame->Kind(), noIdent});
    }
};

// Counts the objects of one kind alive at any time.
struct Census {
    int devices = 0;
    int params = 0;
    int handles = 0;
};

class CountingDev : public CDev {
public:
    CountingDev(int number, Census& census) : CDev(number, nullptr), m_Census(census) { ++m_Census.devices; }
    ~CountingDev() override { --m_Census.devices; }

private:
    Census& m_Census;
};

class CountingParam : public CParam {
public:
    explicit CountingParam(Census& census) : m_Census(census) { ++m_Census.params; }
    ~CountingParam() override { --m_Census.params; }

private:
    Census& m_Census;
};

class CountingHandle : public CTreeHandle {
public:
    explicit CountingHandle(Census& census) : m_Census(census) { ++m_Census.handles; }
    ~CountingHandle() override { --m_Census.handles; }

private:
    Census& m_Census;
};

CPult* AddSubnet(CDisp& root, int number, bool routing)
{
    auto subnet = std::make_unique<CPult>(number);
    subnet->m_Routing = routing;
    return root.AddSubnet(std::move(subnet));
}

CSlot* AddSlot(CPult& subnet, int module, int slot, int type)
{
    CUM* um = subnet.FindModule(module);
    if (um == nullptr)
        um = subnet.AddModule(std::make_unique<CUM>(module));
    return um->AddSlot(std::make_unique<CSlot>(slot, um, type));
}

// --- Desktop tree -----------------------------------------------------------------------

TEST(DeviceTreeDesktop, CommandToOneDevice)
{
    // The start-up order of a desktop program, step by step.
    RecordingDisp root;
    CPult* subnet = AddSubnet(root, 3, false);
    ASSERT_NE(subnet, nullptr);
    EXPECT_EQ(subnet->m_Root, &root);
    CUM* module = subnet->AddModule(std::make_unique<CUM>(5));
    CSlot* slot = module->AddSlot(std::make_unique<CSlot>(7, module, SlotType::kDevice));
    CDev* device = slot->AddDevice(std::make_unique<CDev>(3, slot, 0));
    ASSERT_NE(device, nullptr);
    subnet->BuildLinks();
    subnet->m_OwnModule = 255;
    subnet->m_OwnSlot = 15;

    ASSERT_TRUE(device->SendCommand(16, PackCommand::DeviceRequest, 0));
    EXPECT_TRUE(root.sent.empty()); // nothing goes out before a flush
    ASSERT_TRUE(device->Flush());
    ASSERT_EQ(root.sent.size(), 1u);
    EXPECT_EQ(root.sent[0].subnet, 3);
    EXPECT_EQ(root.sent[0].kind, 16);
    EXPECT_FALSE(root.sent[0].noIdent);
    EXPECT_EQ(root.sent[0].bytes, (Bytes{0x00, 0x09, 0x3F, 0x3F, 0x01, 0x17, 0x00, 0x3A, 0x00, 0x30}));

    // Emptied: header only, kind byte back to none.
    EXPECT_TRUE(slot->m_Frame.IsEmpty());
    EXPECT_EQ(BytesOf(slot->m_Frame.Bytes()), Bytes{0x00});
    EXPECT_EQ(slot->m_Frame.Kind(), 255);

    // The helper builds the same tree.
    RecordingDisp other;
    CDev* same = AddDesktopDevice(other, 3, 5, 7, std::make_unique<CDev>(3, nullptr), 255, 15);
    ASSERT_NE(same, nullptr);
    EXPECT_FALSE(other.m_Subnets[0]->m_Routing);
    EXPECT_EQ(same->m_Slot->m_Type, SlotType::kDevice);
    ASSERT_TRUE(same->SendCommand(16, PackCommand::DeviceRequest, 0));
    ASSERT_TRUE(same->Flush());
    ASSERT_EQ(other.sent.size(), 1u);
    EXPECT_EQ(other.sent[0].bytes, root.sent[0].bytes);
}

TEST(DeviceTreeDesktop, HelperAddsFurtherDevicesToTheSameTree)
{
    RecordingDisp root;
    ASSERT_NE(AddDesktopDevice(root, 65537, 0, 7, std::make_unique<CDev>(1, nullptr), 0, 8), nullptr);
    ASSERT_NE(AddDesktopDevice(root, 65537, 0, 7, std::make_unique<CDev>(2, nullptr), 0, 8), nullptr);
    EXPECT_EQ(AddDesktopDevice(root, 65537, 0, 7, std::make_unique<CDev>(2, nullptr), 0, 8), nullptr);
    ASSERT_NE(AddDesktopDevice(root, 4, 0, 7, std::make_unique<CDev>(1, nullptr), 255, 15), nullptr);
    ASSERT_EQ(root.m_Subnets.size(), 2u);
    CPult* manager = root.FindSubnet(65537);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->m_OwnModule, 0);
    EXPECT_EQ(manager->m_OwnSlot, 8);
    ASSERT_EQ(manager->m_Modules.size(), 1u);
    EXPECT_EQ(manager->m_Modules[0]->FindSlot(7)->m_Devices.size(), 2u);
}

TEST(DeviceTreeDesktop, FlushOfAnEmptyFrameSendsNothing)
{
    RecordingDisp root;
    CDev* device = AddDesktopDevice(root, 3, 5, 7, std::make_unique<CDev>(3, nullptr), 255, 15);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->Flush());
    EXPECT_FALSE(device->m_Slot->FlushNoIdent());
    EXPECT_TRUE(root.sent.empty());
}

TEST(DeviceTreeDesktop, FlushNoIdentGoesThroughItsOwnOperation)
{
    RecordingDisp root;
    CDev* device = AddDesktopDevice(root, 3, 5, 7, std::make_unique<CDev>(3, nullptr), 255, 15);
    ASSERT_TRUE(device->m_Slot->SendShort(32, PackCommand::Restart, 0));
    ASSERT_TRUE(device->m_Slot->FlushNoIdent());
    ASSERT_EQ(root.sent.size(), 1u);
    EXPECT_TRUE(root.sent[0].noIdent);
    EXPECT_EQ(root.sent[0].kind, 32);
    EXPECT_EQ(root.sent[0].bytes, (Bytes{0x00, 0x08, 0x3F, 0x3F, 0x01, 0x17, 0x00, 39, 0x00}));
}

// --- Full frames ------------------------------------------------------------------------

TEST(DeviceTreeSend, FullFrameIsFlushedAndThePackKeepsItsKind)
{
    RecordingDisp root;
    CDev* device = AddDesktopDevice(root, 3, 5, 7, std::make_unique<CDev>(3, nullptr), 255, 15);
    CSlot* slot = device->m_Slot;
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(slot->SendShort(16, PackCommand::ParameterWord, i));
    EXPECT_TRUE(root.sent.empty());
    EXPECT_EQ(slot->m_Frame.Length(), 57);

    ASSERT_TRUE(slot->SendShort(16, PackCommand::ParameterWord, 7));
    ASSERT_EQ(root.sent.size(), 1u);
    EXPECT_EQ(root.sent[0].bytes.size(), 57u);
    EXPECT_EQ(root.sent[0].kind, 16);
    EXPECT_EQ(slot->m_Frame.Length(), 9);
    EXPECT_EQ(slot->m_Frame.Kind(), 16);
    ASSERT_TRUE(slot->Flush());
    ASSERT_EQ(root.sent.size(), 2u);
    EXPECT_EQ(root.sent[1].kind, 16);
    EXPECT_EQ(root.sent[1].bytes.back(), 7);
}

TEST(DeviceTreeSend, PackNoFrameCanCarryIsDroppedWithoutFlushing)
{
    RecordingDisp root;
    CDev* device = AddDesktopDevice(root, 3, 5, 7, std::make_unique<CDev>(3, nullptr), 255, 15);
    ASSERT_TRUE(device->m_Slot->SendShort(16, PackCommand::ParameterWord, 1));
    const CPackFrame before = device->m_Slot->m_Frame;

    struct Row {
        const char* name;
        std::size_t data;
        int tail;
    };
    const Row rows[] = {
        {"62-byte pack", 54, CPack::kNoTail},
        {"59-byte pack", 51, CPack::kNoTail},
        {"data that does not fit a pack", 55, CPack::kNoTail},
        {"54 bytes and a tail", 54, 65},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes data(row.data, 1);
        EXPECT_FALSE(device->SendCommand(16, PackCommand::DeviceRequest, 14, data, row.tail));
        EXPECT_TRUE(root.sent.empty());
        EXPECT_EQ(device->m_Slot->m_Frame, before);
    }
    // Every refusal is counted; the first of each kind is logged, with its command.
    EXPECT_EQ(root.RefusalCount(PackRefusal::Length), 2u);
    EXPECT_EQ(root.RefusalCount(PackRefusal::TooMuchData), 2u);
    ASSERT_EQ(root.logged.size(), 2u);
    EXPECT_EQ(root.logged[0].kind, PackRefusal::Length);
    EXPECT_EQ(root.logged[0].command, 58);
    EXPECT_EQ(root.logged[1].kind, PackRefusal::TooMuchData);
    EXPECT_EQ(root.logged[1].command, 58);

    const Bytes fits(50, 1); // 58 bytes
    EXPECT_TRUE(device->SendCommand(16, PackCommand::DeviceRequest, 14, fits));
    EXPECT_EQ(root.sent.size(), 1u); // the frame with the short pack had to go first
}

// A byte 0x40..0x7F in a pack reads as a mark at the receiver, which loses the whole frame,
// and a byte 0xFF ends the frame on the serial line: such a pack is refused and counted, and
// the packs sent around it still arrive.
TEST(DeviceTreeSend, DataBytesThatReadAsMarksOrSeparatorsAreRefused)
{
    struct Row {
        const char* name;
        int data;
        bool travels;
        PackRefusal refusal;
    };
    const Row rows[] = {
        {"0x3F below the marks", 0x3F, true, PackRefusal::MarkByte},
        {"0x40 first mark", 0x40, false, PackRefusal::MarkByte},
        {"0x7F last mark", 0x7F, false, PackRefusal::MarkByte},
        {"0x80 ident-like", 0x80, true, PackRefusal::MarkByte},
        {"0xC0", 0xC0, true, PackRefusal::MarkByte},
        {"0xFE", 0xFE, true, PackRefusal::Separator},
        {"0xFF the separator", 0xFF, false, PackRefusal::Separator},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingDisp root;
        CDev* device = AddDesktopDevice(root, 3, 5, 7, std::make_unique<CDev>(3, nullptr), 255, 15);
        ASSERT_TRUE(device->m_Slot->SendShort(16, PackCommand::ParameterWord, 1));
        EXPECT_EQ(device->m_Slot->SendShort(16, PackCommand::ParameterWord, row.data), row.travels);
        ASSERT_TRUE(device->m_Slot->SendShort(16, PackCommand::ParameterWord, 2));
        ASSERT_TRUE(device->m_Slot->Flush());
        ASSERT_EQ(root.sent.size(), 1u);

        CPackFrame received;
        received.Load(root.sent[0].bytes, 255);
        ASSERT_TRUE(received.IsValid());
        EXPECT_EQ(received.MarkCount(), 0);
        std::vector<int> lastBytes;
        CPack pack;
        for (auto packs = received.Packs(); packs.Next(pack);)
            lastBytes.push_back(pack.Bytes().back());
        if (row.travels)
            EXPECT_EQ(lastBytes, (std::vector<int>{1, row.data, 2}));
        else
            EXPECT_EQ(lastBytes, (std::vector<int>{1, 2}));
        EXPECT_EQ(root.RefusalCount(row.refusal), row.travels ? 0u : 1u);
        EXPECT_EQ(root.logged.size(), row.travels ? 0u : 1u);
    }
}

// Whole bytes arise in a short request's data byte and in packs handed on as received; the
// frame carries them as they are.
TEST(DeviceTreeSend, WholeBytesTravelUnchanged)
{
    RecordingDisp root;
    CDev* device = AddDesktopDevice(root, 3, 5, 7, std::make_unique<CDev>(3, nullptr), 255, 15);
    ASSERT_TRUE(device->m_Slot->SendShort(16, PackCommand::SlotReportRequest, 0xC7));
    CPack received;
    const Bytes raw{0x01, 0x17, 0x3F, 0x3F, 0x00, 29, 0x05, 0x85, 0x02, 1, 2, 3, 4, 0xFE};
    ASSERT_TRUE(received.Parse(raw));
    ASSERT_TRUE(device->m_Slot->AddPack(16, received));
    ASSERT_TRUE(device->Flush());
    ASSERT_EQ(root.sent.size(), 1u);
    const Bytes& sent = root.sent[0].bytes;
    ASSERT_EQ(sent.size(), 1u + 8u + 15u);
    EXPECT_EQ(sent[8], 0xC7);
    EXPECT_EQ(Bytes(sent.begin() + 10, sent.end()), raw);
    EXPECT_EQ(root.RefusalCount(PackRefusal::Length), 0u);
}

TEST(DeviceTreeSend, PackWithoutARouteIsRefusedAndCounted)
{
    RecordingDisp root;
    CPult* subnet = AddSubnet(root, 3, true);
    AddSlot(*subnet, 0, 4, SlotType::kAttach);
    CSlot* far = AddSlot(*subnet, 9, 2, SlotType::kDevice); // module 9: no link leads there
    subnet->BuildLinks();
    EXPECT_FALSE(far->SendShort(16, PackCommand::NodeInfoRequest, 0));
    EXPECT_FALSE(far->SendShort(16, PackCommand::NodeInfoRequest, 0));
    EXPECT_EQ(root.RefusalCount(PackRefusal::NoRoute), 2u);
    ASSERT_EQ(root.logged.size(), 1u);
    EXPECT_EQ(root.logged[0].kind, PackRefusal::NoRoute);
    EXPECT_EQ(root.logged[0].command, 40);
    EXPECT_TRUE(root.sent.empty());
}

// A sent pack is named by where it was going, a received one by where it came from.
TEST(DeviceTreeSend, RefusalLinesNameTheFarEndOfTheirWay)
{
    CPack pack;
    const std::uint8_t data[16] = {};
    ASSERT_TRUE(pack.BuildRaw(5, 9, 3, 2, static_cast<PackCommand>(77), data));
    ASSERT_EQ(pack.Length(), 22);
    EXPECT_EQ(PackRefusalLine(PackRefusal::Length, pack, PackWay::Sent),
              "Пакет не отправлен (Length): команда 77, 22 байта, получатель 5:9");
    EXPECT_EQ(PackRefusalLine(PackRefusal::MarkByte, pack, PackWay::Received),
              "Принятый пакет отвергнут (MarkByte): команда 77, 22 байта, отправитель 3:2");
    pack.m_Command = static_cast<std::uint8_t>(PackCommand::NodeInfo);
    EXPECT_EQ(PackRefusalLine(PackRefusal::Separator, pack, PackWay::Received),
              "Принятый пакет отвергнут (Separator): NodeInfo, 22 байта, отправитель 3:2");
}

TEST(DeviceTreeSend, SendFailurePassesThroughAndKeepsThePacks)
{
    RecordingDisp root;
    CDev* device = AddDesktopDevice(root, 3, 5, 7, std::make_unique<CDev>(3, nullptr), 255, 15);
    ASSERT_TRUE(device->SendCommand(16, PackCommand::DeviceRequest, 0));
    const CPackFrame before = device->m_Slot->m_Frame;
    root.failures = 1;
    try {
        device->Flush();
        FAIL() << "no ErrorXML";
    } catch (const ErrorXML& e) {
        EXPECT_EQ(e.Text(), "m_pICommSend->SendPack");
        EXPECT_EQ(e.Code(), static_cast<int>(0x80070005));
    }
    EXPECT_EQ(device->m_Slot->m_Frame, before);
    ASSERT_TRUE(device->Flush());
    ASSERT_EQ(root.sent.size(), 1u);
    EXPECT_EQ(root.sent[0].bytes, BytesOf(before.Bytes()));
}

TEST(DeviceTreeSend, HeaderSurvivesALinkThatRewritesIt)
{
    RecordingDisp root;
    root.rewriteDestination = 9;
    CDev* device = AddDesktopDevice(root, 3, 5, 7, std::make_unique<CDev>(3, nullptr), 255, 15);
    ASSERT_TRUE(device->SendCommand(16, PackCommand::DeviceRequest, 0));
    ASSERT_TRUE(device->Flush());
    ASSERT_EQ(root.sent.size(), 1u);
    EXPECT_EQ(root.sent[0].bytes[0], 0x09);
    EXPECT_EQ(BytesOf(device->m_Slot->m_Frame.Bytes()), Bytes{0x00});
}

TEST(DeviceTreeSend, OrphanLevelsSendNothing)
{
    CSlot loose(3, nullptr, SlotType::kDevice);
    EXPECT_FALSE(loose.SendShort(16, PackCommand::SlotReportRequest, 0));
    EXPECT_FALSE(loose.Flush());
    CDev device(1, nullptr);
    EXPECT_FALSE(device.SendCommand(16, PackCommand::DeviceRequest, 0));
    EXPECT_FALSE(device.Flush());

    // A subnet that belongs to no root can fill a frame but never send it.
    CPult subnet(1);
    subnet.m_Routing = false;
    CSlot* slot = AddSlot(subnet, 5, 7, SlotType::kDevice);
    EXPECT_TRUE(slot->SendShort(16, PackCommand::SlotReportRequest, 0));
    EXPECT_FALSE(slot->Flush());
    EXPECT_FALSE(slot->m_Frame.IsEmpty());
}

// --- Routing ----------------------------------------------------------------------------

class RoutedTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        subnet = AddSubnet(root, 1, true);
        attach = AddSlot(*subnet, 1, 8, SlotType::kAttach);
        gateway = AddSlot(*subnet, 1, 2, 2);
        gateway->m_PartnerModule = 7;
        gateway->m_PartnerSlot = 3;
        local = AddSlot(*subnet, 1, 6, SlotType::kDevice);
        unlinked = AddSlot(*subnet, 9, 1, SlotType::kDevice);
        subnet->BuildLinks();
    }

    RecordingDisp root;
    CPult* subnet = nullptr;
    CSlot* attach = nullptr;
    CSlot* gateway = nullptr;
    CSlot* local = nullptr;
    CSlot* unlinked = nullptr;
};

TEST_F(RoutedTree, LinkAndOwnAddress)
{
    EXPECT_EQ(subnet->m_OwnModule, 1);
    EXPECT_EQ(subnet->m_OwnSlot, 8);
    CUM* far = subnet->FindModule(7);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->m_Subnet, subnet);
    CSlot* end = far->FindSlot(3);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->m_Type, 3);
    EXPECT_EQ(end->m_Partner, gateway);
    EXPECT_EQ(gateway->m_Partner, end);
    EXPECT_EQ(far->FindUplinkSlot(), end);
    // The far module was appended after the modules that were there.
    EXPECT_EQ(subnet->m_Modules.back()->m_Number, 7);

    EXPECT_EQ(subnet->FindGatewaySlot(7), gateway);
    EXPECT_EQ(subnet->FindGatewaySlot(1), nullptr);  // the own module
    EXPECT_EQ(subnet->FindGatewaySlot(42), nullptr); // not in the subnet
    EXPECT_EQ(subnet->FindGatewaySlot(9), nullptr);  // no link
    EXPECT_EQ(root.FindGatewaySlot(subnet, 7), gateway);
}

TEST_F(RoutedTree, PackForTheFarModuleGoesToTheGateway)
{
    CUM* far = subnet->FindModule(7);
    CSlot* target = far->AddSlot(std::make_unique<CSlot>(5, far, SlotType::kDevice));
    target->ResetFrame();
    CDev* device = target->AddDevice(std::make_unique<CDev>(4, nullptr));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->m_Slot, target);

    EXPECT_EQ(target->FindSendingSlot(), gateway);
    ASSERT_TRUE(device->SendCommand(16, PackCommand::DeviceRequest, 0));
    EXPECT_TRUE(target->m_Frame.IsEmpty());
    ASSERT_TRUE(target->SetFrameKind(8));
    EXPECT_EQ(gateway->m_Frame.Kind(), 8);
    ASSERT_TRUE(device->Flush());
    ASSERT_EQ(root.sent.size(), 1u);
    // Header: own slot 8 to the gateway slot 2; pack from (1, 8) to (7, 5), address 4.
    EXPECT_EQ(root.sent[0].bytes, (Bytes{0x82, 0x09, 0x00, 0x18, 0x01, 0x35, 0x00, 0x3A, 0x01, 0x00}));
    EXPECT_EQ(root.sent[0].kind, 8);
    EXPECT_TRUE(gateway->m_Frame.IsEmpty());
}

TEST_F(RoutedTree, PackForAModuleWithoutALinkIsDropped)
{
    EXPECT_EQ(unlinked->FindSendingSlot(), nullptr);
    EXPECT_FALSE(unlinked->SendShort(16, PackCommand::SlotReportRequest, 0));
    EXPECT_FALSE(unlinked->SetFrameKind(16));
    EXPECT_FALSE(unlinked->Flush());
    for (const auto& module : subnet->m_Modules)
        for (const auto& slot : module->m_Slots)
            EXPECT_TRUE(slot->m_Frame.IsEmpty()) << module->m_Number << ":" << slot->m_Number;
    EXPECT_TRUE(root.sent.empty());
}

TEST_F(RoutedTree, PackForTheOwnModuleStaysInItsSlot)
{
    ASSERT_TRUE(local->SendShort(16, PackCommand::SlotReportRequest, 0));
    EXPECT_FALSE(local->m_Frame.IsEmpty());
    EXPECT_TRUE(gateway->m_Frame.IsEmpty());
    ASSERT_TRUE(local->Flush());
    ASSERT_EQ(root.sent.size(), 1u);
    EXPECT_EQ(root.sent[0].bytes, (Bytes{0x86, 0x08, 0x00, 0x18, 0x00, 0x16, 0x00, 56, 0x00}));
}

TEST_F(RoutedTree, ChainOverTwoLinks)
{
    // Module 7 links on to module 9 (slot 4, type 18 -> 9:1 of type 19).
    CSlot* onward = AddSlot(*subnet, 7, 4, 18);
    onward->m_PartnerModule = 9;
    onward->m_PartnerSlot = 1;
    subnet->BuildLinks();
    EXPECT_EQ(unlinked->m_Type, 19);
    EXPECT_EQ(unlinked->m_Partner, onward);
    EXPECT_EQ(subnet->FindGatewaySlot(9), gateway);
    ASSERT_TRUE(unlinked->SendShort(16, PackCommand::SlotReportRequest, 0));
    EXPECT_FALSE(gateway->m_Frame.IsEmpty());
    EXPECT_EQ(gateway->m_Frame.Bytes()[4], 0x02); // destination module 9
}

TEST_F(RoutedTree, LinksInACircleFindNoGateway)
{
    // A configuration fault: 7:3 and 9:1 name each other, and neither leads to module 1.
    CSlot* a = subnet->FindModule(7)->FindSlot(3);
    a->m_Partner = unlinked;
    unlinked->m_Type = 19;
    unlinked->m_Partner = a;
    EXPECT_EQ(subnet->FindGatewaySlot(7), nullptr);
    EXPECT_EQ(subnet->FindGatewaySlot(9), nullptr);
    EXPECT_FALSE(unlinked->SendShort(16, PackCommand::SlotReportRequest, 0));
}

TEST(DeviceTreeLinks, ListedLinkStart)
{
    RecordingDisp root;
    CPult* subnet = AddSubnet(root, 1, true);
    CSlot* start = AddSlot(*subnet, 1, 2, 5);
    start->m_Links.Append(std::make_unique<CSlotLink>(7, 3));
    start->m_Links.Append(std::make_unique<CSlotLink>(9, 4));
    subnet->m_OwnModule = 1;
    subnet->BuildLinks();

    EXPECT_EQ(start->m_Partner, nullptr);
    const std::pair<int, int> ends[] = {{7, 3}, {9, 4}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        CUM* module = subnet->FindModule(ends[i].first);
        ASSERT_NE(module, nullptr);
        CSlot* end = module->FindSlot(ends[i].second);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end->m_Type, 6);
        EXPECT_EQ(end->m_Partner, start);
        EXPECT_EQ(end->m_PartnerModule, 1);
        EXPECT_EQ(end->m_PartnerSlot, 2);
        EXPECT_EQ(start->m_Links.m_Items[i]->m_Linked, end);
        EXPECT_EQ(subnet->FindGatewaySlot(ends[i].first), start);
    }
}

TEST(DeviceTreeLinks, PairedTypes)
{
    struct Row {
        const char* name;
        int start;
        int end;
    };
    const Row rows[] = {{"2/3", 2, 3},   {"18/19", 18, 19}, {"5/6", 5, 6},     {"7/8", 7, 8},
                        {"9/10", 9, 10}, {"12/13", 12, 13}, {"14/15", 14, 15}, {"16/17", 16, 17}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingDisp root;
        CPult* subnet = AddSubnet(root, 1, true);
        CSlot* start = AddSlot(*subnet, 1, 2, row.start);
        start->m_PartnerModule = 7;
        start->m_PartnerSlot = 3;
        start->m_Links.Append(std::make_unique<CSlotLink>(7, 3));
        subnet->m_OwnModule = 1;
        subnet->BuildLinks();
        CSlot* end = subnet->FindModule(7)->FindSlot(3);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end->m_Type, row.end);
        EXPECT_TRUE(IsLinkEnd(row.end));
        EXPECT_FALSE(IsLinkEnd(row.start));
        EXPECT_EQ(subnet->FindGatewaySlot(7), start);
    }
    for (int type : {0, 1, 4, 11, 20, -1}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(FindLinkStart(type), nullptr);
        EXPECT_FALSE(IsLinkEnd(type));
    }
}

TEST(DeviceTreeLinks, ExistingPartnerSlotTakesTheEndType)
{
    RecordingDisp root;
    CPult* subnet = AddSubnet(root, 1, true);
    CSlot* start = AddSlot(*subnet, 1, 2, 2);
    start->m_PartnerModule = 7;
    start->m_PartnerSlot = 3;
    CSlot* existing = AddSlot(*subnet, 7, 3, SlotType::kDevice);
    subnet->BuildLinks();
    EXPECT_EQ(existing->m_Type, 3);
    EXPECT_EQ(existing->m_Partner, start);
    EXPECT_EQ(subnet->FindModule(7)->m_Slots.size(), 1u);
}

TEST(DeviceTreeLinks, PartnerOutsideTheWireRangeIsNotLinked)
{
    struct Row {
        const char* name;
        int module;
        int slot;
    };
    const Row rows[] = {{"unset", -1, -1}, {"module 256", 256, 3}, {"slot 16", 7, 16}, {"slot -1", 7, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingDisp root;
        CPult* subnet = AddSubnet(root, 1, true);
        CSlot* single = AddSlot(*subnet, 1, 2, 2);
        single->m_PartnerModule = row.module;
        single->m_PartnerSlot = row.slot;
        CSlot* listed = AddSlot(*subnet, 1, 3, 5);
        listed->m_Links.Append(std::make_unique<CSlotLink>(row.module, row.slot));
        subnet->BuildLinks();
        EXPECT_EQ(subnet->m_Modules.size(), 1u);
        EXPECT_EQ(single->m_Partner, nullptr);
        EXPECT_EQ(listed->m_Links.m_Items[0]->m_Linked, nullptr);
    }
}

TEST(DeviceTreeLinks, AttachSlotGivesOwnAddressAndHeaders)
{
    RecordingDisp root;
    CPult* subnet = AddSubnet(root, 1, false);
    CSlot* first = AddSlot(*subnet, 1, 3, SlotType::kDevice);
    CSlot* attach = AddSlot(*subnet, 2, 6, SlotType::kAttach);
    CSlot* second = AddSlot(*subnet, 2, 11, SlotType::kDevice);
    CSlot* later = AddSlot(*subnet, 4, 4, SlotType::kAttach);             // not the first: ignored
    ASSERT_TRUE(first->SendShort(16, PackCommand::SlotReportRequest, 0)); // dropped by the reset
    subnet->BuildLinks();
    EXPECT_EQ(subnet->m_OwnModule, 2);
    EXPECT_EQ(subnet->m_OwnSlot, 6);
    EXPECT_EQ(subnet->FindAttachSlot(), attach);
    const std::pair<CSlot*, std::uint8_t> headers[] = {{first, 0x63}, {attach, 0x66}, {second, 0x6B}, {later, 0x64}};
    for (const auto& [slot, header] : headers) {
        SCOPED_TRACE(slot->m_Number);
        EXPECT_EQ(BytesOf(slot->m_Frame.Bytes()), Bytes{header});
        EXPECT_EQ(slot->m_Frame.Kind(), 255);
    }
}

TEST(DeviceTreeLinks, WithoutAttachSlotFramesStay)
{
    RecordingDisp root;
    CPult* subnet = AddSubnet(root, 1, false);
    CSlot* slot = AddSlot(*subnet, 5, 7, SlotType::kDevice);
    subnet->m_OwnModule = 255;
    subnet->m_OwnSlot = 15;
    ASSERT_TRUE(slot->SendShort(16, PackCommand::SlotReportRequest, 0));
    subnet->BuildLinks();
    EXPECT_EQ(subnet->m_OwnModule, 255);
    EXPECT_EQ(subnet->m_OwnSlot, 15);
    EXPECT_EQ(slot->m_Frame.Length(), 9);
    EXPECT_EQ(slot->m_Frame.Bytes()[0], 0x00);
}

// --- Lists and lifetime -----------------------------------------------------------------

TEST(DeviceTreeLists, DuplicateNumbersAreRefused)
{
    RecordingDisp root;
    ASSERT_NE(AddSubnet(root, 3, false), nullptr);
    EXPECT_EQ(AddSubnet(root, 3, true), nullptr);
    ASSERT_EQ(root.m_Subnets.size(), 1u);
    EXPECT_FALSE(root.m_Subnets[0]->m_Routing);

    CPult* subnet = root.FindSubnet(3);
    CUM* module = subnet->AddModule(std::make_unique<CUM>(5));
    EXPECT_EQ(subnet->AddModule(std::make_unique<CUM>(5)), nullptr);
    CSlot* slot = module->AddSlot(std::make_unique<CSlot>(7, nullptr, 1));
    EXPECT_EQ(slot->m_Module, module);
    EXPECT_EQ(module->AddSlot(std::make_unique<CSlot>(7, nullptr, 1)), nullptr);
    CDev* device = slot->AddDevice(std::make_unique<CDev>(3, nullptr));
    EXPECT_EQ(slot->AddDevice(std::make_unique<CDev>(3, nullptr)), nullptr);
    EXPECT_EQ(subnet->m_Modules.size(), 1u);
    EXPECT_EQ(module->m_Slots.size(), 1u);
    EXPECT_EQ(slot->m_Devices.size(), 1u);

    EXPECT_EQ(FindByNumber(5, subnet->m_Modules), module);
    EXPECT_EQ(FindByNumber(3, slot->m_Devices), device);
    EXPECT_EQ(slot->FindDevice(3), device);
    EXPECT_EQ(FindByNumber(4, slot->m_Devices), nullptr);
    EXPECT_EQ(root.FindSubnet(4), nullptr);
    EXPECT_EQ(module->FindSlot(8), nullptr);
}

TEST(DeviceTreeLists, FreshLevels)
{
    CPult subnet(65537);
    EXPECT_TRUE(subnet.m_Routing);
    EXPECT_EQ(subnet.m_OwnModule, 0);
    EXPECT_EQ(subnet.m_OwnSlot, 0);
    EXPECT_EQ(subnet.m_Root, nullptr);
    CSlot slot(7, nullptr, SlotType::kDevice);
    EXPECT_EQ(slot.m_NodeKind, -1);
    EXPECT_EQ(slot.m_Partner, nullptr);
    EXPECT_EQ(BytesOf(slot.m_Frame.BytesWithCheck()), (Bytes{0x00, 0x00}));
    EXPECT_NE(slot.m_Times[3], TreeTime{});
    CDev device(3, &slot, 8);
    EXPECT_EQ(device.m_Type, 8);
    EXPECT_EQ(device.m_States[0], CDevState{});
    EXPECT_NE(device.m_Times[0], TreeTime{});
}

TEST(DeviceTreeLists, RootDefaults)
{
    RecordingDisp root;
    CPult* subnet = AddSubnet(root, 1, true);
    CPackFrame frame;
    CDisp& base = root;
    EXPECT_FALSE(base.ReadFrame(subnet, &frame));
    EXPECT_TRUE(base.FilterFrame(subnet, &frame));
    EXPECT_EQ(base.FindGatewaySlot(nullptr, 1), nullptr);
}

TEST(DeviceTreeLifetime, DestroyingTheRootDestroysEverythingWhole)
{
    Census census;
    {
        auto root = std::make_unique<RecordingDisp>();
        root->m_Param = std::make_unique<CountingParam>(census);
        root->m_Handle = std::make_unique<CountingHandle>(census);
        root->m_SecondHandle = std::make_unique<CountingHandle>(census);
        for (int n = 1; n <= 2; ++n) {
            CPult* subnet = AddSubnet(*root, n, n == 1);
            subnet->m_Param = std::make_unique<CountingParam>(census);
            subnet->m_Handle = std::make_unique<CountingHandle>(census);
            for (int u = 0; u < 3; ++u) {
                CUM* module = subnet->AddModule(std::make_unique<CUM>(u));
                module->m_Param = std::make_unique<CountingParam>(census);
                module->m_Handle = std::make_unique<CountingHandle>(census);
                for (int s = 0; s < 2; ++s) {
                    CSlot* slot = module->AddSlot(
                        std::make_unique<CSlot>(s, module, SlotType::kDevice, std::make_unique<CountingParam>(census)));
                    slot->m_Handle = std::make_unique<CountingHandle>(census);
                    slot->m_Devices.m_Handle = std::make_unique<CountingHandle>(census);
                    slot->m_Devices.m_Param = std::make_unique<CountingParam>(census);
                    slot->m_Links.m_Handle = std::make_unique<CountingHandle>(census);
                    slot->m_Entries.m_Handle = std::make_unique<CountingHandle>(census);
                    CSlotLink* link = slot->m_Links.Append(std::make_unique<CSlotLink>(9, 9));
                    link->m_Param = std::make_unique<CountingParam>(census);
                    link->m_Handle = std::make_unique<CountingHandle>(census);
                    CSlotEntry* entry = slot->m_Entries.Append(std::make_unique<CSlotEntry>(1));
                    entry->m_Name = "LinkVELN";
                    entry->m_Param = std::make_unique<CountingParam>(census);
                    entry->m_Handle = std::make_unique<CountingHandle>(census);
                    for (int a = 1; a <= 3; ++a) {
                        CDev* device = slot->AddDevice(std::make_unique<CountingDev>(a, census));
                        ASSERT_EQ(device->m_Slot, slot);
                        device->m_Param = std::make_unique<CountingParam>(census);
                        device->m_Handle = std::make_unique<CountingHandle>(census);
                    }
                }
            }
            subnet->BuildLinks();
        }
        EXPECT_EQ(census.devices, 2 * 3 * 2 * 3);
        EXPECT_GT(census.params, 0);
        EXPECT_GT(census.handles, 0);
        std::unique_ptr<CDisp> base = std::move(root); // destroyed through the base class
    }
    EXPECT_EQ(census.devices, 0);
    EXPECT_EQ(census.params, 0);
    EXPECT_EQ(census.handles, 0);
}

TEST(DeviceTreeLifetime, ClearingAListDestroysInOrder)
{
    std::vector<int> order;
    class OrderedDev : public CDev {
    public:
        OrderedDev(int number, std::vector<int>& order) : CDev(number, nullptr), m_Order(order) { }
        ~OrderedDev() override
        {
            // The slot already reads empty while its devices go.
            m_Order.push_back(m_Slot->m_Devices.empty() ? m_Number : -m_Number);
        }

    private:
        std::vector<int>& m_Order;
    };
    CSlot slot(1, nullptr, SlotType::kDevice);
    for (int a : {5, 2, 9})
        slot.AddDevice(std::make_unique<OrderedDev>(a, order));
    slot.ClearDevices();
    EXPECT_EQ(order, (std::vector<int>{5, 2, 9}));
    EXPECT_TRUE(slot.m_Devices.empty());
}

// The device's own call reads its type and subtype fields; the tree answers it without the
// catalogue (this test program does not link it).
TEST(DeviceTreeLists, DeviceAsksForItsStationDictionary)
{
    CDev lift(1, nullptr, 12);
    lift.m_SubType = 28;
    EXPECT_EQ(lift.GetStationDictionaryKey(), 29);
    lift.m_Type = 7;
    lift.m_SubType = 0;
    EXPECT_EQ(lift.GetStationDictionaryKey(), 1);
    lift.m_Type = 0;
    EXPECT_EQ(lift.GetStationDictionaryKey(), 0);
}

} // namespace

// The type name comes from the shared block by type and subtype.
TEST(DeviceKindNames, TypeNameFollowsTypeAndSubtype)
{
    CDev device(1, nullptr, 11);
    device.m_SubType = 31;
    EXPECT_EQ(device.GetTypeName(), "ЛБ Мирал МППЛ2 (НПО <Вектор>)");
    device.m_Type = 5;
    EXPECT_EQ(device.GetTypeName(), "");
}
