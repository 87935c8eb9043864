// A simulated node module on a pseudo-terminal, for trying Kvintor without equipment where
// the modem lines do not matter: prints the terminal's name, then answers on it as the node
// the switches describe would on a real bus (see peers/kvintor_bus/sim_node.h):
//
//   kvintor_sim_pty [--baud 9600] [--module 12] [--split-replies [--late-second-half]]
//                   [--answer-late MS] [--repeat-late MS]
//                   [--slot STATION:KIND [--iap] [--memory FILE] [--unit ADDRESS[:TYPE] [--iap] [--memory FILE]]...]...
//
// Without --slot: the demo node (a local-bus controller with three lift units, an Ethernet,
// a GSM and a radio controller, each with a firmware module). The node talks at --baud only:
// a terminal set to another speed hears noise and is not heard. Runs until SIGINT or SIGTERM,
// asleep while nobody talks to it.

#include "peers/kvintor_bus/sim_bus.h"
#include "peers/kvintor_bus/sim_node.h"
#include "peers/options.h"
#include "platform/error_text.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_Stop = 0;

void OnSignal(int) { g_Stop = 1; }

// The speed the terminal's user set (a pseudo-terminal's master reports its slave's
// settings); 0 for one the bus never runs at.
int TerminalBaud(int master)
{
    termios tio{};
    if (::tcgetattr(master, &tio) != 0)
        return 0;
    switch (::cfgetospeed(&tio)) {
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    default:
        return 0;
    }
}

// Bytes for whoever has the terminal open; with nobody reading they are dropped, as on a
// bus nobody listens to.
void WriteToTerminal(int master, const std::uint8_t* bytes, std::size_t n)
{
    while (n > 0 && g_Stop == 0) {
        const ssize_t w = ::write(master, bytes, n);
        if (w > 0) {
            bytes += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        pollfd p{master, POLLOUT, 0};
        if (w < 0 && errno == EAGAIN && ::poll(&p, 1, 200) > 0 && (p.revents & POLLOUT) != 0)
            continue;
        return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const auto node = peers::ParseSimNodeSwitches(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!node) {
        return peers::FailOnSwitches(argv[0], error, peers::kSimNodeUsage);
    }
    const int baud = node->baud;

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::fprintf(stderr, "posix_openpt: %s\n", platform::ErrnoText(errno).c_str());
        return 1;
    }
    const std::string name = ::ptsname(master);
    // The node's own hold on the terminal: without it each close by the user hangs the
    // master up, and a hung-up master can only be polled until the next opener.
    const int hold = ::open(name.c_str(), O_RDWR | O_NOCTTY);
    if (hold < 0) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), platform::ErrnoText(errno).c_str());
        return 1;
    }
    termios tio{};
    if (::tcgetattr(master, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B9600);
        ::tcsetattr(master, TCSANOW, &tio);
    }

    // The signals end the wait of the main thread only (ppoll below).
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigset_t running;
    ::pthread_sigmask(SIG_BLOCK, &stops, &running);
    sigdelset(&running, SIGINT);
    sigdelset(&running, SIGTERM);
    struct sigaction action { };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    peers::SimBus bus(baud, platform::SystemClock::Instance());
    peers::AddSimNode(bus, *node);
    bus.Attach();
    bus.PortOpened(TerminalBaud(master));
    std::printf("%s\n", name.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "kvintor_sim_pty (pid %d): node module %d at %d baud on %s, stations",
                 static_cast<int>(::getpid()), node->module, baud, name.c_str());
    for (const auto& slot : node->stations)
        std::fprintf(stderr, " %d:%d%s", slot.station, slot.kind, slot.liftUnits.empty() ? "" : "+units");
    std::fprintf(stderr, "\n");

    // The node's answers to the terminal, as they come off the bus.
    std::atomic<bool> done{false};
    std::thread answers([&] {
        std::uint8_t buffer[256];
        while (!done) {
            const int got = bus.Read(buffer, std::chrono::hours(1));
            if (got > 0)
                WriteToTerminal(master, buffer, static_cast<std::size_t>(got));
        }
    });

    std::uint8_t buffer[256];
    while (g_Stop == 0) {
        pollfd p{master, POLLIN, 0};
        const int ready = ::ppoll(&p, 1, nullptr, &running);
        if (ready <= 0 || (p.revents & POLLIN) == 0)
            continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        // The terminal has no modem lines: each read is one claim of the bus, at the speed the
        // terminal is set to now.
        bus.PortOpened(TerminalBaud(master));
        bus.SetDtr(false);
        bus.Write(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
        while (bus.OutputPending() > 0)
            ::usleep(200);
        bus.SetDtr(true);
    }
    done = true;
    bus.Wake();
    answers.join();
    bus.Detach();
    ::close(hold);
    ::close(master);
    return 0;
}
