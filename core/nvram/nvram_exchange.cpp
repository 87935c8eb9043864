#include "core/nvram/nvram_exchange.h"

#include "core/bus/nvram_sextets.h"

#include <algorithm>

namespace nvram {

std::array<std::uint8_t, 4> WordReadData(int word) noexcept
{
    return {static_cast<std::uint8_t>(word & 0x3F), 0, 0, 0};
}

std::array<std::uint8_t, 4> ByteWriteData(int address, int value) noexcept { return ByteWriteSextets(address, value); }

CNvramExchange::CNvramExchange(Mode mode, int module, int slot, int address, platform::Clock& clock)
    : m_Mode(mode), m_Module(module), m_Slot(slot), m_Address(address),
      m_ReplyEvent(platform::ResetMode::Manual, false, clock), m_ReadyEvent(platform::ResetMode::Manual, true, clock)
{
}

void CNvramExchange::Begin(Expect expect, PackCommand command, int subCommand, int address, int count, WordKind kind)
{
    {
        std::lock_guard lock(m_Lock);
        m_Expect = expect;
        m_ExpectedCommand = command;
        m_ExpectedSub = subCommand;
        m_ExpectedAddress = address;
        m_ExpectedCount = count;
        m_ExpectedKind = kind;
        m_Reply.answered = false;
        m_Reply.refused = false;
        m_Reply.badReply = false;
        m_Reply.busyNotice = false;
        m_ReplyEvent.Reset();
    }
    // A cancel that came before the reset must still wake the coming wait.
    if (m_Cancel.load() || m_Shutdown.load())
        m_ReplyEvent.Set();
}

void CNvramExchange::BeginIdentify()
{
    Begin(Expect::Identify, PackCommand::DeviceReply, kSubIdentify, m_Address, 0, WordKind::Read);
}

void CNvramExchange::BeginNodeInfo() { Begin(Expect::NodeInfo, PackCommand::NodeInfo, 0, 0, 0, WordKind::Read); }

void CNvramExchange::BeginWordRead(int word)
{
    Begin(Expect::Word, PackCommand::DeviceReply, kSubNvram, word, 0, WordKind::Read);
}

void CNvramExchange::BeginByteWrite(int address, std::uint8_t value)
{
    {
        std::lock_guard lock(m_Lock);
        m_DataByte = value;
    }
    Begin(Expect::Word, PackCommand::DeviceReply, kSubNvram, address, 0, WordKind::Write);
}

void CNvramExchange::BeginBlockRead(int offset)
{
    Begin(Expect::Block, PackCommand::MemoryReply, 0, offset, kBlockSize, WordKind::Read);
}

void CNvramExchange::BeginBlockWrite(int offset, std::span<const std::uint8_t> data)
{
    const std::size_t n = std::min<std::size_t>(data.size(), kBlockSize);
    {
        std::lock_guard lock(m_Lock);
        m_SendBlock.fill(0);
        std::copy_n(data.begin(), n, m_SendBlock.begin());
    }
    Begin(Expect::Block, PackCommand::MemoryReply, 0, offset, static_cast<int>(n), WordKind::Write);
}

bool CNvramExchange::WaitReply(platform::Duration limit)
{
    ++m_ReplyWaits;
    return m_ReplyEvent.Wait(limit);
}

bool CNvramExchange::WaitWhileBusy()
{
    for (;;) {
        if (m_Cancel.load() || m_Shutdown.load())
            return false;
        if (!IsBusy())
            return true;
        platform::WaitAny({&m_ReadyEvent, &m_ReplyEvent});
        // The busy notice itself set the reply event: clear it, or this loop would spin.
        // A cancel after the clear sets it again and is seen at the top.
        if (IsBusy())
            m_ReplyEvent.Reset();
    }
}

bool CNvramExchange::IsBusy() const
{
    std::lock_guard lock(m_Lock);
    return m_Busy;
}

ReplyState CNvramExchange::Reply() const
{
    std::lock_guard lock(m_Lock);
    return m_Reply;
}

UnitIdentity CNvramExchange::Unit() const
{
    std::lock_guard lock(m_Lock);
    return m_Unit;
}

NodeIdentity CNvramExchange::Node() const
{
    std::lock_guard lock(m_Lock);
    return m_Node;
}

std::uint8_t CNvramExchange::DataByte() const
{
    std::lock_guard lock(m_Lock);
    return m_DataByte;
}

std::array<std::uint8_t, kBlockSize> CNvramExchange::BlockToSend() const
{
    std::lock_guard lock(m_Lock);
    return m_SendBlock;
}

int CNvramExchange::IgnoredCount() const
{
    std::lock_guard lock(m_Lock);
    return m_Ignored;
}

bool CNvramExchange::EnterLinkCall() noexcept
{
    // Marked before the cancel is read, and Cancel sets before it reads the mark: a cancel
    // either stops this call or sees it marked.
    m_InLinkCall.store(true);
    if (m_Cancel.load() || m_Shutdown.load()) {
        m_InLinkCall.store(false);
        return false;
    }
    return true;
}

bool CNvramExchange::IsWaitingForReply() const
{
    return m_ReplyEvent.WaiterCount() > 0 && m_ReadyEvent.WaiterCount() == 0;
}

bool CNvramExchange::IsWaitingForReady() const { return m_ReadyEvent.WaiterCount() > 0; }

void CNvramExchange::OnFrame(const CPackFrame& frame)
{
    if (!frame.IsValid()) {
        std::lock_guard lock(m_Lock);
        ++m_Ignored;
        return;
    }
    CPack pack;
    for (auto packs = frame.Packs(); packs.Next(pack);)
        OnPack(pack);
}

void CNvramExchange::OnPack(const CPack& pack)
{
    if (pack.m_SrcModule != m_Module || pack.m_SrcSlot != m_Slot)
        return;
    if (pack.Command() == PackCommand::Notice) {
        OnNotice(pack);
        return;
    }
    if (m_Mode == Mode::LiftUnit)
        MatchLiftUnit(pack);
    else
        MatchLinkController(pack);
}

void CNvramExchange::OnNotice(const CPack& pack)
{
    std::lock_guard lock(m_Lock);
    const std::int64_t value = pack.NoticeCode();
    if (value == CPack::kNoticeBusy) {
        m_Busy = true;
        m_Reply.busyNotice = true;
        m_ReadyEvent.Reset();
        m_ReplyEvent.Set();
    } else if (value == CPack::kNoticeReady) {
        m_Busy = false;
        m_ReadyEvent.Set();
    } else {
        ++m_Ignored;
    }
}

void CNvramExchange::MatchLiftUnit(const CPack& pack)
{
    std::lock_guard lock(m_Lock);
    const bool expected = (m_Expect == Expect::Word || m_Expect == Expect::Identify) &&
        pack.Command() == PackCommand::DeviceReply && pack.m_Address == m_Address && pack.m_SubCommand == m_ExpectedSub;
    if (!expected) {
        ++m_Ignored;
        return;
    }
    if (m_ExpectedSub == kSubNvram) {
        if (!pack.IsConfirmed()) {
            m_Reply.answered = true;
            m_Reply.refused = true;
            m_ReplyEvent.Set();
            return;
        }
        int address = 0;
        std::uint16_t value = 0;
        std::uint8_t kind = 0;
        if (!pack.GetWordReply(address, value, kind)) {
            m_Reply.answered = true;
            m_Reply.badReply = true;
            m_ReplyEvent.Set();
            return;
        }
        if (address != m_ExpectedAddress || kind != static_cast<std::uint8_t>(m_ExpectedKind)) {
            ++m_Ignored;
            return;
        }
        m_Reply.answered = true;
        m_Reply.value = value;
        m_ReplyEvent.Set();
        return;
    }
    // Identify.
    m_Reply.answered = true;
    if (pack.IsConfirmed()) {
        m_Unit.type = pack.GetByte(2);
        m_Unit.flags = pack.GetByte(3) & 0x0C;
        m_Unit.nvramSupport = (pack.GetByte(4) & 0x08) != 0;
        m_Unit.subtype = pack.GetByte(5);
    } else {
        m_Reply.refused = true;
    }
    m_ReplyEvent.Set();
}

void CNvramExchange::MatchLinkController(const CPack& pack)
{
    std::lock_guard lock(m_Lock);
    if (pack.Command() == PackCommand::NodeInfo) {
        m_Node.nodeKind = pack.GetByte(2);
        for (int i = 0; i < 4; ++i)
            m_Node.values[static_cast<std::size_t>(i)] = pack.GetByte(3 + i);
        if (m_ExpectedCommand == PackCommand::NodeInfo) {
            m_Reply.answered = true;
            m_ReplyEvent.Set();
        }
        return;
    }
    if (pack.Command() == PackCommand::MemoryReply && m_ExpectedCommand == PackCommand::MemoryReply) {
        int address = 0;
        int count = 0;
        std::array<std::uint8_t, kBlockSize> block{};
        const int status = pack.GetMemoryData(address, count, block);
        // A read's reply shorter than its count is no block: its missing bytes are not zeros.
        const bool whole = m_ExpectedKind == WordKind::Write || pack.HoldsMemoryData();
        if (status == 0 && address == m_ExpectedAddress && count == m_ExpectedCount && whole) {
            m_Reply.answered = true;
            m_Reply.block = block;
            m_ReplyEvent.Set();
            return;
        }
    }
    ++m_Ignored;
}

void CNvramExchange::Cancel()
{
    m_Cancel.store(true);
    m_ReplyEvent.Set();
}

void CNvramExchange::Shutdown()
{
    m_Shutdown.store(true);
    m_Cancel.store(true);
    m_ReplyEvent.Set();
    m_ReadyEvent.Set();
}

} // namespace nvram
