// Movix: the lift monitor. The first start shows the monitor; every later start hands its
// lift to the running one and ends.

#include "movix/ui/movix_app.h"

int main(int argc, char** argv) { return RunMovix(argc, argv); }
