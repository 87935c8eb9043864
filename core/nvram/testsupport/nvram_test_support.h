#pragma once

// Test-only: a lift unit or link controller answering the worker's requests straight into
// the exchange, as the window would after receiving them, with scripted faults.

#include "core/bus/pack.h"
#include "core/nvram/nvram_exchange.h"
#include "core/nvram/nvram_job.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace nvram::testing {

inline constexpr int kModule = 5;
inline constexpr int kSlot = 3;
inline constexpr int kAddress = 2;
inline constexpr int kOwnModule = 255;
inline constexpr int kOwnSlot = 15;

// The texts of the program's table that the jobs use.
inline std::string Texts(int id)
{
    static const std::map<int, std::string> texts = {
        {3107, "Определение параметров..."},
        {3108, "Выгрузка..."},
        {3109, "Загрузка..."},
        {3110, "Выгрузка %d/%d"},
        {3111, "Загрузка %d/%d"},
        {3112, "Загрузка 17"},
        {3113, "Устройство не поддерживает чтение/запись NVRAM или не отвечает"},
        {3115, "Нет ответа на запрос слова %d"},
        {3116, "Нет ответа на запись байта %d"},
        {3117, "Устройство не отвечает или не ВЕЛН+"},
        {3118, "Ошибка при открытии файла "},
        {3119, "Ошибка при выводе в файл "},
        {3120, "Ошибка при определении размера файла "},
        {3121, "Ошибка при чтении файла "},
        {3122, "%d - выгрузка NVRAM в файл %s"},
        {3123, "%d:%d:%d:%d - выгрузка NVRAM в файл %s"},
        {3124, "%d:%d:%d - выгрузка NVRAM в файл %s"},
        {3125, "%d - загрузка NVRAM из файла %s"},
        {3126, "%d:%d:%d:%d - загрузка NVRAM из файла %s"},
        {3127, "%d:%d:%d - загрузка NVRAM из файла %s"},
        {3128, "Версии микропрограмм в файле и в блоке не соответсвуют, все равно загрузить ?"},
        {3129, "Образ NVRAM в файле не активен, все равно загрузить ?"},
        {3133, "Неверный ответ на запрос слова %d"},
        {3134, "Неверный ответ на запись байта %d"},
        {3137, "Файл %s: %d байт, нужно 64"},
        {3139, "Файл %s: %d байт, нужно от 1 до 2048"},
        {3141, "Выгрузка остановлена на слове %d из %d."},
        {3142, "Выгрузка остановлена на блоке %d из %d."},
        {3143, "Загрузка остановлена на байте %d из %d."},
        {3144, "Загрузка остановлена на блоке %d из %d."},
        {3145, "Загрузка остановлена на байте 17."},
        {3146, "Файл %s прежний."},
        {3147, "%s в %s."},
        {3148, "Блок не активен."},
        {3149, "Ни одной записи."},
        {3150, "Без перезапуска: %s из %d."},
    };
    const auto it = texts.find(id);
    return it == texts.end() ? "String" + std::to_string(id) : it->second;
}

// Packs as the device sends them: from (kModule, kSlot) to the program's own address.
inline CPack DevicePack(int command, std::vector<std::uint8_t> tail)
{
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(kModule >> 2),
                                       static_cast<std::uint8_t>(((kModule << 4) & 0x30) | kSlot),
                                       static_cast<std::uint8_t>(kOwnModule >> 2),
                                       static_cast<std::uint8_t>(((kOwnModule << 4) & 0x30) | kOwnSlot),
                                       0,
                                       static_cast<std::uint8_t>(command)};
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    CPack pack;
    pack.Parse(bytes);
    return pack;
}

// A command-26 answer: address pair, data sextets and the trailer (00 00 confirms, 00 20 refuses).
inline CPack DeviceReply(int address, int sub, std::vector<std::uint8_t> data, bool refused = false)
{
    std::vector<std::uint8_t> tail = {static_cast<std::uint8_t>((address >> 2) & 0x3F),
                                      static_cast<std::uint8_t>(((address << 4) & 0x30) | (sub & 0x0F))};
    tail.insert(tail.end(), data.begin(), data.end());
    tail.push_back(0);
    tail.push_back(refused ? 0x20 : 0);
    return DevicePack(26, tail);
}

inline CPack WordReadReply(int word, std::uint16_t value, int address = kAddress)
{
    return DeviceReply(
        address, kSubNvram,
        {static_cast<std::uint8_t>(word & 0x3F), static_cast<std::uint8_t>(((word >> 6) & 1) | ((value & 0x0F) << 2)),
         static_cast<std::uint8_t>((value >> 4) & 0x3F), static_cast<std::uint8_t>((value >> 10) & 0x3F)});
}

inline CPack ByteWriteReply(int byteAddress, std::uint8_t value)
{
    const auto d = ByteWriteData(byteAddress, value);
    return DeviceReply(kAddress, kSubNvram, {d[0], d[1], d[2], d[3]});
}

// A notice of kind 1 as the devices and Kvintor's synthetic notices send it: the value in
// 6-bit groups, least significant first, up to the highest non-zero one.
inline CPack Notice(std::int64_t value)
{
    std::vector<std::uint8_t> tail{1};
    for (; value != 0; value >>= 6)
        tail.push_back(static_cast<std::uint8_t>(value & 0x3F));
    return DevicePack(31, tail);
}

// A notice of another kind: byte 6 = kind, then the given bytes.
inline CPack NoticeOfKind(int kind, std::vector<std::uint8_t> rest = {})
{
    rest.insert(rest.begin(), static_cast<std::uint8_t>(kind));
    return DevicePack(31, rest);
}

inline CPack NodeInfoReply(int nodeKind, int major, int minor)
{
    // Two bytes before the kind (address pair position), then kind and four values.
    return DevicePack(8,
                      {0, 0, static_cast<std::uint8_t>(nodeKind), static_cast<std::uint8_t>(major),
                       static_cast<std::uint8_t>(minor), 0, 0});
}

// A memory reply: address pair, count, status, data as octets.
inline CPack MemoryReply(int offset, int count, int status, std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> tail = {static_cast<std::uint8_t>(offset & 0x3F),
                                      static_cast<std::uint8_t>((offset >> 6) & 0x3F),
                                      static_cast<std::uint8_t>(count & 0x3F), static_cast<std::uint8_t>(status)};
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::uint8_t b0 = data[i];
        const std::uint8_t b1 = i + 1 < data.size() ? data[i + 1] : 0;
        const std::uint8_t b2 = i + 2 < data.size() ? data[i + 2] : 0;
        const auto s = PackOctets(b0, b1, b2);
        tail.insert(tail.end(), s.begin(), s.end());
    }
    return DevicePack(13, tail);
}

// What the device does with one request.
enum class Act {
    Answer,        // the proper answer
    Refuse,        // a refusal (word and identify requests)
    Bad,           // an answer too short to decode
    Silent,        // nothing
    BusyThenReady, // a busy notice and at once a ready notice, no answer
    Busy,          // a busy notice only; the test sends ready
    WrongAddress,  // an answer for another word or offset
    BadStatus,     // a memory reply with a non-zero status
};

class FakeDevice final : public INvramRequests {
public:
    explicit FakeDevice(CNvramExchange& exchange) : m_Exchange(exchange)
    {
        for (int i = 0; i < kLiftUnitImageSize; ++i)
            nvram[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xA0 + i);
        nvram[0] = 0x41; // version 6.5.3
        nvram[1] = 0x03;
        nvram[kStateByte] = kStateActive;
        nvram[63] = 0xFE; // word 31 = 0xFExx: above 0x8000
        for (int i = 0; i < kLinkControllerImageSize; ++i)
            memory[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
    }

    // The next acts, one per request; an empty script answers.
    void Script(std::initializer_list<Act> acts)
    {
        std::lock_guard lock(m_Lock);
        m_Script.insert(m_Script.end(), acts);
    }
    std::vector<std::string> Sent() const
    {
        std::lock_guard lock(m_Lock);
        return m_Sent;
    }

    void Identify() override
    {
        const Act act = Next("I");
        if (Common(act))
            return;
        if (act == Act::Refuse) {
            m_Exchange.OnPack(DeviceReply(kAddress, kSubIdentify, {}, true));
            return;
        }
        m_Exchange.OnPack(
            DeviceReply(kAddress, kSubIdentify,
                        {static_cast<std::uint8_t>(unitType), 0x04, static_cast<std::uint8_t>(nvramSupport ? 0x08 : 0),
                         static_cast<std::uint8_t>(unitSubtype)}));
    }
    void NodeInfo() override
    {
        if (Common(Next("N")))
            return;
        m_Exchange.OnPack(NodeInfoReply(nodeKind, 2, 7));
    }
    void ReadWord(int word) override
    {
        const Act act = Next("R" + std::to_string(word));
        if (Common(act))
            return;
        const auto at = static_cast<std::size_t>(word) * 2;
        const auto value = static_cast<std::uint16_t>(nvram[at] | (nvram[at + 1] << 8));
        switch (act) {
        case Act::Refuse:
            m_Exchange.OnPack(DeviceReply(kAddress, kSubNvram, {static_cast<std::uint8_t>(word), 0, 0, 0}, true));
            break;
        case Act::Bad: // 11 sextets: too short to decode
            m_Exchange.OnPack(DeviceReply(kAddress, kSubNvram, {static_cast<std::uint8_t>(word)}));
            break;
        case Act::WrongAddress:
            m_Exchange.OnPack(WordReadReply(word + 1, value));
            break;
        default:
            m_Exchange.OnPack(WordReadReply(word, value));
        }
    }
    void WriteByte(int address, std::uint8_t value) override
    {
        const Act act = Next("W" + std::to_string(address) + "=" + std::to_string(value));
        if (Common(act))
            return;
        if (act == Act::Refuse) {
            const auto d = ByteWriteData(address, value);
            m_Exchange.OnPack(DeviceReply(kAddress, kSubNvram, {d[0], d[1], d[2], d[3]}, true));
            return;
        }
        if (act == Act::Bad) {
            m_Exchange.OnPack(DeviceReply(kAddress, kSubNvram, {static_cast<std::uint8_t>(address)}));
            return;
        }
        nvram[static_cast<std::size_t>(address)] = value;
        writeOrder.push_back(address);
        m_Exchange.OnPack(ByteWriteReply(act == Act::WrongAddress ? address + 1 : address, value));
    }
    void ReadBlock(int offset) override
    {
        const Act act = Next("B" + std::to_string(offset));
        if (Common(act))
            return;
        const auto data = std::span<const std::uint8_t>(memory).subspan(static_cast<std::size_t>(offset), kBlockSize);
        m_Exchange.OnPack(MemoryReply(act == Act::WrongAddress ? offset + 32 : offset, kBlockSize,
                                      act == Act::BadStatus ? 1 : 0, data));
    }
    void WriteBlock(int offset, std::span<const std::uint8_t> data) override
    {
        const Act act = Next("BW" + std::to_string(offset) + ":" + std::to_string(data.size()));
        if (Common(act))
            return;
        if (act == Act::Answer) {
            std::copy(data.begin(), data.end(), memory.begin() + offset);
            blockOrder.push_back(offset);
        }
        m_Exchange.OnPack(MemoryReply(act == Act::WrongAddress ? offset + 32 : offset, static_cast<int>(data.size()),
                                      act == Act::BadStatus ? 1 : 0, {}));
    }
    void Restart() override { Next("X"); }

    std::array<std::uint8_t, kLiftUnitImageSize> nvram{};
    std::array<std::uint8_t, kLinkControllerImageSize> memory{};
    std::vector<int> writeOrder;
    std::vector<int> blockOrder;
    int unitType = 4;
    int unitSubtype = 7;
    bool nvramSupport = true;
    int nodeKind = 37;

private:
    Act Next(const std::string& what)
    {
        std::lock_guard lock(m_Lock);
        m_Sent.push_back(what);
        if (m_Script.empty())
            return Act::Answer;
        const Act act = m_Script.front();
        m_Script.pop_front();
        return act;
    }
    // Acts that need no answer of the request's own kind; true when handled.
    bool Common(Act act)
    {
        switch (act) {
        case Act::Silent:
            return true;
        case Act::Busy:
            m_Exchange.OnPack(Notice(CPack::kNoticeBusy));
            return true;
        case Act::BusyThenReady:
            m_Exchange.OnPack(Notice(CPack::kNoticeBusy));
            m_Exchange.OnPack(Notice(CPack::kNoticeReady));
            return true;
        default:
            return false;
        }
    }

    CNvramExchange& m_Exchange;
    mutable std::mutex m_Lock;
    std::deque<Act> m_Script;
    std::vector<std::string> m_Sent;
};

// Collects what a job shows.
class RecordingHost final : public INvramJobHost {
public:
    void ShowStep(const std::string& step) override
    {
        std::function<void(const std::string&)> seen;
        {
            std::lock_guard lock(m_Lock);
            m_Steps.push_back(step);
            seen = m_OnStep;
        }
        if (seen)
            seen(step);
    }
    // Called with each step as the job shows it (on the job's thread).
    void OnStep(std::function<void(const std::string&)> seen)
    {
        std::lock_guard lock(m_Lock);
        m_OnStep = std::move(seen);
    }
    void WriteLog(const std::string& line) override
    {
        std::lock_guard lock(m_Lock);
        m_Log.push_back(line);
    }
    std::vector<std::string> Steps() const
    {
        std::lock_guard lock(m_Lock);
        return m_Steps;
    }
    std::vector<std::string> Log() const
    {
        std::lock_guard lock(m_Lock);
        return m_Log;
    }

private:
    mutable std::mutex m_Lock;
    std::vector<std::string> m_Steps;
    std::vector<std::string> m_Log;
    std::function<void(const std::string&)> m_OnStep;
};

} // namespace nvram::testing
