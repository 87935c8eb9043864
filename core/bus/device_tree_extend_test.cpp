// Programs extending the tree: their own level types created by the tree, and sends from
// several threads through one slot's frame.

#include "core/bus/device_tree.h"

#include "core/bus/error_xml.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Every program type alive, counted by its constructor and destructor.
struct Alive {
    int subnets = 0;
    int modules = 0;
    int slots = 0;
    int devices = 0;
    int entries = 0;
    int links = 0;
};

class ProgramSubnet : public CPult {
public:
    ProgramSubnet(int number, Alive& alive) : CPult(number), m_Alive(alive) { ++m_Alive.subnets; }
    ~ProgramSubnet() override { --m_Alive.subnets; }
    std::vector<int> m_Channels{1, 2, 3};

private:
    Alive& m_Alive;
};

class ProgramModule : public CUM {
public:
    ProgramModule(int number, Alive& alive) : CUM(number), m_Alive(alive) { ++m_Alive.modules; }
    ~ProgramModule() override { --m_Alive.modules; }
    std::string m_Descriptor = "module";

private:
    Alive& m_Alive;
};

class ProgramSlot : public CSlot {
public:
    ProgramSlot(int number, CUM* module, int type, Alive& alive) : CSlot(number, module, type), m_Alive(alive)
    {
        ++m_Alive.slots;
    }
    ~ProgramSlot() override { --m_Alive.slots; }
    std::atomic<bool> m_Iap{false};
    std::vector<std::uint16_t> m_Words = std::vector<std::uint16_t>(64, 0xBEEF);

private:
    Alive& m_Alive;
};

class ProgramDevice : public CDev {
public:
    ProgramDevice(int address, CSlot* slot, Alive& alive) : CDev(address, slot), m_Alive(alive) { ++m_Alive.devices; }
    ~ProgramDevice() override { --m_Alive.devices; }
    std::string m_Station = "station";

private:
    Alive& m_Alive;
};

struct ProgramEntry : CSlotEntry {
    ProgramEntry(int number, Alive& alive) : CSlotEntry(number), m_Alive(alive) { ++m_Alive.entries; }
    ~ProgramEntry() override { --m_Alive.entries; }
    std::vector<int> m_Row{7, 8, 9};
    Alive& m_Alive;
};

struct ProgramLink : CSlotLink {
    ProgramLink(int module, int slot, Alive& alive) : CSlotLink(module, slot), m_Alive(alive) { ++m_Alive.links; }
    ~ProgramLink() override { --m_Alive.links; }
    int m_Medium = 2;
    Alive& m_Alive;
};

// A program's root: its own type for every level the tree creates.
class ProgramRoot : public CDisp {
public:
    explicit ProgramRoot(Alive& alive) : m_Alive(alive) { }
    void SendPack(CPult*, CPackFrame*) override { }

    std::unique_ptr<CPult> NewSubnet(int number) override { return std::make_unique<ProgramSubnet>(number, m_Alive); }
    std::unique_ptr<CUM> NewModule(CPult*, int number) override
    {
        return std::make_unique<ProgramModule>(number, m_Alive);
    }
    std::unique_ptr<CSlot> NewSlot(CUM* module, int number, int type) override
    {
        return std::make_unique<ProgramSlot>(number, module, type, m_Alive);
    }
    std::unique_ptr<CDev> NewDevice(CSlot* slot, int address) override
    {
        return std::make_unique<ProgramDevice>(address, slot, m_Alive);
    }
    std::unique_ptr<CSlotEntry> NewSlotEntry(CSlot*, int number) override
    {
        return std::make_unique<ProgramEntry>(number, m_Alive);
    }
    std::unique_ptr<CSlotLink> NewSlotLink(CSlot*, int module, int slot) override
    {
        return std::make_unique<ProgramLink>(module, slot, m_Alive);
    }

private:
    Alive& m_Alive;
};

TEST(DeviceTreeExtend, TreeCreatesTheProgramsTypesAndDestroysThemWhole)
{
    Alive alive;
    {
        ProgramRoot root(alive);
        CDev* device = AddDesktopDevice(root, 3, 5, 7, 2, 255, 15);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->m_Number, 2);
        EXPECT_EQ(dynamic_cast<ProgramDevice*>(device)->m_Station, "station");
        EXPECT_EQ(dynamic_cast<ProgramSlot*>(device->m_Slot)->m_Words.at(63), 0xBEEF);
        EXPECT_EQ(dynamic_cast<ProgramModule*>(device->m_Slot->m_Module)->m_Descriptor, "module");
        EXPECT_EQ(dynamic_cast<ProgramSubnet*>(device->m_Slot->Subnet())->m_Channels.size(), 3u);
        EXPECT_FALSE(device->m_Slot->Subnet()->m_Routing);
        // The same address again is the device already there.
        EXPECT_EQ(AddDesktopDevice(root, 3, 5, 7, 2, 255, 15), device);

        // Linking creates the partner module and slot through the root as well.
        CPult* subnet = device->m_Slot->Subnet();
        CSlot* start = device->m_Slot->m_Module->CreateSlot(9, 5);
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(device->m_Slot->m_Module->CreateSlot(9, 5), nullptr);
        CSlotLink* link = start->CreateLink(40, 3);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(dynamic_cast<ProgramLink*>(link)->m_Medium, 2);
        CSlotEntry* entry = start->CreateEntry(4);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(dynamic_cast<ProgramEntry*>(entry)->m_Row.size(), 3u);
        subnet->BuildLinks();
        ASSERT_NE(link->m_Linked, nullptr);
        EXPECT_NE(dynamic_cast<ProgramSlot*>(link->m_Linked), nullptr);
        EXPECT_NE(dynamic_cast<ProgramModule*>(subnet->FindModule(40)), nullptr);

        EXPECT_EQ(alive.subnets, 1);
        EXPECT_EQ(alive.modules, 2);
        EXPECT_EQ(alive.slots, 3);
        EXPECT_EQ(alive.devices, 1);
        EXPECT_EQ(alive.entries, 1);
        EXPECT_EQ(alive.links, 1);
    }
    // Every level went through its own destructor.
    EXPECT_EQ(alive.subnets, 0);
    EXPECT_EQ(alive.modules, 0);
    EXPECT_EQ(alive.slots, 0);
    EXPECT_EQ(alive.devices, 0);
    EXPECT_EQ(alive.entries, 0);
    EXPECT_EQ(alive.links, 0);
}

TEST(DeviceTreeExtend, LevelsOutsideARootGetTheCoresTypes)
{
    CPult subnet(1);
    CUM* module = subnet.CreateModule(2);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(subnet.CreateModule(2), nullptr);
    CSlot* slot = module->CreateSlot(3, SlotType::kDevice);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->m_Module, module);
    CDev* device = slot->CreateDevice(4);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->m_Slot, slot);
    EXPECT_EQ(slot->CreateDevice(4), nullptr);
}

// --- Sends from several threads ---------------------------------------------------------

struct Sent {
    std::vector<int> addresses; // the device address of each pack, in frame order
    int direct;
};

// Records each frame's packs and the direct channel it was handed with. Sending yields, so that
// without a lock another thread would get in between.
class RecordingRoot : public CDisp {
public:
    void SendPack(CPult*, CPackFrame*) override { ADD_FAILURE() << "frames go through SendFrame"; }
    void SendFrame(CPult*, CPackFrame* frame, bool, int directChannel) override
    {
        CPackFrame copy;
        copy.Load(frame->Bytes());
        Sent sent{{}, directChannel};
        CPack pack;
        for (auto packs = copy.Packs(); packs.Next(pack);)
            sent.addresses.push_back(pack.m_Address);
        std::this_thread::yield();
        const std::lock_guard hold(m_Lock);
        frames.push_back(sent);
    }

    std::mutex m_Lock;
    std::vector<Sent> frames;
    int failures = 0;
};

TEST(DeviceTreeSendLock, TwoThreadsSendingToOneSlotNeverInterleave)
{
    RecordingRoot root;
    CDev* first = AddDesktopDevice(root, 3, 5, 7, 1, 255, 15);
    CDev* second = AddDesktopDevice(root, 3, 5, 7, 2, 255, 15);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    constexpr int kBatches = 2000;
    constexpr int kBatchPacks = 3; // three command packs fit one frame
    std::atomic<int> ready{0};
    auto sender = [&ready](CDev* device) {
        // Both start together, so that their batches overlap.
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        for (int batch = 0; batch < kBatches; ++batch) {
            for (int i = 0; i < kBatchPacks; ++i) {
                ASSERT_TRUE(device->SendCommand(2, static_cast<PackCommand>(21), i));
                std::this_thread::yield();
            }
            device->Flush();
        }
    };
    std::thread one(sender, first);
    std::thread two(sender, second);
    one.join();
    two.join();

    // Each frame is one thread's whole batch.
    EXPECT_EQ(root.frames.size(), 2u * kBatches);
    int mixed = 0;
    for (const Sent& frame : root.frames) {
        const std::vector<int> batch(kBatchPacks, frame.addresses.empty() ? 0 : frame.addresses.front());
        if (frame.addresses != batch)
            ++mixed;
    }
    EXPECT_EQ(mixed, 0);
}

TEST(DeviceTreeSendLock, FrameGoesOutOnTheDirectChannelOfItsSender)
{
    RecordingRoot root;
    CDev* plain = AddDesktopDevice(root, 3, 5, 7, 1, 255, 15);
    CDev* direct = AddDesktopDevice(root, 3, 5, 7, 2, 255, 15);
    direct->m_DirectChannel = 4;
    ASSERT_TRUE(plain->SendCommand(2, static_cast<PackCommand>(21), 0));
    ASSERT_TRUE(plain->SendCommand(2, static_cast<PackCommand>(21), 1));
    // A pack on another channel sends the frame before it.
    ASSERT_TRUE(direct->SendCommand(2, static_cast<PackCommand>(21), 0));
    ASSERT_TRUE(direct->Flush());
    ASSERT_TRUE(plain->SendCommand(2, static_cast<PackCommand>(21), 2));
    ASSERT_TRUE(plain->Flush());

    ASSERT_EQ(root.frames.size(), 3u);
    EXPECT_EQ(root.frames[0].direct, kNoDirectChannel);
    EXPECT_EQ(root.frames[0].addresses, (std::vector<int>{1, 1}));
    EXPECT_EQ(root.frames[1].direct, 4);
    EXPECT_EQ(root.frames[1].addresses, (std::vector<int>{2}));
    EXPECT_EQ(root.frames[2].direct, kNoDirectChannel);
}

class FailingRoot : public CDisp {
public:
    void SendPack(CPult*, CPackFrame*) override { throw ErrorXML("m_pICommSend->SendPack", 0x80004005); }
};

TEST(DeviceTreeSendLock, FailedSendGivesTheLockUp)
{
    FailingRoot root;
    CDev* device = AddDesktopDevice(root, 3, 5, 7, 1, 255, 15);
    CSlot* slot = device->m_Slot;
    ASSERT_TRUE(device->SendCommand(2, static_cast<PackCommand>(21), 0));
    EXPECT_TRUE(slot->m_SendLock.HeldByThisThread());
    EXPECT_THROW(device->Flush(), ErrorXML);
    EXPECT_FALSE(slot->m_SendLock.HeldByThisThread());

    // A batch given up without sending frees the slot for other threads.
    ASSERT_TRUE(device->SendCommand(2, static_cast<PackCommand>(21), 1));
    slot->EndSend();
    EXPECT_FALSE(slot->m_SendLock.HeldByThisThread());
    bool other = false;
    std::thread([&] {
        slot->m_SendLock.Hold();
        other = slot->m_SendLock.HeldByThisThread();
        slot->m_SendLock.Release();
    }).join();
    EXPECT_TRUE(other);
}

} // namespace
