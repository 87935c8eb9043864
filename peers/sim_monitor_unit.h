#pragma once

// A lift unit as the lift monitor polls it: it answers the format probes (main state of 30,
// 22 or 14 bytes by the data block asked for, up to the longest format it speaks), floors,
// identification, station message and state record requests, and its slot answers the slot
// question with a report that says whether it takes subscriptions. Subscriptions (command 46)
// are recorded; the unit does not send periodic reports of its own.

#include "peers/sim_devices.h"

#include <cstdint>
#include <vector>

namespace peers {

struct MonitorUnitConfig {
    int type = 11;
    int subtype = 4;
    int format = 2; // longest main-state format answered: 0, 1 or 2; -1: answers no probe
    int floors = 9;
    int floor = 1;
    int mode = 0;
    bool takesSubscriptions = true;
    std::uint16_t stationCode = 0;
    std::vector<std::uint8_t> stateFlags = {0, 0, 0, 0}; // the state record's four flag bytes
};

class SimMonitorUnit {
public:
    explicit SimMonitorUnit(MonitorUnitConfig config) : m_Config(std::move(config)) { }

    // A device request (58, 57) to this unit.
    void Request(const DeviceKey& key, const CPack& request, std::vector<Emission>& emissions, DeviceEvent& event);
    // A request to the unit's slot: 56 (slot question) or 46 (subscription).
    void SlotRequest(const DeviceKey& key, const CPack& request, std::vector<Emission>& emissions, DeviceEvent& event);

    const MonitorUnitConfig& Config() const noexcept { return m_Config; }
    // The period code of the last subscription to sub-command 10 (0: stopped or none) and
    // how many subscriptions came.
    int PeriodCode() const noexcept { return m_PeriodCode; }
    int Subscriptions() const noexcept { return m_Subscriptions; }

private:
    MonitorUnitConfig m_Config;
    int m_PeriodCode = 0;
    int m_Subscriptions = 0;
};

} // namespace peers
