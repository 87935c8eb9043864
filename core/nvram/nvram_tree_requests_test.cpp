#include "core/nvram/nvram_tree_requests.h"

#include "core/bus/error_xml.h"
#include "core/text/kind_names.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace nvram;

struct SentFrame {
    int kind;
    bool noIdent;
    std::vector<std::uint8_t> bytes;
};

class RecordingRoot final : public CDisp {
public:
    void SendPack(CPult*, CPackFrame* frame) override { Record(*frame, false); }
    void SendPackNoIdent(CPult*, CPackFrame* frame) override { Record(*frame, true); }

    std::vector<SentFrame> frames;

private:
    void Record(const CPackFrame& frame, bool noIdent)
    {
        frames.push_back({frame.Kind(), noIdent, {frame.Bytes().begin(), frame.Bytes().end()}});
    }
};

// The one pack of a sent frame.
CPack OnlyPack(const SentFrame& sent)
{
    CPackFrame frame;
    frame.Load(sent.bytes, sent.kind);
    CPack pack;
    EXPECT_TRUE(frame.IsValid());
    auto reader = frame.Packs();
    EXPECT_TRUE(reader.Next(pack));
    CPack none;
    EXPECT_FALSE(reader.Next(none)) << "one request, one frame";
    return pack;
}

class TreeRequests : public ::testing::Test {
protected:
    TreeRequests()
    {
        device = AddDesktopDevice(root, 12, 5, 3, std::make_unique<CDev>(2, nullptr), 255, 15);
        requests = std::make_unique<CNvramTreeRequests>(device->m_Slot, device);
    }

    RecordingRoot root;
    CDev* device = nullptr;
    std::unique_ptr<CNvramTreeRequests> requests;
};

TEST_F(TreeRequests, DeviceRequests)
{
    requests->Identify();
    requests->ReadWord(31);
    requests->WriteByte(17, 0x55);
    ASSERT_EQ(root.frames.size(), 3u);

    struct Row {
        const char* name;
        int sub;
        std::vector<std::uint8_t> data;
    };
    const Row rows[] = {
        {"identify", 0, {}},
        {"word read", 15, {31, 0, 0, 0}},
        {"byte write", 15, {0x11, 0x02, 0x18, 0x15}},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(root.frames[i].kind, 16);
        EXPECT_FALSE(root.frames[i].noIdent);
        const CPack pack = OnlyPack(root.frames[i]);
        EXPECT_EQ(pack.m_Command, 58);
        EXPECT_EQ(pack.m_SrcModule, 255);
        EXPECT_EQ(pack.m_SrcSlot, 15);
        EXPECT_EQ(pack.m_DstModule, 5);
        EXPECT_EQ(pack.m_DstSlot, 3);
        EXPECT_EQ(pack.m_Address, 2);
        EXPECT_EQ(pack.m_SubCommand, rows[i].sub);
        EXPECT_EQ(pack.Length(), 8 + static_cast<int>(rows[i].data.size()));
        for (std::size_t d = 0; d < rows[i].data.size(); ++d)
            EXPECT_EQ(pack.GetByte(2 + static_cast<int>(d)), rows[i].data[d]) << d;
    }
}

TEST_F(TreeRequests, SlotRequests)
{
    std::vector<std::uint8_t> block(32);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(0xC0 + i);
    requests->NodeInfo();
    requests->ReadBlock(1632);
    requests->WriteBlock(96, std::span(block).first(4));
    requests->Restart();
    ASSERT_EQ(root.frames.size(), 4u);

    CPack info = OnlyPack(root.frames[0]);
    EXPECT_EQ(info.m_Command, 40);
    EXPECT_EQ(info.Length(), 7);
    EXPECT_EQ(info.GetByte(0), 0);

    int address = 0;
    int count = 0;
    std::array<std::uint8_t, 32> data{};
    const CPack read = OnlyPack(root.frames[1]);
    EXPECT_EQ(read.m_Command, 45);
    EXPECT_EQ(read.GetMemoryData(address, count, data), 0);
    EXPECT_EQ(address, 1632);
    EXPECT_EQ(count, 32);
    EXPECT_EQ(read.Length(), 10) << "a read carries no data";

    const CPack write = OnlyPack(root.frames[2]);
    EXPECT_EQ(write.GetByte(3), 1) << "write flag";
    write.GetMemoryData(address, count, data);
    EXPECT_EQ(address, 96);
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 4, data.begin()));

    EXPECT_TRUE(root.frames[3].noIdent) << "the restart goes without ident";
    const CPack restart = OnlyPack(root.frames[3]);
    EXPECT_EQ(restart.m_Command, 39);
    EXPECT_EQ(restart.GetByte(0), 0);
    for (const auto& f : root.frames)
        EXPECT_EQ(f.kind, 16);
}

// A request the tree refuses ends the job at once instead of waiting for an answer.
TEST(TreeRequestsRefused, RefusedRequestThrows)
{
    RecordingRoot root;
    CPult* subnet = root.CreateSubnet(12);
    CSlot* slot = subnet->CreateModule(5)->CreateSlot(3, SlotType::kDevice);
    CDev* device = slot->CreateDevice(2);
    subnet->m_OwnModule = 255;
    subnet->m_OwnSlot = 15;
    // Routing on and no link from the own module: no slot carries the packs.
    CNvramTreeRequests requests(slot, device);
    EXPECT_THROW(requests.ReadWord(3), ErrorXML);
    EXPECT_THROW(requests.NodeInfo(), ErrorXML);
    EXPECT_THROW(requests.ReadBlock(0), ErrorXML);
    EXPECT_EQ(root.RefusalCount(PackRefusal::NoRoute), 3u);
    EXPECT_TRUE(root.frames.empty());
}

} // namespace
