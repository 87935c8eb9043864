#include "peers/kvintor_bus/sim_node.h"

#include "platform/error_text.h"

#include "core/nvram/nvram_file.h"
#include "core/nvram/nvram_strings.h"
#include "peers/kvintor_bus/sim_iap_module.h"
#include "peers/options.h"
#include "peers/peer_texts.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace peers {

namespace {

constexpr std::size_t kMemoryBytes = 2048;
constexpr std::size_t kUnitNvramBytes = 64;
constexpr int kWordListBase = 32; // words 32..47: the lift units a local-bus controller lists

bool IsLocalBusControllerKind(int kind) { return kind == 0 || kind == 1 || (kind >= 3 && kind <= 6); }

bool IsSlotStation(int station) { return (station >= 0 && station <= 7) || (station >= 10 && station <= 14); }

int SpeedIndex(int baud) { return baud >= 38400 ? 2 : baud >= 19200 ? 1 : 0; }

// A text field as the device keeps it: the text, a carriage return when there is room for
// it, 0xFF to the end.
void PutText(std::uint8_t* at, std::size_t room, const char* text)
{
    const std::size_t n = std::min(room, std::strlen(text));
    std::fill(at, at + room, 0xFF);
    std::memcpy(at, text, n);
    if (n < room)
        at[n] = 13;
}

// An Ethernet row: header, module, slot, IP, mask, gateway, MAC, data and voice ports.
void PutEthRow(std::uint8_t* b, int module, int slot, std::array<std::uint8_t, 4> ip, int data, int voice)
{
    std::fill(b, b + 32, 0xFF);
    b[0] = 0;
    b[1] = static_cast<std::uint8_t>(module);
    b[2] = static_cast<std::uint8_t>(slot);
    std::copy(ip.begin(), ip.end(), b + 10);
    const std::uint8_t mask[4] = {255, 255, 255, 0}, gtw[4] = {10, 0, 0, 1},
                       mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::copy(mask, mask + 4, b + 14);
    std::copy(gtw, gtw + 4, b + 18);
    std::copy(mac, mac + 6, b + 22);
    b[28] = static_cast<std::uint8_t>(data >> 8);
    b[29] = static_cast<std::uint8_t>(data & 0xFF);
    b[30] = static_cast<std::uint8_t>(voice >> 8);
    b[31] = static_cast<std::uint8_t>(voice & 0xFF);
}

// A GSM row: module, slot, hold time (seconds × 2), the dial string from byte 10.
void PutGsmRow(std::uint8_t* b, int module, int slot, int hold, const char* dial)
{
    std::fill(b, b + 32, 0xFF);
    b[0] = 0;
    b[1] = static_cast<std::uint8_t>(module);
    b[2] = static_cast<std::uint8_t>(slot);
    b[5] = static_cast<std::uint8_t>(hold * 2);
    b[6] = 0;
    PutText(b + 10, 21, dial);
}

// "A:B" or "A" into a and b (b kept when absent), each 0..255.
bool ParsePair(const std::string& text, int& a, int& b, bool secondRequired)
{
    const auto colon = text.find(':');
    const auto first = OptionNumber(std::string_view(text).substr(0, colon), 0, 255);
    if (!first)
        return false;
    a = static_cast<int>(*first);
    if (colon == std::string::npos)
        return !secondRequired;
    const auto second = OptionNumber(std::string_view(text).substr(colon + 1), 0, 255);
    if (!second)
        return false;
    b = static_cast<int>(*second);
    return true;
}

// A link controller's memory takes exactly 2048 bytes, a lift unit's NVRAM exactly 64.
bool LoadMemoryFile(const std::string& path, std::size_t size, std::vector<std::uint8_t>& bytes, std::string& error)
{
    const nvram::ImageRead read = nvram::ReadImageFile(path, size);
    if (!read.Ok()) {
        error = SwitchError("--memory", "",
                            FileFailure(FileStep::Open, path, read.error != 0 ? read.error : FILE_E_NOT_REGULAR));
        return false;
    }
    if (read.size != size) {
        error = SwitchError("--memory", "",
                            ImageSizeFailure(path, static_cast<std::int64_t>(read.size), size != kMemoryBytes));
        return false;
    }
    bytes = read.bytes;
    return true;
}

} // namespace

std::shared_ptr<SimIapModule> SimFlash()
{
    auto flash = std::make_shared<SimIapModule>();
    SimIapPage& first = flash->pages[0];
    first.state = 0xAA;
    first.active = true;
    first.data.assign(96, 0x5A);
    first.hardwarePart = flash->hardwarePart;
    first.softwarePart = flash->softwarePart;
    first.descriptor = "DEMO";
    return flash;
}

SimLiftUnit SimUnit(int address, int type)
{
    SimLiftUnit u;
    u.type = type;
    u.iap = true;
    u.nvramWords[0] = 0x0341;
    u.nvramWords[8] = 0x5500;
    for (std::size_t w = 9; w < u.nvramWords.size(); ++w)
        u.nvramWords[w] = static_cast<std::uint16_t>(address * 1000 + static_cast<int>(w));
    u.flash = SimFlash();
    return u;
}

std::array<std::uint8_t, 2048> SimKindMemory(int kind, int module, int station, int baud)
{
    std::array<std::uint8_t, 2048> m{};
    std::fill(m.begin() + 128, m.end(), 0xFF);
    for (std::size_t i = 0; i < 128; ++i)
        m[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const std::uint8_t sound[4] = {0x00, 0x50, 0x01, 0x00};
    std::copy(sound, sound + 4, m.begin() + 22);
    m[26] = static_cast<std::uint8_t>(SpeedIndex(baud)); // word 13: the bus speed
    m[27] = 0x00;
    if (IsLocalBusControllerKind(kind)) {
        // The words a local-bus controller's dialog shows, low byte first: service key
        // level 2, region 77 and number 12345; signal level 4; device types Ирвень ЛБ;
        // crystal 4.3 MHz; sound "классический вариант", display "классическое для ЛБ и ИТ".
        const std::pair<int, std::uint16_t> words[] = {
            {1, 0x024D}, {2, 12345}, {8, 0x0F00}, {16, 0x0101}, {17, 0x0101}};
        for (const auto& [n, v] : words) {
            m[static_cast<std::size_t>(2 * n)] = static_cast<std::uint8_t>(v & 0xFF);
            m[static_cast<std::size_t>(2 * n + 1)] = static_cast<std::uint8_t>(v >> 8);
        }
        std::fill(m.begin() + 2 * kWordListBase, m.begin() + 2 * (kWordListBase + 16), 0);
    }
    if (kind == 39 || kind == 50) {
        const std::uint8_t timing[8] = {0x0A, 0x11, 0x04, 0x22, 0x05, 0x33, 0x0A, 0x44};
        std::copy(timing, timing + 8, m.begin() + 38);
        PutEthRow(m.data() + 128, module, station, {10, 0, 0, static_cast<std::uint8_t>(3 + station)}, 6000, 6001);
        PutEthRow(m.data() + 128 + 32 * 3, 14, 2, {10, 0, 0, 7}, 6100, 6101);
        const std::uint8_t alt[4] = {192, 168, 1, 1};
        std::copy(alt, alt + 4, m.begin() + 676);
    } else if (kind == 37 || kind == 53) {
        // Call wait, answer wait, ack wait, hold (× 2); repeats; ATD block (× 2); AutoDog.
        const std::uint8_t timing[8] = {40, 10, 4, 6, 5, 0, 10, 0xFF};
        std::copy(timing, timing + 8, m.begin() + 38);
        PutGsmRow(m.data() + 128, module, station, 0, "ATD");
        PutGsmRow(m.data() + 128 + 32, 14, 4, 30, "ATD+79001234567");
        PutText(m.data() + 928, 32, "AT+CBST=71,0,0");
    } else if (kind == 38 || kind == 41 || kind == 51 || kind == 52) {
        m[44] = 1;  // modem type
        m[45] = 16; // channel 1
        m[48] = 80; // power code
    }
    return m;
}

SimSlotConfig SimSlotOfKind(int module, int station, int kind, int baud)
{
    SimSlotConfig c;
    c.station = station;
    c.module = module;
    c.kind = kind;
    c.info = IsLocalBusControllerKind(kind) ? std::array<int, 4>{2, 10, 1, 0} : std::array<int, 4>{1, 5, 2, 0};
    c.memory = SimKindMemory(kind, module, station, baud);
    return c;
}

namespace {

void AddUnit(SimSlotConfig& slot, int address, SimLiftUnit unit)
{
    const int word = 2 * (kWordListBase + address / 16);
    std::uint16_t listed = static_cast<std::uint16_t>(slot.memory[static_cast<std::size_t>(word)] |
                                                      (slot.memory[static_cast<std::size_t>(word + 1)] << 8));
    listed = static_cast<std::uint16_t>(listed | (1u << (address % 16)));
    slot.memory[static_cast<std::size_t>(word)] = static_cast<std::uint8_t>(listed & 0xFF);
    slot.memory[static_cast<std::size_t>(word + 1)] = static_cast<std::uint8_t>(listed >> 8);
    slot.liftUnits[address] = std::move(unit);
}

void GiveFlash(SimSlotConfig& slot)
{
    slot.flash = SimFlash();
    slot.status[3] = static_cast<std::uint8_t>(slot.status[3] | 1);
}

} // namespace

SimNodeOptions DefaultSimNode(int module, int baud)
{
    SimNodeOptions node;
    node.module = module;
    node.baud = baud;
    SimSlotConfig lbc = SimSlotOfKind(module, 0, 3, baud);
    for (int a : {1, 2, 5})
        AddUnit(lbc, a, SimUnit(a, 2));
    node.stations.push_back(lbc);
    node.stations.push_back(SimSlotOfKind(module, 2, 39, baud));
    node.stations.push_back(SimSlotOfKind(module, 4, 37, baud));
    node.stations.push_back(SimSlotOfKind(module, 6, 38, baud));
    for (SimSlotConfig& s : node.stations)
        GiveFlash(s);
    return node;
}

std::optional<SimNodeOptions> ParseSimNodeSwitches(const std::vector<std::string>& args, std::string& error)
{
    SimNodeOptions node;
    // Switches after --slot belong to it; they are applied once the speed and module are known.
    struct SlotSwitches {
        int station = 0;
        int kind = 0;
        bool iap = false;
        std::string memory;
        struct Unit {
            int address = 0;
            int type = 2;
            bool iap = false;
            std::string memory;
        };
        std::vector<Unit> units;
    };
    std::vector<SlotSwitches> slots;
    bool baudGiven = false;
    bool moduleGiven = false;
    // The link layer's shapes, for every slot device of the node.
    struct Shapes {
        bool split = false;
        bool lateHalf = false;
        std::optional<long long> answerLate;
        std::optional<long long> repeatLate;
    } shapes;
    const auto milliseconds = [](std::optional<long long>& into, const std::string& v) -> std::string {
        if (into)
            return "given twice";
        const auto n = OptionNumber(v, 0, 60000);
        if (!n)
            return "takes milliseconds 0..60000";
        into = *n;
        return {};
    };
    const Option table[] = {
        {"--split-replies", false,
         [&](const std::string&) -> std::string { return std::exchange(shapes.split, true) ? "given twice" : ""; }},
        {"--late-second-half", false,
         [&](const std::string&) -> std::string { return std::exchange(shapes.lateHalf, true) ? "given twice" : ""; }},
        {"--answer-late", true, [&](const std::string& v) { return milliseconds(shapes.answerLate, v); }},
        {"--repeat-late", true, [&](const std::string& v) { return milliseconds(shapes.repeatLate, v); }},
        {"--baud", true,
         [&](const std::string& v) -> std::string {
             if (std::exchange(baudGiven, true))
                 return "given twice";
             const auto n = OptionNumber(v, 0, 38400);
             if (!n || (*n != 9600 && *n != 19200 && *n != 38400))
                 return "takes 9600, 19200 or 38400";
             node.baud = static_cast<int>(*n);
             return {};
         }},
        {"--module", true,
         [&](const std::string& v) -> std::string {
             if (std::exchange(moduleGiven, true))
                 return "given twice";
             const auto n = OptionNumber(v, 0, 254);
             if (!n)
                 return "takes 0..254";
             node.module = static_cast<int>(*n);
             return {};
         }},
        {"--slot", true,
         [&](const std::string& v) -> std::string {
             SlotSwitches s;
             // Kvintor is station 8 and 15 speaks to all; a node module's devices are the
             // slots Kvintor knows, 0..7 and 10..14.
             if (!ParsePair(v, s.station, s.kind, true) || !IsSlotStation(s.station) || s.kind > 63)
                 return "takes STATION:KIND, station 0..7 or 10..14, kind 0..63";
             for (const SlotSwitches& other : slots)
                 if (other.station == s.station)
                     return "station " + std::to_string(s.station) + " given twice";
             slots.push_back(s);
             return {};
         }},
        {"--unit", true,
         [&](const std::string& v) -> std::string {
             SlotSwitches::Unit u;
             if (slots.empty() || !IsLocalBusControllerKind(slots.back().kind))
                 return "needs a --slot of a local-bus controller (kinds 0, 1, 3..6) before it";
             if (!ParsePair(v, u.address, u.type, false) || u.address < 1 || u.address > 31 || u.type > 63)
                 return "takes ADDRESS[:TYPE], address 1..31, type 0..63";
             for (const SlotSwitches::Unit& other : slots.back().units)
                 if (other.address == u.address)
                     return "address " + std::to_string(u.address) + " given twice on slot " +
                         std::to_string(slots.back().station);
             slots.back().units.push_back(u);
             return {};
         }},
        {"--iap", false,
         [&](const std::string&) -> std::string {
             if (slots.empty())
                 return "needs a --slot before it";
             bool& iap = slots.back().units.empty() ? slots.back().iap : slots.back().units.back().iap;
             return std::exchange(iap, true) ? "given twice" : "";
         }},
        {"--memory", true,
         [&](const std::string& v) -> std::string {
             if (slots.empty())
                 return "needs a --slot before it";
             std::string& memory = slots.back().units.empty() ? slots.back().memory : slots.back().units.back().memory;
             if (!memory.empty())
                 return "given twice";
             if (v.empty())
                 return "needs a file name";
             memory = v;
             return {};
         }},
    };
    error = ParseOptions(args, table);
    if (!error.empty())
        return std::nullopt;
    if (shapes.lateHalf && !shapes.split) {
        error = SwitchError("--late-second-half", "", "needs --split-replies");
        return std::nullopt;
    }
    const auto shaped = [&](SimNodeOptions made) {
        for (SimSlotConfig& c : made.stations) {
            c.splitReplies = shapes.split;
            c.lateSecondHalf = shapes.lateHalf;
            c.answerDelay = std::chrono::milliseconds(shapes.answerLate.value_or(0));
            c.repeatDelay = std::chrono::milliseconds(shapes.repeatLate.value_or(0));
        }
        return made;
    };
    if (slots.empty())
        return shaped(DefaultSimNode(node.module, node.baud));

    for (const SlotSwitches& s : slots) {
        SimSlotConfig c = SimSlotOfKind(node.module, s.station, s.kind, node.baud);
        if (!s.memory.empty()) {
            std::vector<std::uint8_t> bytes;
            if (!LoadMemoryFile(s.memory, kMemoryBytes, bytes, error))
                return std::nullopt;
            std::copy(bytes.begin(), bytes.end(), c.memory.begin());
        }
        if (s.iap)
            GiveFlash(c);
        for (const SlotSwitches::Unit& u : s.units) {
            SimLiftUnit unit = SimUnit(u.address, u.type);
            if (!u.iap) {
                unit.flash.reset();
                unit.iap = false;
            }
            if (!u.memory.empty()) {
                std::vector<std::uint8_t> bytes;
                if (!LoadMemoryFile(u.memory, kUnitNvramBytes, bytes, error))
                    return std::nullopt;
                for (std::size_t w = 0; w < unit.nvramWords.size(); ++w)
                    unit.nvramWords[w] = static_cast<std::uint16_t>(bytes[2 * w] | (bytes[2 * w + 1] << 8));
            }
            AddUnit(c, u.address, std::move(unit));
        }
        node.stations.push_back(std::move(c));
    }
    return shaped(std::move(node));
}

std::vector<std::shared_ptr<SimSlotDevice>> AddSimNode(SimBus& bus, const SimNodeOptions& node)
{
    std::vector<std::shared_ptr<SimSlotDevice>> devices;
    for (const SimSlotConfig& c : node.stations) {
        auto device = std::make_shared<SimSlotDevice>(c);
        bus.AddStation(device);
        devices.push_back(std::move(device));
    }
    return devices;
}

} // namespace peers
