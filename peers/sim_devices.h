#pragma once

// Simulated devices behind the stand-in servers' lines: lift units (identification, NVRAM
// word access, busy and ready notices) and link controllers (node information, memory blocks,
// restart), with scripted faults. A bus takes the frames a program sends and answers with packs.

#include "core/bus/pack.h"
#include "core/bus/pack_frame.h"
#include "platform/clock.h"

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace peers {

class SimStation;     // peers/sim_station.h
class SimMonitorUnit; // peers/sim_monitor_unit.h
struct MonitorUnitConfig;
struct StationConfig; // peers/sim_station.h

// The slot's own node device (a link controller) has no bus address of its own.
inline constexpr int kNodeAddress = -1;
inline constexpr std::size_t kLiftUnitNvramBytes = 64;
inline constexpr std::size_t kLiftUnitNvramWords = 32;
inline constexpr std::size_t kControllerMemoryBytes = 2048;
// A memory reply of n bytes needs 10 + 4 * ceil(n / 3) sextets and a pack in a frame holds at
// most 58: reads of more than 36 bytes are answered with an error status.
inline constexpr int kMaxBlockRead = 36;

// Where a device sits: the line channel (manager: the unit's index), module, slot and bus
// address (kNodeAddress for the slot's node device).
struct DeviceKey {
    int channel = 0;
    int module = 0;
    int slot = 0;
    int address = kNodeAddress;

    auto operator<=>(const DeviceKey&) const = default;
    std::string ToString() const; // "5:1:2:3", "5:1:3" for a node device
};

// What a program asks of a device. Append only: names appear in scenarios and records.
enum class RequestKind {
    Any,
    Identify,   // command 58 sub-command 0
    WordRead,   // command 58 sub-command 15, read
    ByteWrite,  // command 58 sub-command 15, write
    NodeInfo,   // command 40
    BlockRead,  // command 45, read
    BlockWrite, // command 45, write
    Restart,    // command 39
    Other,      // any other pack
    SelfTest,   // command 58 sub-command 18; its op is the "at" of faults and records
};
const char* RequestKindName(RequestKind kind); // "word-read"
bool ParseRequestKind(const std::string& name, RequestKind& out);

enum class DeviceFaultAction {
    NoAnswer,      // the request goes unanswered
    LateAnswer,    // answered after `delay`
    Refuse,        // the answer says the device refused (lift unit: trailer 00 20; block: status 1)
    BusyThenReady, // a busy notice now, a ready notice after `delay`, the request unanswered
};
bool ParseDeviceFaultAction(const std::string& name, DeviceFaultAction& out);

struct DeviceFault {
    DeviceKey device;
    RequestKind request = RequestKind::Any;
    int at = -1;   // word number, byte address or block offset; -1 any
    int skip = 0;  // matching requests let through before the fault acts
    int count = 1; // requests it acts on; -1 every one
    DeviceFaultAction action = DeviceFaultAction::NoAnswer;
    platform::Duration delay{};
};

// The voice-path self-test of a lift unit (peers/sim_voice_path.cpp); its criterion is NVRAM
// byte 10.
struct SelfTestConfig {
    bool supported = false; // the identify reply's self-test bit
    bool available = true;  // the answer to the availability query
    int measured = 0;       // percent
    int average = 0;        // percent
    int attemptsLeft = 3;
    int attempts = 3;       // what a measurement at or above the criterion restores
    int measureResult = 72; // the quality the next measurements find
};

struct LiftUnitConfig {
    int type = 1;    // lift-unit kind (a sextet)
    int subtype = 0; // station kind served (a sextet)
    int flags = 0;   // two bits, sent in bits 2-3
    bool nvramAccess = true;
    bool iap = false; // firmware loading supported
    SelfTestConfig selfTest;
    // Word 0 = 0x0341 (version 6.5.3), byte 17 = 0x55 (image active), the rest 0.
    std::array<std::uint8_t, kLiftUnitNvramBytes> nvram = DefaultNvram();

    static std::array<std::uint8_t, kLiftUnitNvramBytes> DefaultNvram();
};

struct LinkControllerConfig {
    int nodeKind = 38;                   // a sextet; 37-39, 41, 50-53 are link controllers
    std::array<int, 4> info{1, 0, 0, 0}; // identification values; the first two are the version
    int adminModule = 0;                 // the address its identification names first
    int adminSlot = 0;
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kControllerMemoryBytes, 0);
};

// One answer of the bus: a pack from a device to the program, due after `delay`.
struct Emission {
    platform::Duration delay{};
    CPack pack;
};

// What the bus did with one request pack, for the record.
struct DeviceEvent {
    DeviceKey device;
    RequestKind request = RequestKind::Other;
    int at = -1;
    std::string outcome; // "answered", "refused", "no device", "fault no-answer", ...
};

class SimBus {
public:
    void AddLiftUnit(const DeviceKey& key, const LiftUnitConfig& config);
    // The key's address is ignored: a node device is at (channel, module, slot).
    void AddLinkController(const DeviceKey& key, const LinkControllerConfig& config);
    void AddFault(const DeviceFault& fault);
    // A lift control station at its bus address: it takes every command-58 request there.
    void AddStation(const DeviceKey& key, const StationConfig& config);

    // Every pack of a frame a program sent on `channel`: the answers to emit and what happened.
    // A frame that does not split into packs answers nothing (one event says so).
    void Process(int channel, const CPackFrame& frame, std::vector<Emission>& emissions,
                 std::vector<DeviceEvent>& events);

    bool FindLiftUnit(const DeviceKey& key, LiftUnitConfig& out) const;
    bool FindLinkController(const DeviceKey& key, LinkControllerConfig& out) const;
    int Restarts(const DeviceKey& key) const;
    std::vector<DeviceKey> LiftUnits() const;
    std::vector<DeviceKey> LinkControllers() const;
    bool FindStation(const DeviceKey& key, SimStation& out) const;
    std::vector<DeviceKey> Stations() const;
    // A lift unit as the lift monitor polls it (peers/sim_monitor_unit.h).
    void AddMonitorUnit(const DeviceKey& key, const MonitorUnitConfig& config);
    bool FindMonitorUnit(const DeviceKey& key, SimMonitorUnit& out) const;

private:
    struct Controller {
        LinkControllerConfig config;
        int restarts = 0;
    };
    struct Fault {
        DeviceFault fault;
        int seen = 0;
    };

    void Handle(int channel, const CPack& request, std::vector<Emission>& emissions, DeviceEvent& event);
    // The fault that acts on this request, if any (counting it).
    const DeviceFault* FaultFor(const DeviceKey& key, RequestKind kind, int at);
    void LiftUnitRequest(LiftUnitConfig& unit, const CPack& request, RequestKind kind, int at, bool refuse,
                         std::vector<CPack>& answers, DeviceEvent& event);
    void ControllerRequest(Controller& controller, const CPack& request, RequestKind kind, bool refuse,
                           std::vector<CPack>& answers, DeviceEvent& event);

    std::map<DeviceKey, LiftUnitConfig> m_Units;
    std::map<DeviceKey, Controller> m_Controllers;
    std::map<DeviceKey, std::shared_ptr<SimStation>> m_Stations;
    std::map<DeviceKey, std::shared_ptr<SimMonitorUnit>> m_MonitorUnits;
    // Requests that a monitor unit or its slot answers; false when none is there.
    bool MonitorRequest(const DeviceKey& key, const CPack& request, std::vector<Emission>& emissions,
                        DeviceEvent& event);
    std::vector<Fault> m_Faults;
};

// Answers as the devices build them (also used by tests to state what they expect).
// Command 26 from the unit's slot: address pair, data sextets, then the trailer 00 00
// (confirmed) or 00 20 (refused, without data).
CPack LiftUnitAnswer(const DeviceKey& unit, const CPack& request, int subCommand, const std::vector<std::uint8_t>& data,
                     bool refused);
// The self-test answer of a unit: the availability, or the values after a read or a
// measurement (which updates them first). Other ops go unanswered.
void SelfTestAnswer(const DeviceKey& key, LiftUnitConfig& unit, const CPack& request, bool refuse,
                    std::vector<CPack>& answers, DeviceEvent& event);
// Command 31 from the slot: notice kind 1 busy, 2 ready.
CPack SlotNotice(const DeviceKey& slot, int toModule, int toSlot, int noticeKind);

} // namespace peers
