#include "peers/sim_monitor_unit.h"

namespace peers {

namespace {

// The main state of `format` as the monitor reads it: voltage, standing with closed doors at
// the floor, mode, type and subtype.
std::vector<std::uint8_t> MainStateData(const MonitorUnitConfig& c, int format)
{
    if (format == 0)
        return {0x19, 0, 0, 0}; // voltage, door state given, closed
    std::vector<std::uint8_t> data(format == 2 ? 20 : 12, 0);
    data[0] = 1;
    data[6] = static_cast<std::uint8_t>(c.floor & 0x3F);
    data[7] = static_cast<std::uint8_t>(c.mode & 0x0F);
    data[8] = static_cast<std::uint8_t>(c.type & 0x3F);
    data[9] = static_cast<std::uint8_t>(c.subtype & 0x3F);
    return data;
}

} // namespace

void SimMonitorUnit::Request(const DeviceKey& key, const CPack& request, std::vector<Emission>& emissions,
                             DeviceEvent& event)
{
    auto answer = [&](int sub, std::vector<std::uint8_t> data) {
        emissions.push_back({{}, LiftUnitAnswer(key, request, sub, data, false)});
        event.outcome = "answered";
    };
    if (request.Command() == PackCommand::UnitRequest) {
        // The state record: command 25 with the flags and the extra word.
        CPack record;
        std::vector<std::uint8_t> data = m_Config.stateFlags;
        data.resize(4, 0);
        data.push_back(0);
        data.push_back(0);
        record.BuildCommand(request.m_SrcModule, request.m_SrcSlot, key.module, key.slot, key.address,
                            PackCommand::StateReply, request.m_SubCommand, data);
        emissions.push_back({{}, record});
        event.outcome = "answered";
        return;
    }
    if (request.Command() != PackCommand::DeviceRequest)
        return;
    switch (request.m_SubCommand) {
    case 0:
        answer(0, {static_cast<std::uint8_t>(m_Config.type), 0, 0, static_cast<std::uint8_t>(m_Config.subtype)});
        return;
    case 5:
        answer(5,
               {static_cast<std::uint8_t>((m_Config.floor << 1) & 0x3F),
                static_cast<std::uint8_t>((m_Config.floors << 1) & 0x3F), 0, 0});
        return;
    case 6:
        answer(6,
               {static_cast<std::uint8_t>(m_Config.stationCode & 0x3F),
                static_cast<std::uint8_t>((m_Config.stationCode >> 6) & 0x3F),
                static_cast<std::uint8_t>(m_Config.stationCode >> 12), 0});
        return;
    case 9:
        answer(9, {0, 0, 0, 0});
        return;
    case 10: {
        // The data block names the format asked for: 2, 1, or none for 0.
        const int asked = request.Length() > 8 ? request.GetByte(2) : 0;
        if (asked > m_Config.format || asked < 0 || asked > 2) {
            event.outcome = "not answered: format";
            return;
        }
        answer(10, MainStateData(m_Config, asked));
        return;
    }
    default:
        event.outcome = "not simulated";
        return;
    }
}

void SimMonitorUnit::SlotRequest(const DeviceKey& key, const CPack& request, std::vector<Emission>& emissions,
                                 DeviceEvent& event)
{
    if (request.Command() == PackCommand::SlotReportRequest) {
        CPack report;
        std::vector<std::uint8_t> data{0, 0};
        if (m_Config.takesSubscriptions) {
            data = {0, 0, 0, 2};
        }
        report.BuildShort(request.m_SrcModule, request.m_SrcSlot, key.module, key.slot, PackCommand::SlotReport, data);
        emissions.push_back({{}, report});
        event.outcome = "answered";
        return;
    }
    if (request.Command() == PackCommand::Subscription) {
        // Bytes 11-12: the subscribed address and sub-command.
        const PairValue target = UnpackPair(request.GetByte(5) & 0x1F, request.GetByte(6));
        if (target.value == key.address && target.nibble == 10) {
            m_PeriodCode = request.GetByte(3);
            ++m_Subscriptions;
        }
        event.outcome = "subscription";
    }
}

} // namespace peers
