#include "remote/handheld_path.h"

#include "core/bus/wire_reader.h"

#include <utility>

namespace remote {

HandheldPath::HandheldPath(HandheldRules rules, platform::GuiQueue<CPack>& queue, CSendRmt& sender, HandheldHooks hooks)
    : m_Rules(std::move(rules)), m_Queue(queue), m_Sender(sender), m_Hooks(std::move(hooks))
{
}

void HandheldPath::Tell(platform::AppEvent event) const
{
    if (m_Hooks.post)
        m_Hooks.post(event);
}

HandheldPath::Taken HandheldPath::Receive(const CPackRmt& packet)
{
    if (!m_Rules.eventPerPack)
        Tell(platform::AppEvent::PacketReceived);
    if (packet.Type() == CPackRmt::kTypeClose) {
        if (m_Hooks.lost)
            m_Hooks.lost();
        return Taken::Close;
    }
    if (packet.Type() != CPackRmt::kTypeData || packet.Command() != static_cast<int>(RmtCommand::Packs))
        return Taken::Other;
    TakePacks(packet);
    return Taken::Packs;
}

void HandheldPath::TakePacks(const CPackRmt& packet)
{
    int queued = 0;
    CPack pack;
    for (auto records = packet.Records(); records.Next(pack);) {
        if (m_Rules.accept && !m_Rules.accept(pack))
            continue;
        // What no bus frame can carry (a mark or separator byte) is no device's message.
        if (const auto refusal = CarryRefusal(pack)) {
            if (m_Refusals.Count(*refusal) && m_Hooks.log)
                m_Hooks.log(PackRefusalLine(*refusal, pack, PackWay::Received));
            continue;
        }
        m_Queue.Push(pack);
        ++queued;
        if (m_Rules.eventPerPack)
            Tell(platform::AppEvent::PacketReceived);
    }
    if (queued > 0)
        Tell(platform::AppEvent::MessagesQueued);
}

int HandheldPath::Send(int subnet, const CPackFrame& frame)
{
    int queued = 0;
    for (CPack& pack : BuiltFramePacks(frame)) {
        pack.m_Channel = subnet;
        CPackRmt packet;
        if (!packet.InitPack(pack))
            continue;
        packet.SetClearFlag();
        if (m_Rules.priority)
            packet.SetPriority(*m_Rules.priority);
        m_Sender.Put(packet);
        ++queued;
        if (m_Rules.eventPerPack)
            Tell(platform::AppEvent::PacketSent);
    }
    if (queued > 0 && !m_Rules.eventPerPack)
        Tell(platform::AppEvent::PacketSent);
    return queued;
}

std::vector<CPack> BuiltFramePacks(const CPackFrame& frame)
{
    std::vector<CPack> packs;
    WireReader in(frame.Bytes());
    // Built frames hold no ident and no marks: the packs follow the header.
    in.Skip(1);
    while (in.Ok() && !in.AtEnd()) {
        const std::uint8_t length = in.Byte();
        if (length < CPackFrame::kMinLengthByte || length > CPackFrame::kMaxLengthByte)
            break;
        const auto body = in.Take(static_cast<std::size_t>(length) - 1);
        CPack pack;
        if (!in.Ok() || !pack.Parse(body))
            break;
        pack.m_Kind = frame.Kind();
        pack.m_Channel = frame.Channel();
        packs.push_back(pack);
    }
    return packs;
}

} // namespace remote
