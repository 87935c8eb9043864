// Pocketa: the handheld's view of the lifts of a dispatch server.

#include "pocketa/app/program.h"

int main(int argc, char** argv) { return pocketa::app::RunPocketa(argc, argv); }
