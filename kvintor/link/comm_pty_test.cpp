// The real termios driver under CComm on a pseudo-terminal pair. A pty has no modem lines,
// so the port goes behind EmulatedModemLines; arbitration itself is the simulated bus's to
// test.

#include "kvintor/link/comm.h"

#include "kvintor/link/bus_logs.h"
#include "kvintor/link/bus_subnet.h"
#include "core/serial/serial_framing.h"
#include "platform/testsupport/test_wait.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <random>

namespace {

// The master side of a new pseudo-terminal pair, ready for its slave to be opened; -1 when
// the system has none.
int OpenPtyMaster()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && (::grantpt(master) != 0 || ::unlockpt(master) != 0)) {
        ::close(master);
        return -1;
    }
    return master;
}

TEST(CommOnPty, ExchangesFramesThroughTheTermiosPort)
{
    const int master = OpenPtyMaster();
    ASSERT_GE(master, 0);
    const std::string slave = ::ptsname(master);

    platform::TermiosSerialPort termios;
    platform::EmulatedModemLines port(termios);
    SerialOutQueue out;
    ReceivedQueue received;
    BusTiming timing;
    CComm comm({port, out, received, nullptr, nullptr, timing});
    int code = 0;
    std::string message;
    ASSERT_TRUE(comm.Open(slave, 38400, code, message)) << message << code;

    // Out: a frame from us, as bytes on the master side.
    CPackFrame frame;
    frame.InitHeader(8, 3, 255);
    CPack p;
    p.BuildShort(12, 3, 12, 8, PackCommand::ParameterWord, 5);
    frame.AddPack(p);
    out.Push({frame, true});
    const std::vector<std::uint8_t> wire = BuildWireFrame(frame);
    std::vector<std::uint8_t> got;
    while (got.size() < wire.size()) {
        pollfd pf{master, POLLIN, 0};
        ASSERT_GT(::poll(&pf, 1, 5000), 0);
        std::uint8_t buf[64];
        const ssize_t n = ::read(master, buf, sizeof buf);
        ASSERT_GT(n, 0);
        got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, wire);

    // In: a station's frame written on the master side arrives as a frame.
    CPackFrame reply;
    reply.InitHeader(3, 8, 255);
    CPack r;
    r.BuildRaw(12, 8, 12, 3, PackCommand::ParameterReply, std::vector<std::uint8_t>{5, 0x12, 0x10, 0x0F});
    reply.AddPack(r);
    std::vector<std::uint8_t> in = BuildWireFrame(reply);
    in.push_back(0xFF);
    ASSERT_EQ(::write(master, in.data(), in.size()), static_cast<ssize_t>(in.size()));
    ReceivedFrame item;
    ASSERT_TRUE(platform::testing::Eventually([&] { return received.TryPop(item); }));
    EXPECT_EQ(std::vector<std::uint8_t>(item.frame.Bytes().begin(), item.frame.Bytes().end()),
              std::vector<std::uint8_t>(reply.Bytes().begin(), reply.Bytes().end()));
    comm.Close();
    EXPECT_FALSE(comm.IsOpen());
    ::close(master);
}

// A second Kvintor on a port the first holds, whoever runs them: refused, and its message
// names the holder; once the first closes, it opens.
TEST(CommOnPty, ASecondOpenerIsRefusedAndToldWhoHoldsThePort)
{
    const int master = OpenPtyMaster();
    ASSERT_GE(master, 0);
    const std::string slave = ::ptsname(master);
    struct Program {
        platform::TermiosSerialPort termios;
        platform::EmulatedModemLines port{termios};
        SerialOutQueue out;
        ReceivedQueue received;
        BusTiming timing;
        CComm comm{{port, out, received, nullptr, nullptr, timing}};
    } first, second;
    int code = 0;
    std::string message;
    ASSERT_TRUE(first.comm.Open(slave, 9600, code, message)) << message;
    EXPECT_FALSE(second.comm.Open(slave, 9600, code, message));
    EXPECT_EQ(code, EBUSY);
    EXPECT_EQ(message.rfind("Ошибка при открытии порта " + slave + ", порт занят программой ", 0), 0u) << message;
    EXPECT_NE(message.find("(pid " + std::to_string(::getpid()) + ")"), std::string::npos) << message;
    EXPECT_FALSE(second.comm.IsOpen());
    first.comm.Close();
    EXPECT_TRUE(second.comm.Open(slave, 9600, code, message)) << message;
    second.comm.Close();
    ::close(master);
}

// Any byte stream through the input side with the link layer behind it: random bytes,
// long runs without FF, frames cut short, good frames between. Nothing crashes, nothing bad
// is queued, and bad frames are logged (the sanitizer build runs this too).
TEST(CommInput, HostileStreamsAreSafe)
{
    const std::filesystem::path root = platform::testing::UniqueTempDir("kv_fuzz_");
    platform::TermiosSerialPort unopened;
    SerialOutQueue out;
    ReceivedQueue received;
    BusTiming timing;
    platform::ManualClock clock;
    CBadLog errors(clock);
    errors.Open(root);
    CBusSubnet subnet(out, timing, clock, &errors);
    CComm comm({unopened, out, received, nullptr, &errors, timing});
    comm.SetFrameFilter([&](ReceivedFrame& item) { subnet.LinkLayerStep(item); });
    std::mt19937 rng(7);
    CPackFrame good;
    good.InitHeader(3, 8, 255);
    CPack p;
    p.BuildRaw(12, 8, 12, 3, PackCommand::SlotReport, std::vector<std::uint8_t>{1, 0, 0, 0});
    good.AddPack(p);
    good.SetIdent(9);
    const auto wire = BuildWireFrame(good);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> bytes(rng() % 200);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(round % 2 == 0 ? rng() : (rng() % 0xFF));
        if (round % 5 == 0)
            bytes.insert(bytes.end(), wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(rng() % wire.size()));
        if (round % 7 == 0)
            bytes.insert(bytes.end(), wire.begin(), wire.end());
        comm.HandleInput(bytes);
    }
    ReceivedFrame item;
    std::size_t frames = 0;
    while (received.TryPop(item)) {
        EXPECT_TRUE(item.frame.IsValid());
        EXPECT_NE(item.frame.GetSourceNibble(), 8);
        ++frames;
    }
    EXPECT_GT(frames, 0u);
    EXPECT_GT(std::filesystem::file_size(errors.Path()), 0u);
    std::filesystem::remove_all(root);
}

} // namespace
