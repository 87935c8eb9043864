// Pocketa's driver against a small dispatch server on loopback: the configuration in pieces,
// the model built from it, a lift's state asked and counted, and the server closing the link.

#include "pocketa/model/pocketa_disp.h"

#include "pocketa/model/lift_state.h"
#include "pocketa/model/par_dev.h"
#include "pocketa/model/remot_node.h"
#include "platform/testsupport/test_wait.h"
#include "platform/unicode.h"
#include "remote/testsupport/rmt_test_support.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

// A UDP port of loopback that is free at this moment.
int FreeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(kLoopback);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The server's side of the link: its datagrams leave through the server's receiver socket.
using ServerSender = rmt_test::SocketSender;

// Answers 11 with the totals, 7 with the text in pieces of 40 units, and a 57/1 to the lift
// 5:3:2:7 with a state that calls the dispatcher.
class LoopServer final : public CReceivRmt {
public:
    LoopServer()
    {
        SetPeerCheck(PeerCheck::None);
        SetLocalAddress(kLoopback, FreeUdpPort());
    }
    ~LoopServer() override
    {
        if (m_Peer)
            m_Peer->Stop();
        Stop();
    }
    void LogText(const std::string&, int) override { }
    void LogError(const std::string&, int) override { }
    void LogBytes(const std::string&, const std::uint8_t*, int) override { }
    CSendRmt* GetSendRemote(std::uint32_t ip, int port) override
    {
        std::lock_guard lock(m_Lock);
        return m_Peer && m_Peer->PeerIp() == ip && m_Peer->PeerPort() == port ? m_Peer.get() : nullptr;
    }
    CSendRmt* NewSendRemote(std::uint32_t ip, int port, const std::uint8_t*, int) override
    {
        std::lock_guard lock(m_Lock);
        m_Peer = std::make_unique<ServerSender>(*this, ip, port, "op", "12");
        m_Peer->Start();
        return m_Peer.get();
    }
    void RemoteLost(std::uint32_t, int) override { }
    void OnReceive(const CPackRmt& packet, CSendRmt* sender) override
    {
        if (packet.Type() != CPackRmt::kTypeData || sender == nullptr)
            return;
        if (packet.Command() != 0 || packet.HasRecords()) {
            std::lock_guard lock(m_Lock);
            m_Commands.push_back(packet.Command());
        }
        if (packet.Command() == 11) {
            const std::uint8_t data[10] = {3, 0, 0x78, 0x56, 0x34, 0x12, 9, 0, 0, 0};
            Reply(*sender, 12, data, sizeof data);
        } else if (packet.Command() == 7) {
            const auto data = packet.Data();
            const int number = data[0] | (data[1] << 8);
            const std::u16string text = platform::Utf8ToUtf16(m_Texts[number]).text;
            const unsigned pieces = static_cast<unsigned>((text.size() + 39) / 40);
            for (unsigned i = 1; i <= pieces; ++i) {
                const std::u16string part = text.substr((i - 1) * 40, 40);
                std::vector<std::uint8_t> d = {static_cast<std::uint8_t>(number),
                                               0,
                                               static_cast<std::uint8_t>(i),
                                               0,
                                               static_cast<std::uint8_t>(i == pieces ? 1 : 0),
                                               0};
                for (char16_t c : part) {
                    d.push_back(static_cast<std::uint8_t>(c & 0xFF));
                    d.push_back(static_cast<std::uint8_t>(c >> 8));
                }
                Reply(*sender, 8, d.data(), static_cast<int>(d.size()));
            }
        } else if (packet.Command() == 0) {
            CPack request;
            for (auto records = packet.Records(); records.Next(request);) {
                if (request.m_Command != 57 || request.m_DstModule != 3 || request.m_DstSlot != 2)
                    continue;
                // State reply from the unit: flag 10 (dispatcher call) in state byte 1.
                const SextetPair src = PackPair(3, 2);
                const SextetPair dst = PackPair(request.m_SrcModule, request.m_SrcSlot);
                const SextetPair pair = PackPair(7, 0);
                const std::vector<std::uint8_t> bytes = {
                    src.first, src.second, dst.first, dst.second, 0, 25, pair.first, pair.second, 0, 0x10, 0, 0, 0, 0};
                CPack state;
                state.Parse(bytes);
                state.m_Channel = request.m_Channel;
                state.m_Kind = 255;
                CPackRmt answer;
                answer.InitPack(state);
                sender->Put(answer);
            }
        }
    }
    void Close()
    {
        CPackRmt close;
        close.InitType(CPackRmt::kTypeClose);
        std::lock_guard lock(m_Lock);
        if (m_Peer)
            m_Peer->Put(close);
    }
    std::vector<int> Commands()
    {
        std::lock_guard lock(m_Lock);
        return m_Commands;
    }
    std::map<int, std::string> m_Texts;

private:
    void Reply(CSendRmt& sender, int command, const std::uint8_t* data, int n)
    {
        CPackRmt p;
        p.InitCommand(command);
        p.SetData(data, n);
        sender.Put(p);
    }
    std::mutex m_Lock;
    std::unique_ptr<ServerSender> m_Peer;
    std::vector<int> m_Commands;
};

class NullReports final : public IConsoleReports {
public:
    void Text(const std::string& text) override
    {
        std::lock_guard lock(m_Lock);
        texts.push_back(text);
    }
    void Error(const std::string&, int) override { }
    void Dump(const std::string&, std::span<const std::uint8_t>) override { }
    void Report(const std::string& text) override { reports.push_back(text); }
    std::vector<std::string> Texts()
    {
        std::lock_guard lock(m_Lock);
        return texts;
    }
    std::mutex m_Lock;
    std::vector<std::string> texts;
    void PacketReceived(std::uint32_t, int, std::span<const std::uint8_t>) override { }
    void PacketSent(std::uint32_t, int, std::span<const std::uint8_t>) override { }
    void ThreadNotEnding(const std::string&) override { }
    std::vector<std::string> reports;
};

class Poster final : public IPocketaPoster {
public:
    void PostToApp(platform::AppEvent message) override
    {
        if (message == platform::AppEvent::LinkLost)
            ++lost;
    }
    void PostNodeAdded(int) override { }
    std::atomic<int> lost{0};
};

using platform::testing::Eventually;

// The driver aimed at the server with the test account; `saved` the totals of its cache.
void AimAt(PocketaDisp& disp, const LoopServer& server, const std::filesystem::path& folder = {}, bool saved = false)
{
    disp.m_ServerIp = kLoopback;
    disp.m_DataPort = server.LocalPort();
    disp.m_User = "op";
    disp.m_Password = "12";
    if (saved) {
        disp.m_SavedTotal = 3;
        disp.m_SavedCrc = 0x12345678;
    }
    if (!folder.empty())
        disp.SetProgramFolder(folder);
    disp.SetKeyBase(rmt_test::kTestBase);
}

} // namespace

TEST(PocketaLoopback, DownloadsTheTreeCountsACallingLiftAndEndsOnClose)
{
    LoopServer server;
    server.m_Texts[0] = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><D N=\"Корень\" T=\"10\" I=\"0\">"
                        "<D N=\"Дом\" T=\"20\" I=\"1\"><D N=\"Лифт 1\" T=\"70\" I=\"2\" A=\"5:3:2:7\"/></D></D>";
    server.Start();
    ASSERT_NE(server.LocalPort(), 0);

    NullReports reports;
    Poster poster;
    platform::GuiQueue<CPack> queue;
    CRoot root;
    PocketaDisp disp(reports, poster, queue, root);
    AimAt(disp, server);
    ASSERT_TRUE(disp.Connect()) << (reports.reports.empty() ? "" : reports.reports[0]);
    EXPECT_EQ(disp.ReceivedTotal(), 3);
    EXPECT_EQ(disp.ReceivedCrc(), 0x12345678u);
    EXPECT_FALSE(disp.FromCache());
    EXPECT_EQ(root.FindNode(2)->m_Name, "Лифт 1");
    CPocketaDev* lift = disp.FindDevice(5, 3, 2, 7);
    ASSERT_NE(lift, nullptr);
    const auto commands = server.Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], 11);
    EXPECT_EQ(commands[1], 7);

    lift->m_Type = 4;
    lift->SendCommand(16, PackCommand::UnitRequest, 1);
    lift->Flush();
    CPack pack;
    ASSERT_TRUE(queue.PopFor(pack, std::chrono::seconds(20)));
    disp.ApplyPack(pack);
    EXPECT_EQ(disp.CountLifts(), (LiftCounters{1, 0, 1, 0}));

    server.Close();
    EXPECT_TRUE(Eventually([&] { return poster.lost.load() == 1; }));
    disp.Stop();

    // The next connection with the same totals takes the cache and asks for no text.
    const platform::testing::ScopedTempDir folderTemp("pocketa_loop_");
    const std::filesystem::path folder = folderTemp.Path();
    disp.SetProgramFolder(folder);
    root.Save(disp.GetConnectFileName().string());

    LoopServer second;
    second.Start();
    CRoot cachedRoot;
    PocketaDisp cached(reports, poster, queue, cachedRoot);
    AimAt(cached, second, folder, true);
    ASSERT_TRUE(cached.Connect());
    EXPECT_TRUE(cached.FromCache());
    EXPECT_NE(cached.FindDevice(5, 3, 2, 7), nullptr);
    EXPECT_EQ(second.Commands(), std::vector<int>{11});
    cached.Stop();

    // A damaged cache is dropped with one line and the tree downloaded again.
    std::ofstream(cached.GetConnectFileName(), std::ios::trunc) << "<D N=\"Корень\" T=\"10\"";
    LoopServer third;
    third.m_Texts[0] = server.m_Texts[0];
    third.Start();
    CRoot damagedRoot;
    PocketaDisp again(reports, poster, queue, damagedRoot);
    AimAt(again, third, folder, true);
    const std::size_t before = reports.Texts().size();
    ASSERT_TRUE(again.Connect());
    EXPECT_FALSE(again.FromCache());
    EXPECT_NE(again.FindDevice(5, 3, 2, 7), nullptr);
    const auto texts = reports.Texts();
    const auto dropped = std::count_if(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end(),
                                       [](const std::string& t) { return t.find("Кэш конфигурации") == 0; });
    EXPECT_EQ(dropped, 1);
    again.Stop();
}
