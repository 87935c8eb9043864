#include "remote/pack_rmt.h"

#include "core/bus/pack_frame.h"
#include "core/crypto/crc16.h"

#include <algorithm>
#include <cstring>

std::string RmtCommandName(int command)
{
    static const char* const names[] = {
        "Packs",     "AskSubnet",   "SubnetAnswer", "AskItem",     "Item",           "AskSlot",           "SlotAnswer",
        "AskConfig", "ConfigPiece", "Voice",        "VoiceAnswer", "AskParamConfig", "ParamConfigAnswer",
    };
    if (command >= 0 && command < static_cast<int>(std::size(names)))
        return names[command];
    return "Command " + std::to_string(command);
}

RmtDefaultRandom::RmtDefaultRandom() : m_Engine(std::random_device{}()) { }

std::uint32_t RmtDefaultRandom::Next()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return static_cast<std::uint32_t>(m_Engine());
}

void CPackRmt::Reset() noexcept
{
    m_Buffer.fill(0);
    m_Length = 0;
    m_Cursor = kHeaderSize;
    m_Type = 0;
    m_Command = 0;
    m_Ident = 0;
    m_AckCount = 0;
    m_ClearFlag = 0;
    m_Priority = kDefaultPriority;
    m_KeepOnClear = false;
    m_Valid = true;
}

void CPackRmt::StoreLength() noexcept { m_Buffer[0] = static_cast<std::uint8_t>(m_Length); }

void CPackRmt::StoreCrc() noexcept
{
    std::uint8_t low = 0, high = 0;
    CalcCrc(low, high);
    m_Buffer[static_cast<std::size_t>(m_Length)] = low;
    m_Buffer[static_cast<std::size_t>(m_Length) + 1] = high;
}

void CPackRmt::InitCommand(int command) noexcept
{
    Reset();
    m_Type = kTypeData;
    m_Command = command & 0xFF;
    m_Length = kHeaderSize;
    m_Buffer[3] = kTypeData;
    m_Buffer[4] = static_cast<std::uint8_t>(m_Command);
    StoreLength();
    StoreCrc();
}

void CPackRmt::InitType(int type) noexcept
{
    Reset();
    m_Type = type & 0xFF;
    m_Length = kCloseSize;
    m_Buffer[3] = static_cast<std::uint8_t>(m_Type);
    m_Cursor = kCloseSize;
    StoreLength();
    StoreCrc();
}

bool CPackRmt::InitPack(const CPack& pack) noexcept
{
    InitCommand(static_cast<int>(RmtCommand::Packs));
    return AddPack(pack);
}

bool CPackRmt::SetData(const void* data, int n) noexcept
{
    if (n < 0 || n > kMaxData || m_Type != kTypeData || m_Length < kHeaderSize)
        return false;
    if (n > 0)
        std::memcpy(m_Buffer.data() + kHeaderSize, data, static_cast<std::size_t>(n));
    m_AckCount = 0;
    m_Buffer[2] = static_cast<std::uint8_t>(m_Buffer[2] & 0xF0);
    m_Length = kHeaderSize + n;
    StoreLength();
    StoreCrc();
    return true;
}

bool CPackRmt::AddPack(const CPack& pack) noexcept
{
    if (!AppendRecord(pack))
        return false;
    StoreCrc();
    return true;
}

bool CPackRmt::AppendRecord(const CPack& pack) noexcept
{
    const int n = pack.Length();
    if (m_Type != kTypeData || m_Command != 0 || m_AckCount != 0 || m_Length < kHeaderSize)
        return false;
    if (n < CPackFrame::kMinPackLength || n > CPackFrame::kMaxPackLength)
        return false;
    if (m_Length + n > kPackLimit)
        return false;
    std::uint8_t* p = m_Buffer.data() + m_Length;
    const int kind = pack.m_Kind & 0xFF;
    p[0] = static_cast<std::uint8_t>(((pack.m_RecordKind & 0x0F) << 4) | 4);
    PutU16(p + 1, static_cast<unsigned>(pack.m_Channel) & 0xFFFF);
    p[3] = static_cast<std::uint8_t>(((pack.m_RecordFlags & 0x0F) << 4) | ((kind >> 4) & 0x0F));
    p[4] = static_cast<std::uint8_t>(n + 1);
    std::memcpy(p + kRecordHeader, pack.Bytes().data(), static_cast<std::size_t>(n));
    m_Length += kRecordHeader + n;
    m_Priority = kind;
    StoreLength();
    return true;
}

bool CPackRmt::HasRecords() const noexcept
{
    if (m_Type != kTypeData || m_Command != 0)
        return false;
    return RecordAt(kHeaderSize) > 0;
}

bool CPackRmt::Merge(CPackRmt& other) noexcept
{
    const Moved moved = MergeTaking(other);
    if (moved == Moved::None)
        return false;
    // Records that all moved as they were are still in `other`: it keeps its header alone.
    if (moved == Moved::All && other.HasRecords())
        other.TruncateToHeader();
    StoreCrc();
    return true;
}

int CPackRmt::FitsWhole(const CPackRmt& other) const noexcept
{
    int length = m_Length;
    int cursor = kHeaderSize;
    const int end = other.DataEnd();
    while (cursor < end) {
        const int n = other.RecordAt(cursor);
        const std::uint8_t* rec = other.m_Buffer.data() + cursor;
        // AppendRecord's limit, on the pack's own length.
        if (n == 0 || (rec[0] & 0x0F) != kRecordHeader - 1 || length + rec[kRecordHeader - 1] - 1 > kPackLimit)
            return 0;
        length += n;
        cursor += n;
    }
    return cursor - kHeaderSize;
}

CPackRmt::Moved CPackRmt::MergeTaking(CPackRmt& other) noexcept
{
    if (m_Type != kTypeData || m_Command != 0 || m_AckCount != 0 || !other.HasRecords())
        return Moved::None;
    Moved moved = Moved::All;
    if (const int whole = FitsWhole(other); whole > 0) {
        // Every record moves as it is.
        std::memcpy(m_Buffer.data() + m_Length, other.m_Buffer.data() + kHeaderSize, static_cast<std::size_t>(whole));
        m_Length += whole;
        StoreLength();
    } else if (!MoveRecordsSplit(other)) {
        return Moved::None;
    } else if (other.HasRecords()) {
        moved = Moved::Some;
    }
    // Both ways `other` keeps its flags.
    if (other.m_ClearFlag)
        SetClearFlag();
    if (other.m_KeepOnClear)
        m_KeepOnClear = true;
    return moved;
}

bool CPackRmt::MoveRecordsSplit(CPackRmt& other) noexcept
{
    // What stays in `other`: its header and the records that do not fit.
    CPackRmt rest;
    rest.InitCommand(0);
    rest.m_Ident = other.m_Ident;
    rest.m_Buffer[1] = other.m_Buffer[1];
    rest.m_ClearFlag = other.m_ClearFlag;
    rest.m_Buffer[2] = other.m_Buffer[2] & 0x10;
    const int priority = m_Priority;
    int moved = 0;
    bool refused = false;
    other.Rewind();
    CPack pack;
    while (other.NextPack(pack)) {
        // The record's own priority nibble and kind travel unchanged.
        if (!refused && AppendRecord(pack)) {
            ++moved;
            continue;
        }
        refused = true;
        rest.AppendRecord(pack);
    }
    m_Priority = priority;
    if (moved == 0)
        return false;
    const int otherPriority = other.m_Priority;
    const bool otherKeep = other.m_KeepOnClear;
    other.Copy(rest);
    other.m_Priority = otherPriority;
    other.m_KeepOnClear = otherKeep;
    other.StoreCrc();
    return true;
}

void CPackRmt::TruncateToHeader() noexcept
{
    // As a fresh command-0 packet with this ident and clear flag: nothing after the CRC.
    std::fill(m_Buffer.begin() + kHeaderSize, m_Buffer.end(), 0);
    m_Length = kHeaderSize;
    m_AckCount = 0;
    m_Buffer[2] = static_cast<std::uint8_t>(m_Buffer[2] & 0x10);
    m_Cursor = kHeaderSize;
    m_Valid = true;
    StoreLength();
    StoreCrc();
}

bool CPackRmt::AddAcks(const std::uint8_t* idents, int n) noexcept
{
    if (n <= 0)
        return n == 0;
    if (m_Length + n > kMaxLength || m_AckCount + n > kMaxAcks)
        return false;
    std::memcpy(m_Buffer.data() + m_Length, idents, static_cast<std::size_t>(n));
    m_Length += n;
    m_AckCount += n;
    m_Buffer[2] = static_cast<std::uint8_t>((m_Buffer[2] & 0xF0) | m_AckCount);
    StoreLength();
    return true;
}

void CPackRmt::SetIdent(int ident) noexcept
{
    m_Ident = ident & 0xFF;
    m_Buffer[1] = static_cast<std::uint8_t>(m_Ident);
}

void CPackRmt::SetClearFlag() noexcept
{
    m_ClearFlag = 1;
    m_Buffer[2] = static_cast<std::uint8_t>(m_Buffer[2] | 0x10);
}

int CPackRmt::RecordAt(int cursor) const noexcept
{
    const int end = DataEnd();
    if (m_Type != kTypeData || m_Command != 0 || cursor < kHeaderSize || cursor >= end - 2)
        return 0;
    const int h = m_Buffer[static_cast<std::size_t>(cursor)] & 0x0F;
    if (cursor + h >= end)
        return 0;
    const int r = m_Buffer[static_cast<std::size_t>(cursor + h)];
    if (cursor + h + r > end || r < CPackFrame::kMinLengthByte || r > CPackFrame::kMaxLengthByte)
        return 0;
    return h + r;
}

bool CPackRmt::ReadRecord(int& cursor, CPack& pack) const noexcept
{
    const int n = RecordAt(cursor);
    if (n == 0) {
        pack.Clear();
        return false;
    }
    const std::uint8_t* rec = m_Buffer.data() + cursor;
    const int h = rec[0] & 0x0F;
    const int r = rec[h];
    pack.Parse(std::span<const std::uint8_t>(rec + h + 1, static_cast<std::size_t>(r - 1)));
    pack.m_Channel = static_cast<int>(GetU16(rec + 1));
    pack.m_Kind = (rec[3] & 0x0F) * 16;
    pack.m_RecordKind = rec[0] >> 4;
    pack.m_RecordFlags = rec[3] >> 4;
    cursor += n;
    return true;
}

std::span<const std::uint8_t> CPackRmt::Data() const noexcept
{
    const int n = DataEnd() - kHeaderSize;
    if (m_Type != kTypeData || n <= 0)
        return {};
    return std::span<const std::uint8_t>(m_Buffer.data() + kHeaderSize, static_cast<std::size_t>(n));
}

bool CPackRmt::GetData(void* out, int& n, int capacity) const noexcept
{
    const auto data = Data();
    if (static_cast<int>(data.size()) > capacity) {
        n = 0;
        return false;
    }
    n = static_cast<int>(data.size());
    if (n > 0)
        std::memcpy(out, data.data(), data.size());
    return true;
}

const std::uint8_t* CPackRmt::GetAcks(int& count) const noexcept
{
    count = m_AckCount;
    return m_Buffer.data() + (m_Length - m_AckCount);
}

std::span<const std::uint8_t> CPackRmt::Acks() const noexcept
{
    if (m_Type != kTypeData || m_AckCount <= 0)
        return {};
    return std::span<const std::uint8_t>(m_Buffer.data() + (m_Length - m_AckCount),
                                         static_cast<std::size_t>(m_AckCount));
}

bool CPackRmt::IsDataPacket() const noexcept
{
    return m_Type == kTypeData && (m_Command != 0 || DataEnd() - kHeaderSize > 0);
}

void CPackRmt::Copy(const CPackRmt& other) noexcept
{
    *this = other;
    m_Cursor = kHeaderSize;
}

void CPackRmt::CalcCrc(std::uint8_t& low, std::uint8_t& high) const noexcept
{
    const int n = std::clamp(m_Length, 0, kBufferSize - 2);
    const std::uint16_t crc = Crc16(std::span<const std::uint8_t>(m_Buffer.data(), static_cast<std::size_t>(n)));
    low = static_cast<std::uint8_t>(crc);
    high = static_cast<std::uint8_t>(crc >> 8);
}

bool CPackRmt::CheckCrc() const noexcept
{
    if (m_Length < 0 || m_Length > kMaxLength)
        return false;
    std::uint8_t low = 0, high = 0;
    CalcCrc(low, high);
    return m_Buffer[static_cast<std::size_t>(m_Length)] == low &&
        m_Buffer[static_cast<std::size_t>(m_Length) + 1] == high;
}

int CPackRmt::Encode(std::uint8_t* out, int capacity, const CIdeaKey& key, RmtRandom& random) noexcept
{
    if (m_Length < kCloseSize || m_Length > kMaxLength)
        return 0;
    StoreLength();
    StoreCrc();
    const int clear = m_Length + 2;
    const int blocks = (clear + 7) / 8;
    if (blocks > kMaxBlocks)
        return 0;
    for (int i = clear; i < blocks * 8; ++i)
        m_Buffer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(random.Next());
    const int trailer = static_cast<int>(random.Next() & 3);
    if (capacity < blocks * 8 + trailer)
        return 0;
    key.Encrypt(m_Buffer.data(), out, blocks);
    for (int i = 0; i < trailer; ++i)
        out[blocks * 8 + i] = static_cast<std::uint8_t>(random.Next());
    // The padding is not part of the packet.
    std::fill(m_Buffer.begin() + clear, m_Buffer.begin() + blocks * 8, 0);
    return blocks * 8 + trailer;
}

bool CPackRmt::Decode(const std::uint8_t* datagram, int length, const CIdeaKey& key) noexcept
{
    Reset();
    const int blocks = length > 0 ? length / 8 : 0;
    if (blocks > kMaxBlocks) {
        m_Valid = false;
        return false;
    }
    key.Decrypt(datagram, m_Buffer.data(), blocks);
    if (!ParseHeader(blocks))
        return false;
    m_Valid = CheckCrc();
    if (m_Valid) {
        // Padding is no part of the packet.
        std::fill(m_Buffer.begin() + m_Length + 2, m_Buffer.end(), 0);
    }
    return m_Valid;
}

bool CPackRmt::ParseHeader(int blocks) noexcept
{
    m_Length = m_Buffer[0];
    m_Ident = m_Buffer[1];
    m_AckCount = m_Buffer[2] & 0x0F;
    m_ClearFlag = (m_Buffer[2] >> 4) & 1;
    m_Type = m_Buffer[3];
    m_Command = 0;
    m_Cursor = kHeaderSize;
    m_Valid = false;
    if (m_Length < kCloseSize || m_Length > kMaxLength || m_Length + 2 > 8 * blocks)
        return false;
    if (m_Type == kTypeData) {
        if (m_Length < kHeaderSize || m_AckCount > m_Length - kHeaderSize)
            return false;
        m_Command = m_Buffer[4];
        m_Valid = true;
    } else if (m_Type == kTypeClose) {
        m_AckCount = 0;
        m_Cursor = kCloseSize;
        m_Valid = true;
    }
    return m_Valid;
}
