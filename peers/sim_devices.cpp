#include "peers/sim_devices.h"

#include "core/bus/device_replies.h"
#include "core/bus/nvram_sextets.h"
#include "core/bus/self_test_pack.h"
#include "peers/sim_monitor_unit.h"
#include "peers/sim_station.h"
#include "core/text/name_table.h"

#include <algorithm>

namespace peers {

namespace {

constexpr int kIdentifySub = 0;
constexpr int kNvramSub = 15;
// The trailer after the data of a command-26 answer, as a tail value: 0 gives 00 00, 2 gives
// 00 20 (the last sextet's bit 0x20: refused).
constexpr int kTrailerConfirmed = 0;
constexpr int kTrailerRefused = 2;
constexpr int kBlockError = 1;

constexpr NamedValue<RequestKind> kRequestNames[] = {
    {RequestKind::Any, "any"},
    {RequestKind::Identify, "identify"},
    {RequestKind::WordRead, "word-read"},
    {RequestKind::ByteWrite, "byte-write"},
    {RequestKind::NodeInfo, "node-info"},
    {RequestKind::BlockRead, "block-read"},
    {RequestKind::BlockWrite, "block-write"},
    {RequestKind::Restart, "restart"},
    {RequestKind::Other, "other"},
    {RequestKind::SelfTest, "self-test"},
};

constexpr NamedValue<DeviceFaultAction> kActionNames[] = {
    {DeviceFaultAction::NoAnswer, "no-answer"},
    {DeviceFaultAction::LateAnswer, "late"},
    {DeviceFaultAction::Refuse, "refuse"},
    {DeviceFaultAction::BusyThenReady, "busy"},
};

std::uint8_t Sextet(int v) { return static_cast<std::uint8_t>(v & 0x3F); }

// The request as the bus sees it: which device, what it asks, at which word, byte or offset.
struct Classified {
    DeviceKey key;
    RequestKind kind = RequestKind::Other;
    int at = -1;
    bool malformed = false;
};

Classified Classify(int channel, const CPack& p)
{
    Classified c;
    c.key = {channel, p.m_DstModule, p.m_DstSlot, kNodeAddress};
    switch (p.Command()) {
    case PackCommand::DeviceRequest:
        c.key.address = p.m_Address;
        if (p.m_SubCommand == kIdentifySub) {
            c.kind = RequestKind::Identify;
        } else if (p.m_SubCommand == kNvramSub) {
            const int d0 = p.GetByte(2), d1 = p.GetByte(3);
            c.malformed = p.Length() < 12;
            if ((d1 & 0x02) != 0) {
                c.kind = RequestKind::ByteWrite;
                c.at = (d0 & 0x3F) | ((d1 & 1) << 6) | (((d1 >> 2) & 0x0F) << 7);
            } else {
                c.kind = RequestKind::WordRead;
                c.at = (d0 & 0x3F) | ((d1 & 1) << 6);
            }
        } else if (p.m_SubCommand == kSelfTestSubCommand) {
            c.kind = RequestKind::SelfTest;
            c.at = p.GetByte(2);
        }
        break;
    case PackCommand::NodeInfoRequest:
        c.kind = RequestKind::NodeInfo;
        break;
    case PackCommand::MemoryRequest: {
        int address = 0, count = 0;
        std::uint8_t none[1];
        const int write = p.GetMemoryData(address, count, std::span<std::uint8_t>(none, 0));
        c.kind = write == 1 ? RequestKind::BlockWrite : RequestKind::BlockRead;
        c.at = address;
        c.malformed = p.Length() < 10 || (write != 0 && write != 1);
        break;
    }
    case PackCommand::Restart:
        c.kind = RequestKind::Restart;
        break;
    default:
        break;
    }
    return c;
}

CPack MemoryAnswer(const DeviceKey& node, const CPack& request, int address, int count, int status,
                   std::span<const std::uint8_t> bytes)
{
    CPack answer;
    BuildMemoryReply(answer, request.m_SrcModule, request.m_SrcSlot, node.module, node.slot, address, count, status,
                     bytes);
    return answer;
}

} // namespace

std::string DeviceKey::ToString() const
{
    std::string text = std::to_string(channel) + ":" + std::to_string(module) + ":" + std::to_string(slot);
    if (address != kNodeAddress)
        text += ":" + std::to_string(address);
    return text;
}

const char* RequestKindName(RequestKind kind) { return NameOf(kRequestNames, kind, "other"); }

bool ParseRequestKind(const std::string& name, RequestKind& out) { return ValueOf(kRequestNames, name, out); }

bool ParseDeviceFaultAction(const std::string& name, DeviceFaultAction& out)
{
    return ValueOf(kActionNames, name, out);
}

std::array<std::uint8_t, kLiftUnitNvramBytes> LiftUnitConfig::DefaultNvram()
{
    std::array<std::uint8_t, kLiftUnitNvramBytes> image{};
    image[0] = 0x41; // 6.5 ...
    image[1] = 0x03; // ... .3
    image[17] = 0x55;
    return image;
}

CPack LiftUnitAnswer(const DeviceKey& unit, const CPack& request, int subCommand, const std::vector<std::uint8_t>& data,
                     bool refused)
{
    CPack answer;
    const std::vector<std::uint8_t> none;
    answer.BuildCommand(request.m_SrcModule, request.m_SrcSlot, unit.module, unit.slot, unit.address & 0x7F,
                        PackCommand::DeviceReply, subCommand, refused ? none : data,
                        refused ? kTrailerRefused : kTrailerConfirmed);
    return answer;
}

// A notice of kind 1 with a value below 64 (busy 1, ready 2).
CPack SlotNotice(const DeviceKey& slot, int toModule, int toSlot, int noticeValue)
{
    CPack notice;
    const std::uint8_t data[] = {1, static_cast<std::uint8_t>(noticeValue & 0x3F)};
    notice.BuildShort(toModule, toSlot, slot.module, slot.slot, PackCommand::Notice, data);
    return notice;
}

void SimBus::AddLiftUnit(const DeviceKey& key, const LiftUnitConfig& config) { m_Units[key] = config; }

void SimBus::AddLinkController(const DeviceKey& key, const LinkControllerConfig& config)
{
    DeviceKey node = key;
    node.address = kNodeAddress;
    Controller c;
    c.config = config;
    c.config.memory.resize(kControllerMemoryBytes, 0);
    m_Controllers[node] = c;
}

void SimBus::AddFault(const DeviceFault& fault) { m_Faults.push_back({fault, 0}); }

void SimBus::AddMonitorUnit(const DeviceKey& key, const MonitorUnitConfig& config)
{
    m_MonitorUnits[key] = std::make_shared<SimMonitorUnit>(config);
}

bool SimBus::FindMonitorUnit(const DeviceKey& key, SimMonitorUnit& out) const
{
    auto it = m_MonitorUnits.find(key);
    if (it == m_MonitorUnits.end())
        return false;
    out = *it->second;
    return true;
}

bool SimBus::MonitorRequest(const DeviceKey& key, const CPack& request, std::vector<Emission>& emissions,
                            DeviceEvent& event)
{
    if (m_MonitorUnits.empty())
        return false;
    DeviceKey unit = key;
    const PackCommand command = request.Command();
    if (command == PackCommand::DeviceRequest || command == PackCommand::UnitRequest) {
        unit.address = request.m_Address;
        auto it = m_MonitorUnits.find(unit);
        if (it == m_MonitorUnits.end())
            return false;
        event.device = unit;
        it->second->Request(unit, request, emissions, event);
        return true;
    }
    if (command != PackCommand::SlotReportRequest && command != PackCommand::Subscription)
        return false;
    bool found = false;
    for (auto& [k, sim] : m_MonitorUnits) {
        if (k.channel != key.channel || k.module != key.module || k.slot != key.slot)
            continue;
        sim->SlotRequest(k, request, emissions, event);
        found = true;
        if (command == PackCommand::SlotReportRequest)
            break; // the slot answers once
    }
    return found;
}

void SimBus::AddStation(const DeviceKey& key, const StationConfig& config)
{
    m_Stations[key] = std::make_shared<SimStation>(config);
}

bool SimBus::FindStation(const DeviceKey& key, SimStation& out) const
{
    auto it = m_Stations.find(key);
    if (it == m_Stations.end())
        return false;
    out = *it->second;
    return true;
}

std::vector<DeviceKey> SimBus::Stations() const
{
    std::vector<DeviceKey> keys;
    for (const auto& [key, station] : m_Stations)
        keys.push_back(key);
    return keys;
}

void SimBus::Process(int channel, const CPackFrame& frame, std::vector<Emission>& emissions,
                     std::vector<DeviceEvent>& events)
{
    if (!frame.IsValid()) {
        DeviceEvent e;
        e.device = {channel, 0, 0, kNodeAddress};
        e.outcome = "frame does not split into packs";
        events.push_back(e);
        return;
    }
    CPack request;
    for (auto packs = frame.Packs(); packs.Next(request);) {
        DeviceEvent e;
        Handle(channel, request, emissions, e);
        events.push_back(e);
    }
}

const DeviceFault* SimBus::FaultFor(const DeviceKey& key, RequestKind kind, int at)
{
    for (Fault& f : m_Faults) {
        const DeviceFault& d = f.fault;
        if (d.device != key || (d.request != RequestKind::Any && d.request != kind) || (d.at >= 0 && d.at != at))
            continue;
        ++f.seen;
        if (f.seen <= d.skip || (d.count >= 0 && f.seen > d.skip + d.count))
            continue;
        return &f.fault;
    }
    return nullptr;
}

void SimBus::Handle(int channel, const CPack& request, std::vector<Emission>& emissions, DeviceEvent& event)
{
    const Classified c = Classify(channel, request);
    event.device = c.key;
    event.request = c.kind;
    event.at = c.at;

    if (MonitorRequest(c.key, request, emissions, event))
        return;
    // Device requests go to the unit at the bus address, everything else to the slot's node.
    const bool unitRequest = request.Command() == PackCommand::DeviceRequest;
    if (auto station = unitRequest ? m_Stations.find(c.key) : m_Stations.end(); station != m_Stations.end()) {
        station->second->Request(c.key, request, emissions, event);
        return;
    }
    auto unit = unitRequest ? m_Units.find(c.key) : m_Units.end();
    auto controller = unitRequest ? m_Controllers.end() : m_Controllers.find(c.key);
    if (unit == m_Units.end() && controller == m_Controllers.end()) {
        event.outcome = "no device";
        return;
    }

    const DeviceFault* fault = FaultFor(c.key, c.kind, c.at);
    platform::Duration delay{};
    bool refuse = false;
    if (fault != nullptr) {
        switch (fault->action) {
        case DeviceFaultAction::NoAnswer:
            event.outcome = "fault no-answer";
            return;
        case DeviceFaultAction::BusyThenReady:
            emissions.push_back({{}, SlotNotice(c.key, request.m_SrcModule, request.m_SrcSlot, CPack::kNoticeBusy)});
            emissions.push_back(
                {fault->delay, SlotNotice(c.key, request.m_SrcModule, request.m_SrcSlot, CPack::kNoticeReady)});
            event.outcome = "fault busy";
            return;
        case DeviceFaultAction::LateAnswer:
            delay = fault->delay;
            break;
        case DeviceFaultAction::Refuse:
            refuse = true;
            break;
        }
    }

    std::vector<CPack> answers;
    if (unit != m_Units.end())
        LiftUnitRequest(unit->second, request, c.kind, c.at, refuse || c.malformed, answers, event);
    else
        ControllerRequest(controller->second, request, c.kind, refuse || c.malformed, answers, event);
    if (fault != nullptr && fault->action == DeviceFaultAction::LateAnswer && !answers.empty())
        event.outcome += " late";
    for (CPack& a : answers)
        emissions.push_back({delay, a});
}

void SimBus::LiftUnitRequest(LiftUnitConfig& unit, const CPack& request, RequestKind kind, int at, bool refuse,
                             std::vector<CPack>& answers, DeviceEvent& event)
{
    const DeviceKey& key = event.device;
    switch (kind) {
    case RequestKind::Identify: {
        const std::vector<std::uint8_t> data{Sextet(unit.type), static_cast<std::uint8_t>((unit.flags & 3) << 2),
                                             static_cast<std::uint8_t>((unit.nvramAccess ? 0x08 : 0) |
                                                                       (unit.iap ? 0x10 : 0) |
                                                                       (unit.selfTest.supported ? 0x04 : 0)),
                                             Sextet(unit.subtype)};
        answers.push_back(LiftUnitAnswer(key, request, kIdentifySub, data, refuse));
        event.outcome = refuse ? "refused" : "answered";
        return;
    }
    case RequestKind::WordRead: {
        if (refuse || !unit.nvramAccess || at < 0 || static_cast<std::size_t>(at) >= kLiftUnitNvramWords) {
            answers.push_back(LiftUnitAnswer(key, request, kNvramSub, {}, true));
            event.outcome = "refused";
            return;
        }
        const std::size_t w = static_cast<std::size_t>(at);
        const int value = unit.nvram[2 * w] | (unit.nvram[2 * w + 1] << 8);
        const auto data = WordReadSextets(at, value);
        answers.push_back(
            LiftUnitAnswer(key, request, kNvramSub, std::vector<std::uint8_t>(data.begin(), data.end()), false));
        event.outcome = "answered";
        return;
    }
    case RequestKind::ByteWrite: {
        if (refuse || !unit.nvramAccess || at < 0 || static_cast<std::size_t>(at) >= kLiftUnitNvramBytes) {
            answers.push_back(LiftUnitAnswer(key, request, kNvramSub, {}, true));
            event.outcome = "refused";
            return;
        }
        const int value = ((request.GetByte(4) >> 4) & 3) | ((request.GetByte(5) & 0x3F) << 2);
        unit.nvram[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(value);
        const auto data = ByteWriteSextets(at, value);
        answers.push_back(
            LiftUnitAnswer(key, request, kNvramSub, std::vector<std::uint8_t>(data.begin(), data.end()), false));
        event.outcome = "written";
        return;
    }
    case RequestKind::SelfTest:
        SelfTestAnswer(key, unit, request, refuse, answers, event);
        return;
    default:
        event.outcome = "not simulated";
        return;
    }
}

void SimBus::ControllerRequest(Controller& controller, const CPack& request, RequestKind kind, bool refuse,
                               std::vector<CPack>& answers, DeviceEvent& event)
{
    DeviceKey node = event.device;
    node.address = kNodeAddress;
    LinkControllerConfig& config = controller.config;
    switch (kind) {
    case RequestKind::NodeInfo: {
        if (refuse) {
            event.outcome = "refused";
            return;
        }
        const SextetPair admin = PackPair(config.adminModule, config.adminSlot);
        std::vector<std::uint8_t> data{admin.first, admin.second, Sextet(config.nodeKind)};
        for (int v : config.info)
            data.push_back(Sextet(v));
        data.insert(data.end(), {0, 0, 0});
        CPack answer;
        answer.BuildShort(request.m_SrcModule, request.m_SrcSlot, node.module, node.slot, PackCommand::NodeInfo, data);
        answers.push_back(answer);
        event.outcome = "answered";
        return;
    }
    case RequestKind::BlockRead: {
        int address = 0, count = 0;
        std::uint8_t none[1];
        request.GetMemoryData(address, count, std::span<std::uint8_t>(none, 0));
        if (refuse || count > kMaxBlockRead ||
            static_cast<std::size_t>(address) + static_cast<std::size_t>(count) > kControllerMemoryBytes) {
            answers.push_back(MemoryAnswer(node, request, address, count, kBlockError, {}));
            event.outcome = "refused";
            return;
        }
        answers.push_back(MemoryAnswer(
            node, request, address, count, 0,
            std::span(config.memory).subspan(static_cast<std::size_t>(address), static_cast<std::size_t>(count))));
        event.outcome = "answered";
        return;
    }
    case RequestKind::BlockWrite: {
        int address = 0, count = 0;
        std::array<std::uint8_t, 36> buffer{};
        request.GetMemoryData(address, count, buffer);
        const std::size_t carried = request.Length() > 10 ? static_cast<std::size_t>(request.Length() - 10) / 4 * 3 : 0;
        if (refuse || count > CPack::kMaxMemoryWrite || static_cast<std::size_t>(count) > carried ||
            static_cast<std::size_t>(address) + static_cast<std::size_t>(count) > kControllerMemoryBytes) {
            answers.push_back(MemoryAnswer(node, request, address, count, kBlockError, {}));
            event.outcome = "refused";
            return;
        }
        std::copy_n(buffer.begin(), count, config.memory.begin() + address);
        answers.push_back(MemoryAnswer(node, request, address, count, 0, {}));
        event.outcome = "written";
        return;
    }
    case RequestKind::Restart:
        ++controller.restarts;
        event.outcome = "restarted";
        return;
    default:
        event.outcome = "not simulated";
        return;
    }
}

bool SimBus::FindLiftUnit(const DeviceKey& key, LiftUnitConfig& out) const
{
    auto it = m_Units.find(key);
    if (it == m_Units.end())
        return false;
    out = it->second;
    return true;
}

bool SimBus::FindLinkController(const DeviceKey& key, LinkControllerConfig& out) const
{
    DeviceKey node = key;
    node.address = kNodeAddress;
    auto it = m_Controllers.find(node);
    if (it == m_Controllers.end())
        return false;
    out = it->second.config;
    return true;
}

int SimBus::Restarts(const DeviceKey& key) const
{
    DeviceKey node = key;
    node.address = kNodeAddress;
    auto it = m_Controllers.find(node);
    return it == m_Controllers.end() ? 0 : it->second.restarts;
}

std::vector<DeviceKey> SimBus::LiftUnits() const
{
    std::vector<DeviceKey> keys;
    for (const auto& [key, unit] : m_Units)
        keys.push_back(key);
    return keys;
}

std::vector<DeviceKey> SimBus::LinkControllers() const
{
    std::vector<DeviceKey> keys;
    for (const auto& [key, c] : m_Controllers)
        keys.push_back(key);
    return keys;
}

} // namespace peers
