// A simulated node module on a pseudo-terminal, for trying Kvintor without equipment where
// the modem lines do not matter: prints the terminal's name, then answers on it as the
// stations given on the command line would on a real bus.
//
//   kvintor_sim_pty [--baud 9600] [--module 12] [--slot STATION:KIND]...
//   (default: one Ethernet link controller, kind 39, at station 3)
//
// Runs until it gets SIGINT or SIGTERM.

#include "peers/kvintor_bus/sim_bus.h"
#include "peers/kvintor_bus/sim_station.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    int baud = 9600;
    int module = 12;
    std::vector<std::pair<int, int>> slots;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--baud" && i + 1 < argc) {
            baud = std::atoi(argv[++i]);
        } else if (arg == "--module" && i + 1 < argc) {
            module = std::atoi(argv[++i]);
        } else if (arg == "--slot" && i + 1 < argc) {
            int station = 0;
            int kind = 0;
            if (std::sscanf(argv[++i], "%d:%d", &station, &kind) != 2 || station < 0 || station > 15) {
                std::fprintf(stderr, "bad --slot %s (STATION:KIND)\n", argv[i]);
                return 2;
            }
            slots.emplace_back(station, kind);
        } else {
            std::fprintf(stderr, "usage: %s [--baud N] [--module N] [--slot STATION:KIND]...\n", argv[0]);
            return 2;
        }
    }
    if (slots.empty())
        slots.emplace_back(3, 39);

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
    for (const auto& [station, kind] : slots) {
        peers::SimSlotConfig c;
        c.station = station;
        c.module = module;
        c.kind = kind;
        bus.AddStation(std::make_shared<peers::SimSlotDevice>(c));
    }
    bus.Attach();
    bus.PortOpened(baud);
    std::printf("%s\n", ::ptsname(master));
    std::fflush(stdout);

    std::uint8_t buffer[256];
    while (g_Stop == 0) {
        // The terminal side has no modem lines: each read is one claim of the bus.
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 5) > 0 && (p.revents & POLLIN) != 0) {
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
