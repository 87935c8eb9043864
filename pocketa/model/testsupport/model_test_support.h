#pragma once

// A lift model built from a small network text, recording every pack it sends, and
// builders of the packs a lift unit answers with.

#include "pocketa/model/lift_model.h"
#include "pocketa/model/lift_state.h"
#include "pocketa/model/par_dev.h"
#include "pocketa/model/remot_node.h"
#include "remote/handheld_path.h"

#include <initializer_list>
#include <mutex>
#include <vector>

namespace test {

struct SentPack {
    int subnet;
    int kind;
    CPack pack;
};

class RecordingModel : public CLiftModel {
public:
    void SendPack(CPult* subnet, CPackFrame* frame) override
    {
        std::lock_guard lock(m_Lock);
        for (const CPack& pack : remote::BuiltFramePacks(*frame))
            m_Sent.push_back({subnet->m_Number, frame->Kind(), pack});
    }
    std::vector<SentPack> Take()
    {
        std::lock_guard lock(m_Lock);
        std::vector<SentPack> sent;
        sent.swap(m_Sent);
        return sent;
    }

private:
    std::mutex m_Lock;
    std::vector<SentPack> m_Sent;
};

// Network: root, a house (20) with the lift 5:3:2:7 and the unit 5:3:2:9 of kind 80, a
// hidden kind-90 container holding the lift 6:1:0:1, a lift with an invalid key.
inline const char* kNetworkText =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
    "<D N=\"Корень\" T=\"10\" I=\"0\">"
    "<D N=\"Дом 1\" T=\"20\" I=\"1\">"
    "<D N=\"Лифт 1\" T=\"70\" I=\"2\" A=\"5:3:2:7\"/>"
    "<D N=\"Табло\" T=\"80\" I=\"3\" A=\"5:3:2:9\"/>"
    "</D>"
    "<D N=\"Скрытый\" T=\"90\" I=\"4\"><D N=\"Лифт 2\" T=\"70\" I=\"5\" A=\"6:1:0:1\"/></D>"
    "<D N=\"Плохой\" T=\"70\" I=\"6\" A=\"5:0:15:1\"/>"
    "</D>";

struct Network {
    CRoot root;
    RecordingModel model;
    Network()
    {
        root.CreateDOM();
        root.LoadText(std::string(kNetworkText));
        model.BuildModel(root);
    }
    CPocketaDev& Lift() { return *model.FindDevice(5, 3, 2, 7); }
    CParDev& Par() { return *Lift().Par(); }
};

// A pack from the unit (node, slot, address) to the handheld's own position.
inline CPack UnitPack(int command, int sub, std::initializer_list<int> data, int node = 3, int slot = 2,
                      int address = 7)
{
    std::vector<std::uint8_t> bytes;
    const SextetPair src = PackPair(node, slot);
    const SextetPair dst = PackPair(CLiftModel::kOwnModule, CLiftModel::kOwnSlot);
    bytes = {src.first, src.second, dst.first, dst.second, 0, static_cast<std::uint8_t>(command)};
    const SextetPair pair = PackPair(address, sub);
    bytes.push_back(pair.first);
    bytes.push_back(pair.second);
    for (int b : data)
        bytes.push_back(static_cast<std::uint8_t>(b));
    CPack pack;
    pack.Parse(bytes);
    return pack;
}

// A slot's own report (type 24): header and data as given.
inline CPack SlotPack(int command, std::initializer_list<int> data, int node = 3, int slot = 2)
{
    const SextetPair src = PackPair(node, slot);
    const SextetPair dst = PackPair(CLiftModel::kOwnModule, CLiftModel::kOwnSlot);
    std::vector<std::uint8_t> bytes = {src.first,  src.second, dst.first,
                                       dst.second, 0,          static_cast<std::uint8_t>(command)};
    for (int b : data)
        bytes.push_back(static_cast<std::uint8_t>(b));
    CPack pack;
    pack.Parse(bytes);
    return pack;
}

// A type-25 state of four flag bytes with the flags (0..23) set, and the special bits.
inline CPack StatePack(std::initializer_list<int> flags, int extra = 0, int node = 3, int slot = 2, int address = 7)
{
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    for (int f : flags)
        if (f >= 0 && f < 24)
            bytes[f / 6] = static_cast<std::uint8_t>(bytes[f / 6] | (1 << (f % 6)));
    return UnitPack(25, 0, {bytes[0], bytes[1], bytes[2], bytes[3], extra & 0xFF, (extra >> 8) & 0xFF}, node, slot,
                    address);
}

// The pack as the received queue hands it over: its channel is the subnet it came on.
inline CPack Received(CPack pack, int subnet = 5)
{
    pack.m_Channel = subnet;
    return pack;
}

} // namespace test
