#pragma once

// The stand-in servers' set-up as text: one line per device or fault, "key=value" fields,
// '#' starts a comment, values with blanks in double quotes.
//
//   lift channel=5 module=1 slot=2 address=3 type=12 subtype=4 image=unit.bin
//   lift index=3 image-hex="41 03 00 ..."            (manager: module 0, slot 7, address 1)
//   controller channel=5 module=1 slot=3 kind=38 version=2.1 memory=velnplus.bin
//   fault call method=SendPack action=fail code=LINK_E_LOST count=1
//   fault call method=Connect action=fail code=E_ACCESSDENIED
//   fault call method=SendPack action=late delay-ms=200 | action=no-reply | action=drop
//   fault device channel=5 module=1 slot=2 address=3 request=word-read at=8 action=no-answer
//   fault device channel=5 module=1 slot=3 request=block-read action=busy delay-ms=300
//   push channel=5 frame-hex="3F 0E 3F 3F 01 13 ..." period-ms=1000 offset-ms=250
//
// lift: channel (or index), module, slot, address; type, subtype (0..63), flags (0..3),
//   nvram-access and iap (yes/no), image (a file of exactly 64 bytes, relative to the scenario
//   file) or image-hex (64 bytes in hex); the voice-path self-test: self-test and
//   self-test-available (yes/no), measured, average, attempts, measure-result (0..255; the
//   criterion is image byte 10).
// controller: channel (or index), module, slot; kind (0..63), version (major.minor),
//   info3, info4, admin-module, admin-slot, memory or memory-hex (at most 2048 bytes, the
//   rest zero).
// fault call: method, action (fail, no-reply, late, drop), code (a name such as E_FAIL or
//   LINK_E_LOST, or a number; fail's default E_FAIL), skip, count (a number or "always";
//   default 1), delay-ms.
// station: channel (or index), module, slot, address; type, subtype (0..63), mecs, identify
//   and keys (yes/no: the MECS flag; whether it answers identification and keys), display
//   (the main display, UTF-8, up to 32 characters) or display-hex (up to 32 bytes), rows
//   ("oudz value;..." the permission editor's floors) or floors (that many default rows),
//   delay-ms (before each answer), junk (displays of dots before each answer),
//   echo-keepalive (yes/no).
// monitor-unit: channel (or index), module, slot, address; type, subtype (0..63), format
//   (-1..2: the longest main state it answers), floors (1..31), floor, mode (0..15),
//   subscriptions (yes/no: its slot's report says it takes them), station-code (0..65535),
//   flags-hex (the state record's four flag bytes).
// fault device: the device's channel/index, module, slot and address (none: the slot's node),
//   request (any, identify, word-read, byte-write, node-info, block-read, block-write,
//   restart, other, self-test), at (word, byte, offset or self-test op), action (no-answer,
//   late, refuse, busy), skip, count, delay-ms.
// push: channel (or index), frame-hex (the frame as the line delivers it: header byte and
//   packs, 1..1024 bytes, checked no further, so that a test can send bad ones), period-ms
//   (1..3600000), offset-ms (before the first push; default 0).

#include "peers/sim_devices.h"
#include "peers/sim_monitor_unit.h"
#include "peers/sim_station.h"
#include "peers/stand_in_server.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace peers {

struct Scenario {
    struct Lift {
        DeviceKey key;
        LiftUnitConfig config;
    };
    struct Controller {
        DeviceKey key;
        LinkControllerConfig config;
    };
    std::vector<Lift> lifts;
    std::vector<Controller> controllers;
    struct Station {
        DeviceKey key;
        StationConfig config;
    };
    std::vector<Station> stations;
    struct MonitorUnit {
        DeviceKey key;
        MonitorUnitConfig config;
    };
    std::vector<MonitorUnit> monitorUnits;
    std::vector<PeriodicFrame> pushes;
    std::vector<CallFault> callFaults;
    std::vector<DeviceFault> deviceFaults;
};

// Appends what the text sets up to `out`. False with "line N: ..." at the first bad line;
// `out` then holds nothing of the text.
bool ParseScenario(std::string_view text, server_link::ServerKind kind, const std::filesystem::path& baseDir,
                   Scenario& out, std::string& error);
bool LoadScenarioFile(const std::filesystem::path& file, server_link::ServerKind kind, Scenario& out,
                      std::string& error);
void ApplyScenario(const Scenario& scenario, StandInServer& server);

// An HRESULT by name (E_FAIL, LINK_E_LOST, ...) or as a number (0x80004005, -2147467259).
bool ParseHresult(const std::string& text, HRESULT& out);

} // namespace peers
