// A simulated node module on a pseudo-terminal, for trying Kvintor without equipment where
// the modem lines do not matter: prints the terminal's name, then answers on it as the node
// the switches describe would on a real bus (see peers/kvintor_bus/sim_node.h):
//
//   kvintor_sim_pty [--baud 9600] [--module 12]
//                   [--slot STATION:KIND [--iap] [--memory FILE] [--unit ADDRESS[:TYPE] [--iap] [--memory FILE]]...]...
//
// Without --slot: the demo node (a local-bus controller with three lift units, an Ethernet,
// a GSM and a radio controller, each with a firmware module). Runs until SIGINT or SIGTERM.

#include "peers/kvintor_bus/sim_bus.h"
#include "peers/kvintor_bus/sim_node.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_Stop = 0;

void OnSignal(int) { g_Stop = 1; }

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const auto node = peers::ParseSimNodeSwitches(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!node) {
        std::fprintf(stderr, "%s: %s\nusage: %s [--baud N] [--module N] [--slot STATION:KIND [--iap] [--memory FILE] "
                             "[--unit ADDRESS[:TYPE] [--iap] [--memory FILE]]...]...\n",
                     argv[0], error.c_str(), argv[0]);
        return 2;
    }
    const int baud = node->baud;

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("posix_openpt");
        return 1;
    }
    termios tio{};
    if (::tcgetattr(master, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(master, TCSANOW, &tio);
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    peers::SimBus bus(baud, platform::SystemClock::Instance());
    peers::AddSimNode(bus, *node);
    bus.Attach();
    bus.PortOpened(baud);
    std::printf("%s\n", ::ptsname(master));
    std::fflush(stdout);
    std::fprintf(stderr, "kvintor_sim_pty (pid %d): node module %d at %d baud on %s, stations", static_cast<int>(::getpid()),
                 node->module, baud, ::ptsname(master));
    for (const auto& slot : node->stations)
        std::fprintf(stderr, " %d:%d%s", slot.station, slot.kind, slot.liftUnits.empty() ? "" : "+units");
    std::fprintf(stderr, "\n");

    std::uint8_t buffer[256];
    while (g_Stop == 0) {
        // The terminal side has no modem lines: each read is one claim of the bus.
        pollfd p{master, POLLIN, 0};
        const int ready = ::poll(&p, 1, 5);
        if (ready > 0 && (p.revents & POLLIN) == 0)
            ::usleep(5000); // no one has the terminal open (hang-up): wait for the next opener
        if (ready > 0 && (p.revents & POLLIN) != 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                bus.SetDtr(false);
                bus.Write(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
                while (bus.OutputPending() > 0)
                    ::usleep(200);
                bus.SetDtr(true);
            }
        }
        const int got = bus.Read(buffer, std::chrono::milliseconds(0));
        if (got > 0 && ::write(master, buffer, static_cast<std::size_t>(got)) < 0)
            break;
    }
    bus.Detach();
    ::close(master);
    return 0;
}
