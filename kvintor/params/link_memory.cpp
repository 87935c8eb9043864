#include "kvintor/params/link_memory.h"

#include "core/bus/pack.h"
#include "kvintor/link/bus_subnet.h"
#include "platform/codepage.h"

#include <algorithm>

namespace kvparams {

int SoundLevelFromBytes(std::uint8_t first, std::uint8_t second) noexcept
{
    const int level = ((first << 8) | second) >> 4;
    return std::clamp(level, 1, 16);
}

std::uint16_t SoundLevelWord(int level) noexcept
{
    const auto v = static_cast<std::uint16_t>(std::clamp(level, 1, 16) * 16);
    return static_cast<std::uint16_t>(((v & 0xFF) << 8) | (v >> 8));
}

std::optional<MemoryAnswer> TakeMemoryAnswer(const CPack& pack)
{
    if (pack.Command() != PackCommand::MemoryReply)
        return std::nullopt;
    std::array<std::uint8_t, 100> buffer{};
    int address = 0;
    int count = 0;
    if (pack.GetMemoryData(address, count, buffer) != 0)
        return std::nullopt;
    // A write's acknowledgement echoes address and count without data: not a read of zeros.
    if (!pack.HoldsMemoryData())
        return std::nullopt;
    MemoryAnswer answer;
    answer.address = address;
    answer.bytes.assign(buffer.begin(),
                        buffer.begin() + std::min<std::size_t>(static_cast<std::size_t>(count), buffer.size()));
    return answer;
}

void MemoryWrites::ApplyTo(std::span<std::uint8_t> memory) const
{
    auto put = [&](std::size_t at, std::uint8_t b) {
        if (at < memory.size())
            memory[at] = b;
    };
    for (const auto& [n, v] : words) {
        put(static_cast<std::size_t>(2 * n), static_cast<std::uint8_t>(v & 0xFF));
        put(static_cast<std::size_t>(2 * n + 1), static_cast<std::uint8_t>(v >> 8));
    }
    for (const auto& [address, bytes] : blocks)
        for (std::size_t i = 0; i < bytes.size(); ++i)
            put(static_cast<std::size_t>(address) + i, bytes[i]);
    if (password)
        for (std::size_t i = 0; i < 4; ++i)
            put(static_cast<std::size_t>(kPasswordAddress) + i, (*password)[i]);
}

namespace {

bool MemoryPack(KvSlot& slot, bool write, int address, int count, std::span<const std::uint8_t> data)
{
    CPult* subnet = slot.Subnet();
    if (subnet == nullptr || slot.m_Module == nullptr)
        return false;
    CPack pack;
    if (!pack.BuildMemoryRequest(slot.m_Module->m_Number, slot.m_Number, subnet->m_OwnModule, subnet->m_OwnSlot, write,
                                 address, count, data))
        return false;
    return slot.AddPack(kMemoryKind, pack);
}

} // namespace

bool RequestMemory(KvSlot& slot, int address, int count) { return MemoryPack(slot, false, address, count, {}); }

std::vector<std::vector<std::pair<int, int>>> AnswerSizedGroups(const std::vector<std::pair<int, int>>& reads)
{
    constexpr int kFrameRoom = 58; // length byte + pack, after the header and the ident
    std::vector<std::vector<std::pair<int, int>>> groups;
    int used = kFrameRoom;
    for (const auto& read : reads) {
        const int need = MemoryAnswerLength(read.second) + 1;
        if (used + need > kFrameRoom) {
            groups.emplace_back();
            used = 0;
        }
        groups.back().push_back(read);
        used += need;
    }
    return groups;
}

std::shared_ptr<SendBatch> SendWrites(KvSlot& slot, const MemoryWrites& writes)
{
    SendBatchScope scope;
    bool ok = true;
    for (const auto& [n, v] : writes.words)
        ok = slot.WriteParameter(kMemoryKind, n, v) && ok;
    for (const auto& [address, bytes] : writes.blocks)
        ok = MemoryPack(slot, true, address, static_cast<int>(bytes.size()), bytes) && ok;
    if (writes.password)
        ok = slot.WritePasswordBytes(*writes.password) && ok;
    slot.Flush();
    if (!ok)
        return nullptr;
    return scope.Batch();
}

void SendRestart(KvSlot& slot)
{
    slot.Flush();
    slot.SendShort(kMemoryKind, PackCommand::Restart, 0);
    slot.FlushNoIdent();
}

bool KeyChanged(bool edited, const std::string& text) noexcept { return edited && text != kKeyPlaceholder; }

std::string KeyFieldAfterRead(std::span<const std::uint8_t> password)
{
    if (password.empty() || password[0] == 0x00 || password[0] == 0xFF)
        return {};
    return kKeyPlaceholder;
}

std::vector<std::uint8_t> FieldText(const std::string& utf8, std::size_t field)
{
    std::string ansi = platform::Utf8ToCp1251(utf8).text;
    if (ansi.size() > field)
        ansi.resize(field);
    std::vector<std::uint8_t> out(field, 0xFF);
    std::copy(ansi.begin(), ansi.end(), out.begin());
    if (ansi.size() < field)
        out[ansi.size()] = 13;
    return out;
}

std::string ReadFieldText(std::span<const std::uint8_t> bytes)
{
    std::string ansi;
    for (std::uint8_t b : bytes) {
        if (b == 0xFF || b == 13)
            break;
        ansi.push_back(static_cast<char>(b));
    }
    return platform::Cp1251ToUtf8(ansi).text;
}

} // namespace kvparams
