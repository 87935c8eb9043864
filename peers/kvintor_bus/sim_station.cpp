#include "core/bus/parameter_sextets.h"
#include "peers/kvintor_bus/sim_station.h"

#include "core/bus/crc8.h"
#include "core/bus/device_replies.h"
#include "core/bus/nvram_sextets.h"
#include "core/bus/parameter_sextets.h"

namespace peers {

namespace {

constexpr int kKvintor = 8;

bool IsLocalBusControllerKind(int kind) { return kind == 0 || kind == 1 || (kind >= 3 && kind <= 6); }

} // namespace

SimSlotDevice::SimSlotDevice(SimSlotConfig config)
    : m_Config(config), m_Units(config.liftUnits), m_Status(config.status)
{
    Reload();
}

void SimSlotDevice::Reload()
{
    m_Words = m_Config.words;
    m_Memory = m_Config.memory;
    // The words are the first 128 bytes of the memory, low byte first.
    for (std::size_t n = 0; n < 64; ++n) {
        if (m_Words[n] == 0)
            m_Words[n] = static_cast<std::uint16_t>(m_Memory[2 * n] | (m_Memory[2 * n + 1] << 8));
        m_Memory[2 * n] = static_cast<std::uint8_t>(m_Words[n] & 0xFF);
        m_Memory[2 * n + 1] = static_cast<std::uint8_t>(m_Words[n] >> 8);
    }
}

std::uint8_t SimSlotDevice::MemoryByte(int address) const
{
    std::lock_guard lock(m_Lock);
    return address >= 0 && address < 2048 ? m_Memory[static_cast<std::size_t>(address)] : 0;
}

void SimSlotDevice::ExecuteMemory(const CPack& pack, std::vector<CPack>& replies)
{
    const bool write = pack.Length() >= 10 && pack.Bytes()[9] != 0;
    int address = 0;
    int count = 0;
    std::array<std::uint8_t, 64> data{};
    pack.GetMemoryData(address, count, data);
    CPack reply;
    if (m_Config.memoryStatus != 0 || address + count > 2048) {
        BuildMemoryReply(reply, m_Config.module, kKvintor, m_Config.module, m_Config.station, address, count,
                         m_Config.memoryStatus != 0 ? m_Config.memoryStatus : 1);
    } else if (write) {
        for (int i = 0; i < count; ++i) {
            const int at = address + i;
            m_Memory[static_cast<std::size_t>(at)] = data[static_cast<std::size_t>(i)];
            if (at < 128)
                m_Words[static_cast<std::size_t>(at / 2)] = static_cast<std::uint16_t>(
                    m_Memory[static_cast<std::size_t>(at & ~1)] | (m_Memory[static_cast<std::size_t>(at | 1)] << 8));
        }
        BuildMemoryReply(reply, m_Config.module, kKvintor, m_Config.module, m_Config.station, address, count, 0);
    } else {
        BuildMemoryReply(reply, m_Config.module, kKvintor, m_Config.module, m_Config.station, address, count, 0,
                         std::span<const std::uint8_t>(m_Memory.data() + address, static_cast<std::size_t>(count)));
    }
    if (reply.Length() > 0)
        replies.push_back(reply);
}

void SimSlotDevice::ExecuteUnit(const CPack& pack, std::vector<CPack>& replies)
{
    const auto it = m_Units.find(pack.m_Address);
    CPack reply;
    if (it == m_Units.end()) {
        // Nobody at that address: a refusal (last byte bit 0x20).
        const std::uint8_t refused[2] = {0, 0x20};
        reply.BuildCommand(m_Config.module, kKvintor, m_Config.module, m_Config.station, pack.m_Address,
                           PackCommand::DeviceReply, pack.m_SubCommand, refused);
        replies.push_back(reply);
        return;
    }
    SimLiftUnit& unit = it->second;
    std::vector<std::uint8_t> data;
    if (pack.m_SubCommand == 0) {
        data = {static_cast<std::uint8_t>(unit.type & 0x3F), static_cast<std::uint8_t>((unit.flags & 3) << 2),
                static_cast<std::uint8_t>((unit.nvram ? 0x08 : 0) | (unit.iap ? 0x10 : 0)),
                static_cast<std::uint8_t>(unit.subtype & 0x3F)};
    } else if (pack.m_SubCommand == 15 && unit.nvram && pack.Length() >= 12) {
        const auto b = pack.Bytes();
        if ((b[9] & 0x02) == 0) {
            const int word = ((b[9] & 1) << 6) | (b[8] & 0x3F);
            const auto s = WordReadSextets(word, word < 32 ? unit.nvramWords[static_cast<std::size_t>(word)] : 0);
            data.assign(s.begin(), s.end());
        } else {
            const int address = (b[8] & 0x3F) | ((b[9] & 1) << 6) | (((b[9] >> 2) & 0x0F) << 7) | ((b[10] & 3) << 11);
            const int value = ((b[10] >> 4) & 3) | ((b[11] & 0x3F) << 2);
            if (address < 64) {
                auto& w = unit.nvramWords[static_cast<std::size_t>(address / 2)];
                w = (address & 1) != 0 ? static_cast<std::uint16_t>((w & 0x00FF) | (value << 8))
                                       : static_cast<std::uint16_t>((w & 0xFF00) | value);
            }
            const auto s = ByteWriteSextets(address, value);
            data.assign(s.begin(), s.end());
        }
    } else if (pack.m_SubCommand == 17 && unit.flash && pack.Length() > 8) {
        const auto answer = unit.flash->Handle(pack.Bytes().subspan(8));
        if (!answer)
            return;
        data = *answer;
    } else {
        return;
    }
    // The two-sextet status trailer: 0 = answered.
    data.push_back(0);
    data.push_back(0);
    reply.BuildCommand(m_Config.module, kKvintor, m_Config.module, m_Config.station, pack.m_Address,
                       PackCommand::DeviceReply, pack.m_SubCommand, data);
    replies.push_back(reply);
}

SimLiftUnit SimSlotDevice::Unit(int address) const
{
    std::lock_guard lock(m_Lock);
    const auto it = m_Units.find(address);
    return it != m_Units.end() ? it->second : SimLiftUnit{};
}

SimSlotConfig SimSlotDevice::Config() const
{
    std::lock_guard lock(m_Lock);
    return m_Config;
}

void SimSlotDevice::SetPolicy(const SimSlotConfig& policy)
{
    std::lock_guard lock(m_Lock);
    m_Config.neverAck = policy.neverAck;
    m_Config.omitMarks = policy.omitMarks;
    m_Config.identZeroFirst = policy.identZeroFirst;
    m_Config.silent = policy.silent;
    m_Config.answerDelay = policy.answerDelay;
    m_Config.splitReplies = policy.splitReplies;
    m_Config.lateSecondHalf = policy.lateSecondHalf;
    m_Config.repeatDelay = policy.repeatDelay;
    m_Config.resendLimit = policy.resendLimit;
    m_Config.resend = policy.resend;
}

void SimSlotDevice::SetMemory(int address, std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(m_Lock);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (const std::size_t at = static_cast<std::size_t>(address) + i; at < m_Memory.size())
            m_Memory[at] = bytes[i];
}

std::uint16_t SimSlotDevice::Word(int n) const
{
    std::lock_guard lock(m_Lock);
    return n >= 0 && n < 64 ? m_Words[static_cast<std::size_t>(n)] : 0;
}

int SimSlotDevice::Executed(int command) const
{
    std::lock_guard lock(m_Lock);
    const auto it = m_Executed.find(command);
    return it != m_Executed.end() ? it->second : 0;
}

int SimSlotDevice::Repeats() const
{
    std::lock_guard lock(m_Lock);
    return m_Repeats;
}

int SimSlotDevice::RestartReports() const
{
    std::lock_guard lock(m_Lock);
    return m_RestartReports;
}

int SimSlotDevice::UnackedOwnFrames() const
{
    std::lock_guard lock(m_Lock);
    return (m_Own ? 1 : 0) + (m_FirstHalf ? 1 : 0) + (m_Waiting.empty() ? 0 : 1);
}

int SimSlotDevice::NextIdent()
{
    if (m_FirstFrame && m_Config.identZeroFirst) {
        m_FirstFrame = false;
        m_Ident = 0;
        return 0;
    }
    m_FirstFrame = false;
    m_Ident = m_Ident % 63 + 1;
    return m_Ident;
}

CPack SimSlotDevice::From(PackCommand command, std::span<const std::uint8_t> data) const
{
    // Kvintor's module is the node module it is wired to.
    CPack p;
    p.BuildRaw(m_Config.module, kKvintor, m_Config.module, m_Config.station, command, data);
    return p;
}

void SimSlotDevice::Execute(const CPack& pack, std::vector<CPack>& replies)
{
    ++m_Executed[pack.m_Command];
    const auto bytes = pack.Bytes();
    const auto data = bytes.subspan(std::min<std::size_t>(6, bytes.size()));
    switch (pack.m_Command) {
    case 40: {
        const std::uint8_t d[10] = {
            0,
            0,
            static_cast<std::uint8_t>(m_Config.kind & 0x3F),
            static_cast<std::uint8_t>(m_Config.info[0]),
            static_cast<std::uint8_t>(m_Config.info[1]),
            static_cast<std::uint8_t>(m_Config.info[2]),
            static_cast<std::uint8_t>(m_Config.info[3]),
            0,
            static_cast<std::uint8_t>((m_Config.value4 & 0x0F) | ((m_Config.value8 >> 2) & 0x30)),
            static_cast<std::uint8_t>(m_Config.value8 & 0x3F)};
        replies.push_back(From(PackCommand::NodeInfo, d));
        break;
    }
    case 45:
        ExecuteMemory(pack, replies);
        break;
    case 46:
        if (m_Config.flash && !data.empty() && data[0] == 1) {
            if (const auto answer = m_Config.flash->Handle(data.subspan(1))) {
                std::vector<std::uint8_t> d{1};
                d.insert(d.end(), answer->begin(), answer->end());
                replies.push_back(From(PackCommand::SlotAnswer, d));
            }
        }
        break;
    case 58:
        if (IsLocalBusControllerKind(m_Config.kind))
            ExecuteUnit(pack, replies);
        break;
    case 42:
        if (data.size() == 1) {
            const int n = data[0] & 0x3F;
            const auto s = ParameterWordSextets(n, m_Words[static_cast<std::size_t>(n)]);
            replies.push_back(From(PackCommand::ParameterReply, s));
        } else if (data.size() >= 4) {
            const std::size_t n = data[0] & 0x3F;
            m_Words[n] = ParameterWordValue(data[1], data[2], data[3]);
            m_Memory[2 * n] = static_cast<std::uint8_t>(m_Words[n] & 0xFF);
            m_Memory[2 * n + 1] = static_cast<std::uint8_t>(m_Words[n] >> 8);
        }
        break;
    case 56:
        if (!data.empty() && data[0] == 7) {
            m_Restarting = false;
            m_Status[0] &= static_cast<std::uint8_t>(~1);
        } else {
            replies.push_back(From(PackCommand::SlotReport, m_Status));
        }
        break;
    case 39:
        // The parameter memory is non-volatile: what was written outlives the restart.
        m_Restarting = true;
        m_Status[0] |= 1;
        m_NextRestartReport = {};
        // A restarted device starts its idents and its view of Kvintor's afresh.
        m_LastKvIdent = -1;
        m_OweMark = false;
        m_Own.reset();
        m_FirstHalf.reset();
        m_LateHalf.reset();
        m_Waiting.clear();
        break;
    case 57:
        if (IsLocalBusControllerKind(m_Config.kind) && data.size() >= 2) {
            const int address = ((data[0] & 0x1F) << 2) | ((data[1] >> 4) & 3);
            const bool listed = ((m_Words[static_cast<std::size_t>(32 + address / 16)] >> (address % 16)) & 1) != 0;
            const std::uint8_t d[8] = {data[0], data[1], 0, 0, 0, 0, 0, static_cast<std::uint8_t>(listed ? 0 : 0x10)};
            replies.push_back(From(PackCommand::StateReply, d));
        }
        break;
    case 49:
        if (IsLocalBusControllerKind(m_Config.kind) && data.size() >= 2) {
            const int address = ((data[0] & 0x1F) << 2) | ((data[1] >> 4) & 3);
            m_Words[static_cast<std::size_t>(32 + address / 16)] &= static_cast<std::uint16_t>(~(1u << (address % 16)));
        }
        break;
    default:
        break;
    }
}

void SimSlotDevice::Answer(SimBus& bus, std::vector<CPack> replies, bool mark)
{
    if (m_Config.silent)
        return;
    if (m_Config.answerDelay > platform::Duration::zero()) {
        m_Held.push_back({std::move(replies), mark, bus.Clock().DeadlineAfter(m_Config.answerDelay)});
        bus.Kick();
        return;
    }
    AnswerNow(bus, std::move(replies), mark);
}

void SimSlotDevice::AnswerNow(SimBus& bus, std::vector<CPack> replies, bool mark)
{
    m_OweMark = m_OweMark || mark;
    m_Waiting.insert(m_Waiting.end(), replies.begin(), replies.end());
    Pump(bus);
}

bool SimSlotDevice::Marks() const { return m_LastKvIdent >= 0 && !m_Config.neverAck && !m_Config.omitMarks; }

void SimSlotDevice::SendOwn(SimBus& bus)
{
    CPackFrame wire = m_Own->frame;
    if (Marks())
        wire.AddMark(m_LastKvIdent);
    m_OweMark = false;
    bus.Transmit(BuildWireFrame(wire));
}

void SimSlotDevice::Pump(SimBus& bus)
{
    if (!m_Own) {
        // Split: the first half of what waits (at least one pack) goes out at once in a frame
        // of its own, the rest follows in the next without waiting for Kvintor's mark.
        const bool split = m_Config.splitReplies && m_Waiting.size() >= 2;
        const std::size_t half = split ? m_Waiting.size() / 2 : m_Waiting.size();
        const auto fill = [&](std::size_t most) {
            CPackFrame f;
            f.InitHeader(m_Config.station, kKvintor, CPackFrame::kNoKind);
            for (std::size_t n = 0; n < most && !m_Waiting.empty() && f.AddPack(m_Waiting.front()); ++n)
                m_Waiting.pop_front();
            if (!m_Waiting.empty() && f.IsEmpty())
                m_Waiting.pop_front(); // a pack no frame can carry
            return f;
        };
        if (split) {
            CPackFrame first = fill(half);
            if (!first.IsEmpty()) {
                const int ident = NextIdent();
                first.SetIdent(ident);
                m_FirstHalf = Own{first, ident, 1, platform::SteadyTime::max()};
                CPackFrame wire = first;
                if (Marks())
                    wire.AddMark(m_LastKvIdent);
                bus.Transmit(BuildWireFrame(wire));
            }
        }
        CPackFrame f = fill(m_Waiting.size());
        if (!f.IsEmpty()) {
            const int ident = NextIdent();
            f.SetIdent(ident);
            m_Own = Own{f, ident, 1, bus.Clock().DeadlineAfter(m_Config.resend)};
            if (split && m_Config.lateSecondHalf) {
                CPackFrame wire = f;
                if (Marks())
                    wire.AddMark(m_LastKvIdent);
                m_LateHalf = BuildWireFrame(wire);
                m_OweMark = false;
                return;
            }
            SendOwn(bus);
            return;
        }
        if (m_FirstHalf) {
            // Nothing was left for a second frame: the first is the one to settle.
            m_Own = m_FirstHalf;
            m_Own->next = bus.Clock().DeadlineAfter(m_Config.resend);
            m_FirstHalf.reset();
            m_OweMark = false;
            return;
        }
    }
    if (!m_OweMark || !Marks())
        return;
    // Its own frame still waits for Kvintor's mark: Kvintor's frame is acknowledged alone.
    SendMarkOnly(bus);
}

void SimSlotDevice::SendMarkOnly(SimBus& bus)
{
    CPackFrame f;
    f.InitHeader(m_Config.station, kKvintor, CPackFrame::kNoKind);
    f.AddMark(m_LastKvIdent);
    m_OweMark = false;
    bus.Transmit(BuildWireFrame(f));
}

void SimSlotDevice::OnLineFrame(SimBus& bus, std::span<const std::uint8_t> run)
{
    if (run.size() < 3)
        return;
    const auto bytes = run.subspan(1, run.size() - 2);
    if (FrameCheckByte(bytes) != run.back())
        return;
    CPackFrame frame;
    frame.Load(bytes);
    const int dst = frame.GetDestinationNibble();
    if (frame.GetSourceNibble() != kKvintor || (dst != m_Config.station && dst != 15))
        return;
    std::lock_guard lock(m_Lock);
    if (m_LateHalf) {
        bus.Transmit(std::move(*m_LateHalf));
        m_LateHalf.reset();
    }
    // Kvintor's mark settles our frame; the next one may go.
    for (std::uint8_t m : frame.Marks()) {
        if (m_FirstHalf && m_FirstHalf->ident == m)
            m_FirstHalf.reset();
        if (m_Own && m_Own->ident == m) {
            m_Own.reset();
            m_FirstHalf.reset(); // Kvintor's last ident covers the half before it
        }
    }
    bool mark = false;
    if (frame.HasIdent()) {
        if (frame.IdentValue() == m_LastKvIdent) {
            ++m_Repeats;
            if (m_Config.silent)
                return;
            if (m_Config.repeatDelay > platform::Duration::zero()) {
                m_Held.push_back({{}, true, bus.Clock().DeadlineAfter(m_Config.repeatDelay), true});
                bus.Kick();
                return;
            }
            Answer(bus, {}, true);
            return;
        }
        m_LastKvIdent = frame.IdentValue();
        mark = true;
    }
    std::vector<CPack> replies;
    CPack pack;
    for (auto packs = frame.Packs(); packs.Next(pack);) {
        const bool toUs = pack.m_DstSlot == m_Config.station || pack.m_DstSlot == 15;
        if (toUs && (pack.m_DstModule == m_Config.module || pack.m_DstModule == 255))
            Execute(pack, replies);
    }
    if (m_Config.silent) {
        m_OweMark = false;
        return;
    }
    if (replies.empty() && !mark) {
        Pump(bus); // our own frame may go now that it was acknowledged
        return;
    }
    Answer(bus, std::move(replies), mark);
}

platform::SteadyTime SimSlotDevice::NextDue() const
{
    std::lock_guard lock(m_Lock);
    platform::SteadyTime due = platform::SteadyTime::max();
    for (const Held& h : m_Held)
        due = std::min(due, h.due);
    if (m_Own)
        due = std::min(due, m_Own->next);
    if (m_Restarting)
        due = std::min(due, m_NextRestartReport);
    return due;
}

void SimSlotDevice::Poll(SimBus& bus)
{
    std::lock_guard lock(m_Lock);
    const auto now = bus.Clock().SteadyNow();
    for (auto it = m_Held.begin(); it != m_Held.end();) {
        if (now < it->due) {
            ++it;
            continue;
        }
        Held held = std::move(*it);
        it = m_Held.erase(it);
        if (held.markOnly) {
            if (Marks())
                SendMarkOnly(bus);
            continue;
        }
        AnswerNow(bus, std::move(held.replies), held.mark);
    }
    if (m_Own && now >= m_Own->next) {
        if (m_Own->sends >= m_Config.resendLimit) {
            m_Own.reset(); // given up
            Pump(bus);
        } else {
            ++m_Own->sends;
            m_Own->next = bus.Clock().DeadlineAfter(m_Config.resend);
            SendOwn(bus);
        }
    }
    if (m_Restarting && now >= m_NextRestartReport) {
        // One report at a time: while one is still out or waiting, none piles up behind it.
        m_NextRestartReport = bus.Clock().DeadlineAfter(m_Config.resend);
        if (!m_Own && m_Waiting.empty()) {
            ++m_RestartReports;
            Answer(bus, {From(PackCommand::SlotReport, m_Status)}, false);
        }
    }
}

void SimSlotDevice::SetStatus(SimBus& bus, std::array<std::uint8_t, 4> status, bool report)
{
    std::lock_guard lock(m_Lock);
    m_Status = status;
    if (report)
        Answer(bus, {From(PackCommand::SlotReport, m_Status)}, false);
}

void SimSlotDevice::SendPacks(SimBus& bus, const std::vector<CPack>& packs)
{
    std::lock_guard lock(m_Lock);
    Answer(bus, packs, false);
}

} // namespace peers
