#pragma once

// The command line of the stand-in server programs:
//   stand_in_comm   [--port N] [--bind ADDRESS] [--scenario FILE]... [--set "LINE"]... [--record FILE]
//   stand_in_mngpro (the same, as the manager server)
// They print the bound port on a line of its own on stdout, serve until SIGTERM or SIGINT,
// then write the record (and the devices' memories) to --record and exit 0. Port 0 (the
// default) takes an ephemeral port. --set takes one scenario line (peers/scenario.h).

#include "core/link/server_wire.h"
#include "peers/scenario.h"
#include "peers/stand_in_server.h"

#include <string>
#include <string_view>
#include <vector>

namespace peers {

inline constexpr std::string_view kStandInUsage =
    "[--port N] [--bind ADDRESS] [--scenario FILE]... [--set \"LINE\"]... [--record FILE] [--live FILE]";

// What the switches of a stand-in program set.
struct StandInSwitches {
    StandInOptions options;
    Scenario scenario;
    std::string recordPath;
    std::string livePath;
    bool help = false; // --help or -h: the usage, nothing else
};

// The switches after the program's name into `out`; empty, or the message (peers/options.h).
std::string ParseStandInSwitches(const std::vector<std::string>& args, server_link::ServerKind kind,
                                 StandInSwitches& out);

int RunStandInProgram(int argc, char** argv, server_link::ServerKind kind);

} // namespace peers
