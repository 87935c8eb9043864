#include "pocketa/voice/ggs.h"

#include "core/bus/error_xml.h"
#include "pocketa/voice/fake_audio.h"
#include "platform/testsupport/test_wait.h"
#include "remote/voice/g7231_codec.h"
#include "remote/voice/testsupport/voice_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace pocketa::voice;
using namespace pocketa::voice::test;
using platform::UdpSocket;

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr std::uint32_t kOtherLoopback = 0x7F000002;

// The server's voice port on loopback, as the link sees it.
struct Peer {
    UdpSocket socket;
    explicit Peer(std::uint32_t ip = kLoopback)
    {
        EXPECT_EQ(socket.Open(), 0);
        EXPECT_EQ(socket.Bind(ip, 0), 0);
    }
    int Port() const { return socket.LocalPort(); }
    // The next datagram within the time, or an empty vector.
    std::vector<std::uint8_t> Next(int timeoutMs = 2000, int* fromPort = nullptr)
    {
        std::thread waker([this, timeoutMs] {
            std::unique_lock lock(m_Mutex);
            m_Done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_Got; });
            if (!m_Got)
                socket.Wake();
        });
        std::vector<std::uint8_t> buffer(512);
        const UdpSocket::Received r = socket.Receive(buffer.data(), static_cast<int>(buffer.size()));
        {
            std::lock_guard lock(m_Mutex);
            m_Got = true;
        }
        m_Done.notify_all();
        waker.join();
        m_Got = false;
        socket.ClearWake();
        if (r.status != UdpSocket::Received::Status::Datagram)
            return {};
        if (fromPort)
            *fromPort = r.port;
        buffer.resize(r.length);
        return buffer;
    }
    void SendTo(int port, const std::vector<std::uint8_t>& bytes)
    {
        ASSERT_EQ(socket.SendTo(bytes.data(), static_cast<int>(bytes.size()), kLoopback, port),
                  static_cast<int>(bytes.size()));
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Done;
    bool m_Got = false;
};

struct Record {
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> errors;
    std::vector<std::string> lines;
    std::vector<platform::AppEvent> posts;
    int Posts(platform::AppEvent message)
    {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count(posts.begin(), posts.end(), message));
    }
    bool HasError(const std::string& text)
    {
        std::lock_guard lock(mutex);
        for (auto& e : errors)
            if (e.first == text)
                return true;
        return false;
    }
};

template <typename F> bool WaitFor(F condition) { return platform::testing::Eventually(condition); }

// A capture device that never blocks (as ALSA's null device): its thread hands on blocks
// one after the other as fast as it can.
class NeverBlockingIn final : public IAudioIn {
public:
    ~NeverBlockingIn() override { Close(); }
    int DeviceCount() const override { return 1; }
    int Open(int, BlockReady onBlock) override
    {
        m_OnBlock = std::move(onBlock);
        return 0;
    }
    int Start() override
    {
        m_Running = true;
        m_Thread = std::thread([this] {
            const std::uint8_t block[kBlockBytes] = {};
            while (m_Running) {
                m_OnBlock(block, kBlockBytes);
                ++m_Delivered;
                std::this_thread::yield(); // as a call into the device would
            }
        });
        return 0;
    }
    void Close() override
    {
        m_Running = false;
        if (m_Thread.joinable())
            m_Thread.join();
    }
    long Delivered() const { return m_Delivered.load(); }

private:
    BlockReady m_OnBlock;
    std::atomic<bool> m_Running{false};
    std::atomic<long> m_Delivered{0};
    std::thread m_Thread;
};

class GgsTest : public ::testing::Test {
protected:
    GgsTest()
    {
        auto in = std::make_unique<FakeAudioIn>(2);
        auto out = std::make_unique<FakeAudioOut>(2);
        m_In = in.get();
        m_Out = out.get();
        VoiceHooks hooks;
        hooks.writeError = [this](std::string_view text, int code) {
            std::lock_guard lock(m_Record.mutex);
            m_Record.errors.emplace_back(std::string(text), code);
        };
        hooks.writeLine = [this](std::string_view text) {
            std::lock_guard lock(m_Record.mutex);
            m_Record.lines.emplace_back(text);
        };
        hooks.post = [this](platform::AppEvent m) {
            std::lock_guard lock(m_Record.mutex);
            m_Record.posts.push_back(m);
        };
        m_Ggs = std::make_unique<GGS>(AudioSystem{std::move(in), std::move(out)}, std::move(hooks));
    }

    void StartTo(Peer& server, int port = -1)
    {
        ASSERT_TRUE(m_Ggs->Start(kLoopback, port < 0 ? server.Port() : port, 0, 0));
        if (port != 0) {
            const auto opening = server.Next();
            ASSERT_EQ(opening, std::vector<std::uint8_t>{0x00});
        }
    }

    static std::vector<std::uint8_t> Bytes(const VoicePacket& p) { return {p.data.begin(), p.data.begin() + p.length}; }

    Record m_Record;
    FakeAudioIn* m_In = nullptr;
    FakeAudioOut* m_Out = nullptr;
    std::unique_ptr<GGS> m_Ggs;
};

} // namespace

TEST(ListenPacketTest, IsTheFixedDatagramOfFourFramesAndTheListenMode)
{
    const char* hex = "d46ab9ee58152ab09a2e11d25485f436f03a6c2cb9e64103b00af6b22e90a94b93a821c1b6041615a5d4056ae31ef64e"
                      "d4dadd161a91286801e36941362f6afd096f6a1d8ac31104b0169ed0069934e9a296191020642a643f5b75325c749871"
                      "50";
    std::vector<std::uint8_t> expected;
    for (const char* p = hex; p[0] != '\0' && p[1] != '\0'; p += 2)
        expected.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    ASSERT_EQ(expected.size(), 97u);
    EXPECT_EQ(ListenPacket().length, 97u);
    EXPECT_EQ(std::vector<std::uint8_t>(ListenPacket().data.begin(), ListenPacket().data.begin() + 97), expected);
    EXPECT_EQ(ListenPacket().data[96], kModeListen);
}

TEST_F(GgsTest, ListenModeSendsTheListenPacketForEveryBlock)
{
    Peer server;
    StartTo(server);
    EXPECT_EQ(m_Ggs->Mode(), kModeListen);
    m_In->SetSource(Tone(960, 300, 9000));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(m_In->DeliverBlock());
        EXPECT_EQ(server.Next(), Bytes(ListenPacket()));
    }
    EXPECT_TRUE(WaitFor([&] { return m_Record.Posts(platform::AppEvent::VoiceSent) == 3; }));
}

TEST_F(GgsTest, TalkModeSendsTheEncodedMicrophone)
{
    Peer server;
    StartTo(server);
    m_Ggs->SetMode(kModeTalk);
    const auto tone = Tone(960 * 6, 440, 8000);
    m_In->SetSource(tone);
    G7231Codec decoder;
    std::vector<std::int16_t> decoded;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(m_In->DeliverBlock());
        const auto d = server.Next();
        ASSERT_EQ(d.size(), 97u);
        EXPECT_EQ(d[96], kModeTalk);
        for (int f = 0; f < 4; ++f) {
            EXPECT_EQ(d[f * 24] & 3, 0);
            std::int16_t s[240];
            ASSERT_TRUE(decoder.Decode(std::span(d).subspan(f * 24, 24), s));
            decoded.insert(decoded.end(), s, s + 240);
        }
    }
    EXPECT_NEAR(Db(Rms(std::span(decoded).subspan(960)), Rms(std::span(tone).subspan(960))), 0.0, 3.0);
}

TEST_F(GgsTest, ReceivedVoiceIsDecodedAndPlayedInListenMode)
{
    Peer server;
    StartTo(server);
    // The server answers from another port: the link follows it.
    Peer serverOtherPort;
    G7231Codec encoder;
    const auto tone = Tone(960, 440, 8000);
    std::vector<std::uint8_t> d(97);
    for (int f = 0; f < 4; ++f)
        encoder.Encode(tone.data() + f * 240, d.data() + f * 24);
    d[96] = kModeTalk;
    serverOtherPort.SendTo(m_Ggs->LocalPort(), d);
    ASSERT_EQ(m_Out->WaitPlayed(1, 2000), 1u);
    EXPECT_EQ(m_Out->Played()[0].size(), 1920u);
    EXPECT_TRUE(WaitFor([&] { return m_Record.Posts(platform::AppEvent::VoiceReceived) == 1; }));
    EXPECT_EQ(m_Ggs->PeerPort(), serverOtherPort.Port());
    m_In->DeliverBlock();
    EXPECT_EQ(serverOtherPort.Next(), Bytes(ListenPacket()));
}

TEST_F(GgsTest, TalkModePlaysTheNoiseBlockInsteadOfWhatArrives)
{
    Peer server;
    StartTo(server);
    m_Ggs->SetMode(kModeTalk);
    server.SendTo(m_Ggs->LocalPort(), Bytes(ListenPacket()));
    ASSERT_EQ(m_Out->WaitPlayed(1, 2000), 1u);
    const auto played = m_Out->Played()[0];
    const AudioBlock& noise = TalkNoiseBlock();
    EXPECT_TRUE(std::equal(played.begin(), played.end(), noise.data.begin()));
    std::int16_t s[960];
    std::memcpy(s, noise.data.data(), 1920);
    int zeros = 0;
    for (std::int16_t v : s) {
        EXPECT_TRUE(v >= -8 && v <= 8 && v % 2 == 0) << v;
        zeros += v == 0;
    }
    EXPECT_GT(zeros, 480);
}

TEST_F(GgsTest, WithoutAPortNothingIsSentUntilTheServerSpeaks)
{
    Peer server;
    StartTo(server, 0);
    EXPECT_TRUE(m_Record.HasError("GGS::Start sendto == SOCKET_ERROR")) << "sending to port 0 fails";
    EXPECT_TRUE(m_Ggs->LinkRunning());
    m_In->DeliverBlock();
    EXPECT_EQ(m_Ggs->QueuedDatagrams(), 0u);
    // 96 bytes: the peer is set, nothing is played or posted.
    server.SendTo(m_Ggs->LocalPort(), std::vector<std::uint8_t>(96, 0));
    ASSERT_TRUE(WaitFor([&] { return m_Ggs->PeerPort() == server.Port(); }));
    m_In->DeliverBlock();
    EXPECT_EQ(server.Next(), Bytes(ListenPacket()));
    EXPECT_TRUE(m_Out->Played().empty());
    EXPECT_EQ(m_Record.Posts(platform::AppEvent::VoiceReceived), 0);
}

TEST_F(GgsTest, MalformedDatagramsEndReceptionAndKeepSending)
{
    struct Case {
        std::size_t size;
        const char* error;
        int code;
    };
    for (const Case& c : {Case{98, "GGS::WinSockProc recvfrom == SOCKET_ERROR", EMSGSIZE},
                          Case{1500, "GGS::WinSockProc recvfrom == SOCKET_ERROR", EMSGSIZE},
                          Case{0, "GGS::WinSockProc recvfrom == 0", 0}}) {
        SCOPED_TRACE(c.size);
        m_Record.errors.clear();
        Peer server;
        StartTo(server);
        server.SendTo(m_Ggs->LocalPort(), std::vector<std::uint8_t>(c.size, 0x11));
        ASSERT_TRUE(WaitFor([&] { return !m_Ggs->ReceiveThreadRunning(); }));
        ASSERT_EQ(m_Record.errors.size(), 1u);
        EXPECT_EQ(m_Record.errors[0].first, c.error);
        EXPECT_EQ(m_Record.errors[0].second, c.code);
        EXPECT_TRUE(m_Out->Played().empty());
        m_In->DeliverBlock();
        EXPECT_EQ(server.Next(), Bytes(ListenPacket())) << "the send thread goes on";
        m_Ggs->Stop();
        EXPECT_FALSE(m_Ggs->SendThreadRunning());
    }
}

TEST_F(GgsTest, DatagramsFromOtherHostsAreIgnored)
{
    Peer server;
    StartTo(server);
    Peer stranger(kOtherLoopback);
    stranger.SendTo(m_Ggs->LocalPort(), Bytes(ListenPacket()));
    stranger.SendTo(m_Ggs->LocalPort(), std::vector<std::uint8_t>(200, 1));
    stranger.SendTo(m_Ggs->LocalPort(), {});
    // The server's own datagram after them is still taken.
    server.SendTo(m_Ggs->LocalPort(), Bytes(ListenPacket()));
    ASSERT_EQ(m_Out->WaitPlayed(1, 2000), 1u);
    EXPECT_TRUE(m_Ggs->ReceiveThreadRunning());
    EXPECT_EQ(m_Ggs->PeerIp(), kLoopback);
    m_In->DeliverBlock();
    EXPECT_TRUE(stranger.Next(200).empty()) << "no microphone to a stranger";
    EXPECT_EQ(server.Next(), Bytes(ListenPacket()));
    EXPECT_TRUE(m_Record.errors.empty());
}

TEST_F(GgsTest, ASecondStartOpensNoSecondLink)
{
    Peer server;
    StartTo(server);
    const int port = m_Ggs->LocalPort();
    Peer other;
    EXPECT_FALSE(m_Ggs->Start(kLoopback, other.Port(), 0, 0));
    EXPECT_TRUE(other.Next(200).empty());
    EXPECT_EQ(m_Ggs->LocalPort(), port);
    m_Ggs->Stop();
    EXPECT_FALSE(m_Ggs->LinkRunning());
    EXPECT_FALSE(m_Ggs->ReceiveThreadRunning());
    EXPECT_FALSE(m_Ggs->SendThreadRunning());
    StartTo(other);
}

TEST_F(GgsTest, BlocksWithoutAFreePlayBufferAreDropped)
{
    Peer server;
    StartTo(server);
    m_Out->SetHolding(true);
    for (int i = 0; i < 6; ++i) {
        server.SendTo(m_Ggs->LocalPort(), Bytes(ListenPacket()));
        ASSERT_TRUE(WaitFor([&] { return m_Record.Posts(platform::AppEvent::VoiceReceived) == i + 1; }));
        // Taken by the player before the next comes: the play queue never overflows here.
        ASSERT_TRUE(WaitFor([&] { return m_Ggs->QueuedBlocks() == 0; }));
    }
    EXPECT_EQ(m_Out->Played().size(), 4u);
}

TEST_F(GgsTest, DeviceNumbersOutsideTheRangeTakeTheDefault)
{
    Peer server;
    ASSERT_TRUE(m_Ggs->Start(kLoopback, server.Port(), 1, 7));
    EXPECT_EQ(m_In->OpenedDevice(), 1);
    EXPECT_EQ(m_Out->OpenedDevice(), -1);
}

TEST(GgsStart, MissingDevicesFailTheStartAndReleaseTheLink)
{
    struct Case {
        int inputs, outputs;
        const char* text;
    };
    for (const Case& c : {Case{0, 1, "Не найдено ни одного входного звукового устройства"},
                          Case{1, 0, "Не найдено ни одного выходного звукового устройства"}}) {
        GGS ggs(AudioSystem{std::make_unique<FakeAudioIn>(c.inputs), std::make_unique<FakeAudioOut>(c.outputs)}, {});
        Peer server;
        try {
            ggs.Start(kLoopback, server.Port(), 0, 0);
            ADD_FAILURE() << "no error";
        } catch (const ErrorXML& e) {
            EXPECT_EQ(e.Text(), c.text);
            EXPECT_EQ(e.Code(), 0);
        }
        EXPECT_FALSE(ggs.LinkRunning());
        EXPECT_FALSE(ggs.ReceiveThreadRunning());
        EXPECT_FALSE(ggs.SendThreadRunning());
        EXPECT_EQ(ggs.LocalPort(), 0);
    }
}

// The listen datagram carries silence: its frames decode to next to nothing.
TEST(Ggs, ListenPacketDecodesToNearSilence)
{
    G7231Codec codec;
    std::vector<std::int16_t> out(960);
    for (int f = 0; f < 4; ++f)
        ASSERT_TRUE(codec.Decode(std::span(ListenPacket().data).subspan(f * 24, 24), out.data() + f * 240));
    EXPECT_LT(Rms(out), 20.0);
}

// The sender keeps the block time by its own clock whatever the capture does: one datagram
// per 120 ms, and after a pause only the one it owes, not one per block that piled up.
TEST(GgsPace, OneDatagramPerBlockTimeFromACaptureThatNeverBlocks)
{
    platform::ManualClock clock;
    auto in = std::make_unique<NeverBlockingIn>();
    NeverBlockingIn* mic = in.get();
    Record record;
    VoiceHooks hooks;
    hooks.post = [&](platform::AppEvent m) {
        std::lock_guard lock(record.mutex);
        record.posts.push_back(m);
    };
    GGS ggs(AudioSystem{std::move(in), std::make_unique<FakeAudioOut>()}, std::move(hooks), clock);
    Peer server;
    ASSERT_TRUE(ggs.Start(kLoopback, server.Port(), 0, 0));
    const auto sent = [&] { return record.Posts(platform::AppEvent::VoiceSent); };
    // The first at once, then the sender waits for the clock however many blocks come.
    ASSERT_TRUE(WaitFor([&] { return mic->Delivered() > 1000 && (sent() > 1 || clock.SleeperCount() >= 1); }));
    ASSERT_EQ(sent(), 1);
    for (int i = 2; i <= 6; ++i) {
        clock.Advance(std::chrono::milliseconds(119));
        ASSERT_TRUE(clock.WaitForSleepers(1));
        EXPECT_EQ(sent(), i - 1) << "before the block time";
        clock.Advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(clock.WaitForSleepers(1));
        EXPECT_EQ(sent(), i);
    }
    // Twelve block times at once: the one due and the one owed, then nothing until the next.
    clock.Advance(std::chrono::milliseconds(12 * 120));
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(sent(), 8);
    clock.Advance(std::chrono::milliseconds(120));
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(sent(), 9);
    EXPECT_GT(mic->Delivered(), 1000);
    ggs.Stop();
}
