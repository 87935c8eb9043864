// The real termios driver under CComm on a pseudo-terminal pair. A pty has no modem lines,
// so this test wraps the port with lines of its own (DSR follows DTR); arbitration itself
// is the simulated bus's to test.

#include "kvintor/link/comm.h"

#include "kvintor/link/bus_logs.h"
#include "kvintor/link/serial_framing.h"
#include "platform/test_wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

class PtyLines final : public platform::SerialPort {
public:
    int Open(const std::string& name, int baud) override { return m_Port.Open(name, baud); }
    void Close() override { m_Port.Close(); }
    bool IsOpen() const override { return m_Port.IsOpen(); }
    int SetDtr(bool on) override
    {
        m_Dtr = on;
        return 0;
    }
    int GetDsr(bool& on) override
    {
        on = !m_Dtr;
        return 0;
    }
    int Write(std::span<const std::uint8_t> b) override { return m_Port.Write(b); }
    int OutputPending() override { return m_Port.OutputPending(); }
    int Read(std::span<std::uint8_t> b, std::chrono::milliseconds l) override { return m_Port.Read(b, l); }
    void Wake() override { m_Port.Wake(); }
    void Purge() override { m_Port.Purge(); }

private:
    platform::TermiosSerialPort m_Port;
    bool m_Dtr = true;
};

TEST(CommOnPty, ExchangesFramesThroughTheTermiosPort)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);

    PtyLines port;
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
    p.BuildShort(12, 3, 12, 8, 42, 5);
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
    r.BuildRaw(12, 8, 12, 3, 10, std::vector<std::uint8_t>{5, 0x12, 0x10, 0x0F});
    reply.AddPack(r);
    std::vector<std::uint8_t> in = BuildWireFrame(reply);
    in.push_back(0xFF);
    ASSERT_EQ(::write(master, in.data(), in.size()), static_cast<ssize_t>(in.size()));
    ReceivedFrame item;
    ASSERT_TRUE(platform::testing::Eventually([&] { return received.Pop(item); }));
    EXPECT_EQ(std::vector<std::uint8_t>(item.frame.Bytes().begin(), item.frame.Bytes().end()),
              std::vector<std::uint8_t>(reply.Bytes().begin(), reply.Bytes().end()));
    comm.Close();
    EXPECT_FALSE(comm.IsOpen());
    ::close(master);
}

} // namespace
