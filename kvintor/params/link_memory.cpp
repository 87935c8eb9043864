#include "kvintor/params/link_memory.h"

#include "core/bus/pack.h"
#include "kvintor/link/bus_subnet.h"
#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"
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

SendBatch::Result WriteBatch::Get() const
{
    bool all = !parts.empty();
    for (const Part& p : parts) {
        const SendBatch::Result r = p.batch->Get();
        if (r == SendBatch::Result::Failed)
            return r;
        all = all && r == SendBatch::Result::Delivered;
    }
    if (save->Over())
        return SendBatch::Result::Failed;
    return all ? SendBatch::Result::Delivered : SendBatch::Result::Pending;
}

void WriteBatch::Cancel() const { save->Cancel(); }

std::string WriteBatch::Confirmed() const
{
    // Runs of numbers as "a" or "a–b", joined by ", ".
    auto runs = [](std::vector<std::pair<int, int>> spans) {
        std::sort(spans.begin(), spans.end());
        std::vector<std::pair<int, int>> joined;
        for (const auto& s : spans) {
            if (!joined.empty() && s.first <= joined.back().second + 1)
                joined.back().second = std::max(joined.back().second, s.second);
            else
                joined.push_back(s);
        }
        std::string out;
        for (const auto& [first, last] : joined) {
            if (!out.empty())
                out += ", ";
            out += std::to_string(first);
            if (last != first)
                out += "\u2013" + std::to_string(last);
        }
        return out;
    };
    std::vector<std::pair<int, int>> words, bytes;
    bool password = false;
    for (const Part& p : parts) {
        if (p.batch->Get() != SendBatch::Result::Delivered)
            continue;
        if (p.what == What::Word)
            words.push_back({p.number, p.number});
        else if (p.what == What::Block)
            bytes.push_back({p.number, p.number + p.size - 1});
        else
            password = true;
    }
    std::vector<std::string> groups;
    if (!words.empty())
        groups.push_back(kvintor::LoadString(kvintor::ids::kConfirmedWords) + " " + runs(words));
    if (!bytes.empty())
        groups.push_back(kvintor::LoadString(kvintor::ids::kConfirmedBytes) + " " + runs(bytes));
    if (password)
        groups.push_back(kvintor::LoadString(kvintor::ids::kConfirmedPassword));
    std::string out;
    for (const std::string& g : groups)
        out += (out.empty() ? "" : "; ") + g;
    return out;
}

std::optional<WriteBatch> SendWrites(KvSlot& slot, const MemoryWrites& writes)
{
    WriteBatch batch;
    bool ok = true;
    // Packs already waiting in the slot's frame are not part of the save.
    slot.Flush();
    auto one = [&](WriteBatch::What what, int number, int size, const auto& add) {
        SendBatchScope scope(batch.save);
        ok = add() && slot.Flush() && scope.Batch()->Queued() && ok;
        batch.parts.push_back({what, number, size, scope.Batch()});
    };
    for (const auto& word : writes.words)
        one(WriteBatch::What::Word, word.first, 0,
            [&] { return slot.WriteParameter(kMemoryKind, word.first, word.second); });
    for (const auto& block : writes.blocks) {
        const int size = static_cast<int>(block.second.size());
        one(WriteBatch::What::Block, block.first, size,
            [&] { return MemoryPack(slot, true, block.first, size, block.second); });
    }
    if (writes.password)
        one(WriteBatch::What::Password, kPasswordAddress, 4, [&] { return slot.WritePasswordBytes(*writes.password); });
    if (!ok) {
        batch.Cancel();
        return std::nullopt;
    }
    return batch;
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

namespace {

constexpr std::uint8_t kUndefinedCp1251 = 0x98;

bool Showable(std::uint8_t b) { return b >= 0x20 && b != 0x7F && b != kUndefinedCp1251 && b != 0xFF; }

} // namespace

std::string ReadFieldText(std::span<const std::uint8_t> bytes)
{
    std::string ansi;
    for (std::uint8_t b : bytes) {
        if (!Showable(b))
            break;
        ansi.push_back(static_cast<char>(b));
    }
    return platform::Cp1251ToUtf8(ansi).text;
}

std::optional<int> UnshownFrom(std::span<const std::uint8_t> bytes)
{
    std::size_t n = 0;
    while (n < bytes.size() && Showable(bytes[n]))
        ++n;
    if (n == bytes.size() || bytes[n] == 13 || bytes[n] == 0xFF)
        return std::nullopt;
    if (bytes[n] == 0 && std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(n), bytes.end(), [](std::uint8_t b) {
            return b == 0 || b == 0xFF;
        }))
        return std::nullopt;
    return static_cast<int>(n) + 1;
}

std::optional<int> UnwritableAt(const std::string& utf8)
{
    std::string_view rest = utf8;
    for (int place = 1; !rest.empty(); ++place) {
        const platform::Utf8Step step = platform::DecodeUtf8(rest);
        const auto ansi = platform::Utf8ToCp1251(rest.substr(0, step.length));
        if (!step.code_point || !ansi.Clean() || ansi.text.size() != 1 ||
            !Showable(static_cast<std::uint8_t>(ansi.text[0])))
            return place;
        rest.remove_prefix(step.length);
    }
    return std::nullopt;
}

} // namespace kvparams
