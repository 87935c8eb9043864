#pragma once

// The command line of the stand-in server programs:
//   stand_in_comm   [--port N] [--bind ADDRESS] [--scenario FILE]... [--set "LINE"]... [--record FILE]
//   stand_in_mngpro (the same, as the manager server)
// They print the bound port on a line of its own on stdout, serve until SIGTERM or SIGINT,
// then write the record (and the devices' memories) to --record and exit 0. Port 0 (the
// default) takes an ephemeral port. --set takes one scenario line (peers/scenario.h).

#include "core/link/server_wire.h"

namespace peers {

int RunStandInProgram(int argc, char** argv, server_link::ServerKind kind);

} // namespace peers
