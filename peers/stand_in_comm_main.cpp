#include "peers/stand_in_program.h"

int main(int argc, char** argv) { return peers::RunStandInProgram(argc, argv, server_link::ServerKind::Line); }
