#include "platform/serial_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <stdlib.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A pseudo-terminal pair: the port opens the slave, the test plays the far end on the master.
struct Pty {
    Pty()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            slave = ::ptsname(master);
    }
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
    std::vector<std::uint8_t> ReadMaster(std::size_t want)
    {
        std::vector<std::uint8_t> got;
        while (got.size() < want) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
            std::uint8_t buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }
    int master = -1;
    std::string slave;
};

TEST(TermiosSerialPort, ExchangesBytesRawOverAPty)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    platform::TermiosSerialPort port;
    ASSERT_EQ(port.Open(pty.slave, 19200), 0);
    EXPECT_TRUE(port.IsOpen());

    // Bytes a cooked terminal would change: CR, ^C, ^S, 0xFF, NUL.
    const std::vector<std::uint8_t> out = {0xFF, 0x83, 0x0D, 0x03, 0x13, 0x11, 0x00, 0xFF, 0x00};
    ASSERT_EQ(port.Write(out), static_cast<int>(out.size()));
    EXPECT_EQ(pty.ReadMaster(out.size()), out);

    const std::vector<std::uint8_t> in = {0xFF, 0x38, 0x0A, 0x0D, 0x7F, 0xFF, 0x00};
    ASSERT_EQ(::write(pty.master, in.data(), in.size()), static_cast<ssize_t>(in.size()));
    std::vector<std::uint8_t> got;
    for (int i = 0; i < 50 && got.size() < in.size(); ++i) {
        std::uint8_t buf[100];
        const int n = port.Read(buf, std::chrono::milliseconds(200));
        ASSERT_GE(n, 0);
        got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, in);
}

TEST(TermiosSerialPort, WakeEndsAWaitingRead)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    platform::TermiosSerialPort port;
    ASSERT_EQ(port.Open(pty.slave, 9600), 0);
    // The wake comes while the read waits or just before it starts: either way the read
    // returns at once, so no pause is needed to line the two up.
    std::atomic<bool> reading{false};
    int got = -1;
    std::chrono::steady_clock::duration took{};
    std::thread reader([&] {
        std::uint8_t buf[16];
        const auto start = std::chrono::steady_clock::now();
        reading = true;
        got = port.Read(buf, std::chrono::seconds(30));
        took = std::chrono::steady_clock::now() - start;
    });
    while (!reading.load())
        std::this_thread::yield();
    port.Wake();
    reader.join();
    EXPECT_EQ(got, 0);
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(TermiosSerialPort, AWakeBeforeAReadEndsThatRead)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    platform::TermiosSerialPort port;
    ASSERT_EQ(port.Open(pty.slave, 9600), 0);
    port.Wake();
    std::uint8_t buf[16];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buf, std::chrono::seconds(30)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Whoever runs it, root included: the second opener is refused and told who holds the port.
TEST(TermiosSerialPort, ExclusiveOpenRefusesASecondOpener)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    platform::TermiosSerialPort first;
    platform::TermiosSerialPort second;
    ASSERT_EQ(first.Open(pty.slave, 9600), 0);
    EXPECT_EQ(second.Open(pty.slave, 9600), EBUSY);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_NE(second.Holder().find("(pid " + std::to_string(::getpid()) + ")"), std::string::npos) << second.Holder();
    first.Close();
    EXPECT_EQ(second.Open(pty.slave, 9600), 0);
    EXPECT_TRUE(second.Holder().empty());
}

// A program that locks the device the way the port does (another copy of this one, run by
// root, whom TIOCEXCL lets through) keeps the port from being opened, and is named.
TEST(TermiosSerialPort, ADeviceLockedByAnotherOpenerIsRefused)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    const int other = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    platform::TermiosSerialPort port;
    EXPECT_EQ(port.Open(pty.slave, 9600), EBUSY);
    EXPECT_FALSE(port.IsOpen());
    char comm[64] = {};
    std::FILE* f = std::fopen("/proc/self/comm", "r");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(std::fgets(comm, sizeof comm, f), nullptr);
    std::fclose(f);
    std::string name = comm;
    name.erase(name.find_last_not_of('\n') + 1);
    EXPECT_EQ(port.Holder(), name + " (pid " + std::to_string(::getpid()) + ")");
    ::close(other);
    EXPECT_EQ(port.Open(pty.slave, 9600), 0);
}

TEST(TermiosSerialPort, OpenFailuresGiveTheSystemError)
{
    platform::TermiosSerialPort port;
    EXPECT_EQ(port.Open("/nonexistent/ttyX", 9600), ENOENT);
    EXPECT_EQ(port.Open("/dev/null", 1234), EINVAL); // no such speed
    EXPECT_FALSE(port.IsOpen());
    bool dsr = true;
    EXPECT_NE(port.GetDsr(dsr), 0);
    EXPECT_FALSE(dsr);
}

TEST(TermiosSerialPort, APtyHasNoModemLines)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    platform::TermiosSerialPort port;
    ASSERT_EQ(port.Open(pty.slave, 9600), 0);
    bool dsr = true;
    // The bus arbitration needs DTR/DSR, which only a real port or the simulated bus has.
    EXPECT_NE(port.SetDtr(false), 0);
    EXPECT_NE(port.GetDsr(dsr), 0);
}

TEST(ModemLinesPort, APtyGetsEmulatedLinesThatWinEveryClaim)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    EXPECT_TRUE(platform::IsPseudoTerminal(pty.slave));
    platform::ModemLinesPort port;
    ASSERT_EQ(port.Open(pty.slave, 9600), 0);
    EXPECT_TRUE(port.Emulated());
    bool dsr = true;
    ASSERT_EQ(port.SetDtr(false), 0); // claim
    ASSERT_EQ(port.GetDsr(dsr), 0);
    EXPECT_TRUE(dsr);
    ASSERT_EQ(port.SetDtr(true), 0); // release
    ASSERT_EQ(port.GetDsr(dsr), 0);
    EXPECT_FALSE(dsr);
    const std::uint8_t bytes[] = {0xFF, 0x83};
    ASSERT_EQ(port.Write(bytes), 2);
    EXPECT_EQ(pty.ReadMaster(2), std::vector<std::uint8_t>(bytes, bytes + 2));
}

TEST(ModemLinesPort, OtherCharacterDevicesKeepTheirOwnLines)
{
    EXPECT_FALSE(platform::IsPseudoTerminal("/dev/null"));
    EXPECT_FALSE(platform::IsPseudoTerminal("/nonexistent/ttyX"));
    EXPECT_FALSE(platform::IsPseudoTerminal("/dev"));
    platform::ModemLinesPort port;
    port.Open("/dev/null", 9600); // no terminal: fails, but the choice is made
    EXPECT_FALSE(port.Emulated());
    platform::ModemLinesPort always(true);
    always.Open("/dev/null", 9600);
    EXPECT_TRUE(always.Emulated());
}

TEST(SerialDevicePath, BareNamesGoUnderDev)
{
    EXPECT_EQ(platform::SerialDevicePath("ttyS0"), "/dev/ttyS0");
    EXPECT_EQ(platform::SerialDevicePath("/dev/serial/by-id/usb-x"), "/dev/serial/by-id/usb-x");
}

} // namespace
