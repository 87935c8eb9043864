#pragma once

// The switches of the stand-in dispatch server program (peers/dispatch_main.cpp):
//   stand_in_dispatch --key-base FILE --account USER:PASSWORD [--port N] [--bind ADDRESS]
//       [--subnet S:NODE:SLOT]... [--undeclared short|silent] [--slot S:NODE:SLOT]...
//       [--param-config TOTAL:CRC:CFG | --no-param-config] [--text N:FILE]... [--piece-units N]
//       [--pieces-reversed] [--drop-piece I]... [--duplicate-pieces] [--bad-pieces]
//       [--device S:NODE:SLOT:ADDRESS:unit|station|plain|silent|refusing]... [--voice-code C]
//       [--state S:NODE:SLOT:ADDRESS:FLAG,FLAG...|-]... (a device's answer to 57/1)
//       [--main-state S:NODE:SLOT:ADDRESS:FLOOR:FLOORS:STATE]... (its answers to 58/10, 58/5)
//       [--loss P] [--loss-out P] [--loss-in P] [--duplicate P] [--reorder P] [--delay MS]
//       [--answer-delay MS] [--withhold-acks] [--seed N] [--record FILE]
//       [--voice-port N] [--voice-answer grant|refuse|silent] [--voice-grant-twice]
//       [--voice-end-after MS] [--voice-source tone[:HZ[:AMPLITUDE]]|speech:FILE|crafted|silence]
//       [--voice-period MS] [--voice-mode M] [--voice-switch-after N]
//       [--voice-oversize AFTER:BYTES] [--voice-record FILE] [--voice-audio FILE]
// S is a subnet 0..65535, NODE 0..255, SLOT 0..15, ADDRESS 0..255. Numbers are decimal or
// 0x hexadecimal. Configuration text files are UTF-8; a speech file is raw 8 kHz mono s16le.

#include "peers/dispatch_server.h"

#include <string>
#include <string_view>
#include <vector>

namespace peers {

inline constexpr std::string_view kDispatchUsage =
    "--key-base FILE --account USER:PASSWORD [--port N] [--bind ADDRESS]\n"
    "    [--subnet S:NODE:SLOT]... [--undeclared short|silent] [--slot S:NODE:SLOT]...\n"
    "    [--param-config TOTAL:CRC:CFG | --no-param-config] [--text N:FILE]... [--piece-units N]\n"
    "    [--pieces-reversed] [--drop-piece I]... [--duplicate-pieces] [--bad-pieces]\n"
    "    [--device S:NODE:SLOT:ADDRESS:unit|station|plain|silent|refusing]... [--voice-code C]\n"
    "    [--state S:NODE:SLOT:ADDRESS:FLAG,FLAG...|-]... [--main-state S:NODE:SLOT:ADDRESS:FLOOR:FLOORS:STATE]...\n"
    "    [--loss P] [--loss-out P] [--loss-in P] [--duplicate P] [--reorder P] [--delay MS]\n"
    "    [--answer-delay MS] [--withhold-acks] [--seed N] [--record FILE]\n"
    "    [--voice-port N] [--voice-answer grant|refuse|silent] [--voice-grant-twice]\n"
    "    [--voice-end-after MS] [--voice-source tone[:HZ[:AMPLITUDE]]|speech:FILE|crafted|silence]\n"
    "    [--voice-period MS] [--voice-mode M] [--voice-switch-after N]\n"
    "    [--voice-oversize AFTER:BYTES] [--voice-record FILE] [--voice-audio FILE]";

// What the switches set: the server, and the files written at its end.
struct DispatchSwitches {
    DispatchConfig config;
    std::string recordPath;
    std::string voiceRecordPath;
    std::string voiceAudioPath;
    bool help = false; // --help or -h: the usage, nothing else
};

// The switches after the program's name into `out`; empty, or the message (peers/options.h).
// The key base and one account are required, except with --help.
std::string ParseDispatchSwitches(const std::vector<std::string>& args, DispatchSwitches& out);

} // namespace peers
