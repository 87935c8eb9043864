// Pocketa's driver and the voice link with fake audio against the stand-in dispatch server and
// its voice port on loopback: the grant, the opening and listen datagrams, talk, the audio on
// both ends, the ends of a link, and what the link must not take.

#include "core/bus/error_xml.h"
#include "peers/dispatch_server.h"
#include "pocketa/model/pocketa_disp.h"
#include "pocketa/model/remot_node.h"
#include "pocketa/voice/fake_audio.h"
#include "pocketa/voice/ggs.h"
#include "remote/voice/testsupport/voice_test_support.h"
#include "platform/testsupport/test_gate.h"
#include "platform/testsupport/test_wait.h"
#include "platform/unicode.h"
#include "remote/testsupport/rmt_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

using namespace pocketa::voice;
using namespace pocketa::voice::test;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

const char* kRoot = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><D N=\"Корень\" T=\"10\" I=\"0\">"
                    "<D N=\"Дом\" T=\"20\" I=\"1\"><D N=\"Лифт 1\" T=\"70\" I=\"2\" A=\"5:3:2:7\"/>"
                    "<D N=\"Лифт 2\" T=\"70\" I=\"3\" A=\"5:3:2:8\"/></D></D>";

const VoiceCommand kUnit{5, 3, 2, 7, 1, kVoiceOn};

class Reports final : public IConsoleReports {
public:
    void Text(const std::string&) override { }
    void Error(const std::string& text, int) override { Add(text); }
    void Dump(const std::string&, std::span<const std::uint8_t>) override { }
    void Report(const std::string& text) override { Add(text); }
    void PacketReceived(std::uint32_t, int, std::span<const std::uint8_t>) override { }
    void PacketSent(std::uint32_t, int, std::span<const std::uint8_t>) override { }
    void ThreadNotEnding(const std::string&) override { }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_Lock);
        return m_Lines;
    }
    void Add(const std::string& line)
    {
        std::lock_guard lock(m_Lock);
        m_Lines.push_back(line);
    }

private:
    std::mutex m_Lock;
    std::vector<std::string> m_Lines;
};

// The application's message queue: what the driver and the voice link posted.
class Posts final : public IPocketaPoster {
public:
    void PostToApp(platform::AppEvent message) override
    {
        std::lock_guard lock(m_Lock);
        m_Posts.push_back(message);
    }
    void PostNodeAdded(int) override { }
    int Count(platform::AppEvent message)
    {
        std::lock_guard lock(m_Lock);
        return static_cast<int>(std::count(m_Posts.begin(), m_Posts.end(), message));
    }

private:
    std::mutex m_Lock;
    std::vector<platform::AppEvent> m_Posts;
};

// What the lift dialog's gate does: a grant starts the link only for the unit that waits.
class Gate final : public IVoiceStarter {
public:
    explicit Gate(GGS& ggs) : m_Ggs(ggs) { }
    void Wait(const VoiceCommand& unit)
    {
        std::lock_guard lock(m_Lock);
        m_Waiting = unit;
    }
    void Clear()
    {
        std::lock_guard lock(m_Lock);
        m_Waiting.reset();
    }
    bool StartVoice(std::uint32_t ip, int port, int subnet, int node, int slot, int address) override
    {
        std::lock_guard lock(m_Lock);
        if (!m_Waiting || m_Waiting->subnet != subnet || m_Waiting->node != node || m_Waiting->slot != slot ||
            m_Waiting->address != address)
            return false;
        m_Ggs.StoreMode(kModeListen);
        return m_Ggs.Start(ip, port, -1, -1);
    }

private:
    GGS& m_Ggs;
    std::mutex m_Lock;
    std::optional<VoiceCommand> m_Waiting;
};

// Playback whose writes wait until it is opened.
class GatedOut final : public IAudioOut {
public:
    int DeviceCount() const override { return 1; }
    int Open(int) override { return 0; }
    int Write(WaveBuffer& buffer) override
    {
        {
            std::lock_guard lock(m_Lock);
            m_Waiting = true;
        }
        m_Gate.Pass();
        std::lock_guard lock(m_Lock);
        ++m_Played;
        m_LastWasNoise = buffer.length > 0 &&
            std::equal(buffer.data.begin(), buffer.data.begin() + buffer.length, TalkNoiseBlock().data.begin());
        buffer.done = true;
        return 0;
    }
    void Close() override { }
    void Open() { m_Gate.Open(); }
    bool Waiting()
    {
        std::lock_guard lock(m_Lock);
        return m_Waiting;
    }
    std::size_t Played()
    {
        std::lock_guard lock(m_Lock);
        return m_Played;
    }
    // Whether the block played last was the talk-mode noise.
    bool LastWasNoise()
    {
        std::lock_guard lock(m_Lock);
        return m_LastWasNoise;
    }

private:
    std::mutex m_Lock;
    platform::testing::Gate m_Gate{false};
    bool m_Waiting = false;
    std::size_t m_Played = 0;
    bool m_LastWasNoise = false;
};

using platform::testing::Eventually;

std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& block)
{
    std::vector<std::int16_t> out(block.size() / 2);
    std::memcpy(out.data(), block.data(), out.size() * 2);
    return out;
}

std::vector<std::int16_t> SpeechFixture()
{
    std::ifstream in(std::string(ZORV_VOICE_FIXTURES) + "/speech_8k.raw", std::ios::binary);
    const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// The 97-byte datagrams the voice port received, in order.
std::vector<std::vector<std::uint8_t>> VoiceIn(const peers::VoicePeer& peer)
{
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& r : peer.Records())
        if (r.direction == peers::VoiceDatagramRecord::Direction::In && r.length == 97)
            out.push_back(r.bytes);
    return out;
}

class VoiceLinkTest : public ::testing::Test {
protected:
    void SetUp() override { m_Config = Config(); }

    static peers::DispatchConfig Config()
    {
        peers::DispatchConfig c;
        c.base = rmt_test::kTestBase;
        c.accounts = {{"op", "12"}};
        c.texts[0] = platform::Utf8ToUtf16(kRoot).text;
        c.voice.enabled = true;
        return c;
    }

    // The server, the driver connected to it, and the voice link with fake audio.
    void Connect(bool pacedCapture = true)
    {
        m_Server = std::make_unique<peers::DispatchServer>(m_Config);
        std::string error;
        ASSERT_TRUE(m_Server->Start(error)) << error;
        auto in = std::make_unique<FakeAudioIn>();
        auto out = std::make_unique<FakeAudioOut>();
        m_In = in.get();
        m_Out = out.get();
        m_In->SetPaced(pacedCapture);
        std::unique_ptr<IAudioOut> output = std::move(out);
        if (m_CustomOut) {
            output = std::move(m_CustomOut);
            m_Out = nullptr;
        }
        if (m_Microphone.empty())
            m_Microphone = Tone(8000, 300, 6000);
        m_In->SetSource(m_Microphone);
        VoiceHooks hooks;
        hooks.writeError = [this](std::string_view text, int) { m_Reports.Add(std::string(text)); };
        hooks.writeLine = [](std::string_view) {};
        hooks.post = [this](platform::AppEvent message) { m_Posts.PostToApp(message); };
        m_Ggs = std::make_unique<GGS>(AudioSystem{std::move(in), std::move(output)}, std::move(hooks));
        // Blocks are delivered by hand, many at once: they need not wait for the block time.
        m_Ggs->SetSendPeriod(std::chrono::milliseconds(1));
        m_Gate = std::make_unique<Gate>(*m_Ggs);
        m_Disp = std::make_unique<PocketaDisp>(m_Reports, m_Posts, m_Queue, m_Root);
        m_Disp->m_ServerIp = kLoopback;
        m_Disp->m_DataPort = m_Server->Port();
        m_Disp->m_VoicePort = m_Server->VoicePort();
        m_Disp->m_User = "op";
        m_Disp->m_Password = "12";
        m_Disp->SetKeyBase(rmt_test::kTestBase);
        m_Disp->SetVoiceStarter(m_Gate.get());
        ASSERT_TRUE(m_Disp->Connect());
    }

    void TearDown() override
    {
        if (m_Ggs)
            m_Ggs->Stop();
        if (m_Disp)
            m_Disp->Stop();
        if (m_Server)
            m_Server->Stop();
    }

    void Request(const VoiceCommand& unit)
    {
        CPackRmt packet;
        packet.InitCommand(static_cast<int>(RmtCommand::Voice));
        ASSERT_TRUE(BuildVoiceCommand(packet, unit));
        m_Disp->QueueCommand(packet);
    }

    // The dialog's ask: wait for the unit, send the request, and see the link start (the
    // `nth` link of the test).
    void OpenLink(int nth = 1)
    {
        m_Gate->Wait(kUnit);
        Request(kUnit);
        ASSERT_TRUE(Eventually([&] { return m_Posts.Count(platform::AppEvent::VoiceStarted) == nth; }));
        ASSERT_TRUE(m_Server->Voice()->WaitFor([&] { return m_Server->Voice()->Openings() == nth; }, 5s));
    }

    // A pack the server sends now travels behind everything it sent before: once the driver
    // has queued it, every earlier answer has been handled.
    void RoundTrip()
    {
        const std::vector<std::uint8_t> bytes = {0x01, 0x13, 0x3F, 0x3F, 0x00, 0x1A,
                                                 0x00, 0x10, 0x0B, 0x00, 0x00, 0x04};
        CPack marker;
        ASSERT_TRUE(marker.Parse(bytes));
        m_Server->SendPacks({marker}, 5);
        const auto deadline = m_Queue.GetClock().DeadlineAfter(5s);
        CPack pack;
        while (m_Queue.PopUntil(pack, deadline))
            if (std::ranges::equal(pack.Bytes(), bytes))
                return;
        FAIL() << "the marker pack did not come";
    }

    // The unit's audio has stopped: nothing leaves the voice port in the periods after the
    // one in flight.
    void ExpectPeerSilent()
    {
        peers::VoicePeer& peer = *m_Server->Voice();
        ASSERT_TRUE(peer.WaitPeriods(1));
        const int sent = peer.Sent();
        ASSERT_TRUE(peer.WaitPeriods(3));
        EXPECT_EQ(peer.Sent(), sent);
    }

    // The dialog's end of a link: the link closed, then the switch-off request.
    void CloseLink()
    {
        m_Ggs->Stop();
        VoiceCommand off = kUnit;
        off.target = 0;
        off.code = kVoiceOff;
        Request(off);
        m_Gate->Clear();
    }

    peers::DispatchConfig m_Config;
    std::vector<std::int16_t> m_Microphone;
    Reports m_Reports;
    Posts m_Posts;
    platform::GuiQueue<CPack> m_Queue;
    CRoot m_Root;
    std::unique_ptr<peers::DispatchServer> m_Server;
    FakeAudioIn* m_In = nullptr;
    FakeAudioOut* m_Out = nullptr;
    std::unique_ptr<IAudioOut> m_CustomOut;
    GatedOut* m_GatedOut = nullptr;
    std::unique_ptr<GGS> m_Ggs;
    std::unique_ptr<Gate> m_Gate;
    std::unique_ptr<PocketaDisp> m_Disp;
};

} // namespace

TEST_F(VoiceLinkTest, GrantListenTalkAndEndByTheServer)
{
    Connect();
    OpenLink();
    peers::VoicePeer& peer = *m_Server->Voice();

    // The opening datagram first, from the link's own socket.
    const auto records = peer.Records();
    const auto first = std::find_if(records.begin(), records.end(), [](const peers::VoiceDatagramRecord& r) {
        return r.direction == peers::VoiceDatagramRecord::Direction::In;
    });
    ASSERT_NE(first, records.end());
    EXPECT_EQ(first->length, 1);
    EXPECT_EQ(first->bytes, std::vector<std::uint8_t>{0x00});
    EXPECT_EQ(first->port, m_Ggs->LocalPort());

    // Listen: the fixed datagram, byte for byte, about every 120 ms.
    ASSERT_TRUE(peer.WaitFor([&] { return VoiceIn(peer).size() >= 10; }, 5s));
    const std::vector<std::uint8_t> listen(ListenPacket().data.begin(), ListenPacket().data.end());
    std::vector<std::chrono::steady_clock::time_point> times;
    for (const auto& r : peer.Records()) {
        if (r.direction != peers::VoiceDatagramRecord::Direction::In || r.length != 97)
            continue;
        EXPECT_EQ(r.bytes, listen);
        times.push_back(r.at);
    }
    const double meanGap =
        std::chrono::duration<double, std::milli>(times.back() - times[1]).count() / double(times.size() - 2);
    EXPECT_GT(meanGap, 90);
    EXPECT_LT(meanGap, 170);
    EXPECT_GT(m_Posts.Count(platform::AppEvent::VoiceSent), 0);
    EXPECT_GT(m_Posts.Count(platform::AppEvent::VoiceReceived), 0);

    // Talk: the microphone coded at 6.3 kbit/s, byte 96 = 95; what arrives plays as the noise.
    m_Ggs->SetMode(kModeTalk);
    ASSERT_TRUE(peer.WaitFor([&] { return peer.ReceivedAudio(kModeTalk).size() >= 8 * 960; }, 5s));
    const auto in = VoiceIn(peer);
    const auto firstTalk = std::find_if(in.begin(), in.end(), [](const auto& d) { return d[96] == kModeTalk; });
    for (auto d = firstTalk; d != in.end(); ++d) {
        EXPECT_EQ((*d)[96], kModeTalk);
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_EQ((*d)[slot * 24] & 3, 0) << "slot " << slot;
    }
    ASSERT_TRUE(Eventually([&] {
        const auto played = m_Out->Played();
        return !played.empty() &&
            played.back() ==
            std::vector<std::uint8_t>(TalkNoiseBlock().data.begin(), TalkNoiseBlock().data.begin() + 1920);
    }));

    // The unit ends the link: the dialog is told, and the peer stops sending.
    m_Server->SendVoiceAnswer(kVoiceEndedCode);
    ASSERT_TRUE(Eventually([&] { return m_Posts.Count(platform::AppEvent::VoiceEnded) == 1; }));
    CloseLink();
    EXPECT_FALSE(m_Ggs->LinkRunning());
    EXPECT_EQ(m_Ggs->QueuedDatagrams(), 0u);
    ASSERT_TRUE(Eventually([&] { return m_Server->ReceivedCommands(9).size() == 2; }));
    VoiceCommand off;
    ASSERT_TRUE(ParseVoiceCommand(m_Server->ReceivedCommands(9)[1], off));
    EXPECT_EQ(off.code, kVoiceOff);
    ExpectPeerSilent();
    EXPECT_TRUE(m_Reports.Lines().empty());
}

// The audio of both directions keeps its energy: the unit's tone or speech played on the
// handheld, and the handheld's microphone decoded at the voice port, block for block.
struct EnergyCase {
    const char* name;
    bool speech;
};

class VoiceLinkEnergy : public VoiceLinkTest, public ::testing::WithParamInterface<EnergyCase> { };

TEST_P(VoiceLinkEnergy, BothDirectionsKeepTheirEnergy)
{
    const bool speech = GetParam().speech;
    const auto fixture = SpeechFixture();
    ASSERT_GT(fixture.size(), 20u * 960u);
    if (speech) {
        m_Config.voice.source = peers::VoicePeerConfig::Source::Speech;
        m_Config.voice.speech = fixture;
        // The microphone starts in the middle of the recording.
        m_Microphone.assign(fixture.begin() + 8000, fixture.end());
        m_Microphone.insert(m_Microphone.end(), fixture.begin(), fixture.begin() + 8000);
    } else {
        m_Config.voice.toneHz = 440;
        m_Config.voice.toneAmplitude = 8000;
        m_Microphone = Tone(8000, 300, 6000);
    }
    Connect(false);
    OpenLink();
    peers::VoicePeer& peer = *m_Server->Voice();

    // Listen: every block the peer sent is played in its order.
    ASSERT_TRUE(Eventually([&] { return m_Out->Played().size() >= 24; }, 10s));
    const auto played = m_Out->Played();
    const auto sentAudio = peer.SentAudio();
    std::vector<std::int16_t> heard;
    for (const auto& block : played) {
        const auto s = Samples(block);
        heard.insert(heard.end(), s.begin(), s.end());
    }
    ASSERT_LE(heard.size(), sentAudio.size());
    const std::span<const std::int16_t> sentPart(sentAudio.data(), heard.size());
    EXPECT_NEAR(Db(Rms(heard), Rms(sentPart)), 0, 3);

    // Talk: the blocks of the microphone, delivered one by one, arrive decoded in order.
    m_Ggs->SetMode(kModeTalk);
    const int before = m_In->BlocksDelivered();
    constexpr int kTalkBlocks = 24;
    for (int i = 0; i < kTalkBlocks; ++i) // fewer than the send queue holds
        ASSERT_TRUE(m_In->DeliverBlock());
    ASSERT_TRUE(peer.WaitFor([&] { return peer.ReceivedAudio(kModeTalk).size() == kTalkBlocks * 960u; }, 5s));
    const auto spoken = peer.ReceivedAudio(kModeTalk);
    std::vector<std::int16_t> expected;
    for (std::size_t i = 0; i < spoken.size(); ++i)
        expected.push_back(m_Microphone[(static_cast<std::size_t>(before) * 960 + i) % m_Microphone.size()]);
    EXPECT_NEAR(Db(Rms(spoken), Rms(expected)), 0, 3);
    // Block by block the envelope follows (speech has pauses: only the loud blocks count).
    int loud = 0, close = 0;
    for (int b = 0; b < kTalkBlocks; ++b) {
        const std::span<const std::int16_t> got(spoken.data() + b * 960, 960);
        const std::span<const std::int16_t> want(expected.data() + b * 960, 960);
        if (Rms(want) < 500)
            continue;
        ++loud;
        close += std::abs(Db(Rms(got), Rms(want))) < 4 ? 1 : 0;
    }
    ASSERT_GT(loud, 5);
    EXPECT_GE(close, loud * 3 / 4);
}

INSTANTIATE_TEST_SUITE_P(Sources, VoiceLinkEnergy,
                         ::testing::Values(EnergyCase{"Tone", false}, EnergyCase{"Speech", true}),
                         [](const auto& row) { return std::string(row.param.name); });

// What the server answers to a switch-on request, and what the handheld does with it.
struct AnswerCase {
    const char* name;
    int code;
    bool silent;
    int endAfterMs;
    int started, refused, ended;
};

class VoiceLinkAnswers : public VoiceLinkTest, public ::testing::WithParamInterface<AnswerCase> { };

TEST_P(VoiceLinkAnswers, RefusalSilenceAndALateEnd)
{
    const AnswerCase& c = GetParam();
    m_Config.voiceCode = c.code;
    m_Config.voiceSilent = c.silent;
    m_Config.voiceEndAfterMs = c.endAfterMs;
    Connect();
    m_Gate->Wait(kUnit);
    Request(kUnit);
    ASSERT_TRUE(Eventually([&] { return m_Server->ReceivedCommands(9).size() == 1; }));
    // The longest answer comes within the end's delay; a silent server within nothing.
    ASSERT_TRUE(Eventually([&] {
        return m_Posts.Count(platform::AppEvent::VoiceStarted) == c.started &&
            m_Posts.Count(platform::AppEvent::VoiceRefused) == c.refused &&
            m_Posts.Count(platform::AppEvent::VoiceEnded) == c.ended;
    }));
    RoundTrip(); // nothing more comes
    EXPECT_EQ(m_Posts.Count(platform::AppEvent::VoiceStarted), c.started);
    EXPECT_EQ(m_Posts.Count(platform::AppEvent::VoiceRefused), c.refused);
    EXPECT_EQ(m_Posts.Count(platform::AppEvent::VoiceEnded), c.ended);
    EXPECT_EQ(m_Ggs->LinkRunning(), c.started == 1);
    EXPECT_EQ(m_Server->Voice()->Openings(), c.started);
    if (c.ended == 1) {
        // Ended by the unit: its audio stops at once.
        ExpectPeerSilent();
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, VoiceLinkAnswers,
                         ::testing::Values(AnswerCase{"Refused", 3, false, -1, 0, 1, 0},
                                           AnswerCase{"EndedWithoutALink", 6, false, -1, 0, 0, 1},
                                           AnswerCase{"Silent", 1, true, -1, 0, 0, 0},
                                           AnswerCase{"GrantedThenEnded", 1, false, 600, 1, 0, 1}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(VoiceLinkTest, ASecondGrantOpensNoSecondLinkAndAGrantNobodyWaitsForNone)
{
    m_Config.voiceGrantTwice = true;
    Connect();
    OpenLink();
    const int port = m_Ggs->LocalPort();
    ASSERT_TRUE(Eventually([&] { return m_Server->Voice()->Received(97) >= 3; }));
    EXPECT_EQ(m_Posts.Count(platform::AppEvent::VoiceStarted), 1);
    EXPECT_EQ(m_Server->Voice()->Openings(), 1);
    EXPECT_EQ(m_Ggs->LocalPort(), port);

    // Another grant while the link runs, then one after it ended with no dialog waiting.
    m_Server->SendVoiceAnswer(kVoiceGranted);
    RoundTrip();
    // The link's next datagrams leave after any opening the grant could have sent.
    const int listens = m_Server->Voice()->Received(97);
    ASSERT_TRUE(m_Server->Voice()->WaitFor([&] { return m_Server->Voice()->Received(97) >= listens + 2; }, 5s));
    EXPECT_EQ(m_Server->Voice()->Openings(), 1);
    CloseLink();
    m_Server->SendVoiceAnswer(kVoiceGranted);
    RoundTrip();
    EXPECT_FALSE(m_Ggs->LinkRunning());
    EXPECT_EQ(m_Server->Voice()->Openings(), 1);
    EXPECT_EQ(m_Posts.Count(platform::AppEvent::VoiceStarted), 1);

    // A grant for another unit than the one waiting starts nothing either.
    m_Gate->Wait(VoiceCommand{5, 3, 2, 8, 1, kVoiceOn});
    Request(kUnit);
    ASSERT_TRUE(Eventually([&] { return m_Server->ReceivedCommands(9).size() == 3; }));
    RoundTrip();
    EXPECT_FALSE(m_Ggs->LinkRunning());
    EXPECT_EQ(m_Server->Voice()->Openings(), 1);
}

TEST_F(VoiceLinkTest, NothingOfOneLinkReachesTheNext)
{
    // Playback that stalls: the unit's blocks pile up in the play queue.
    auto gated = std::make_unique<GatedOut>();
    m_GatedOut = gated.get();
    m_CustomOut = std::move(gated);
    Connect(false);
    OpenLink();
    peers::VoicePeer& peer = *m_Server->Voice();
    ASSERT_TRUE(Eventually([&] { return m_GatedOut->Waiting(); }));
    ASSERT_TRUE(peer.WaitFor([&] { return peer.Sent() >= 6; }, 5s));
    // And microphone blocks queued to be sent, in talk mode.
    m_Ggs->SetMode(kModeTalk);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(m_In->DeliverBlock());

    // The link closes while both queues hold items; playback resumes meanwhile, once the
    // sound engine has begun to stop.
    std::thread release([&] {
        Eventually([&] { return !m_Ggs->Running(); });
        m_GatedOut->Open();
    });
    CloseLink();
    release.join();
    EXPECT_EQ(m_Ggs->QueuedDatagrams(), 0u);
    const std::size_t firstLink = m_GatedOut->Played();

    // The next link: the unit is silent and the microphone waits. Nothing of the first link
    // is played or sent.
    peer.SetSource(peers::VoicePeerConfig::Source::Silence);
    OpenLink(2);
    ASSERT_TRUE(Eventually([&] { return m_Ggs->SendThreadRunning(); }));
    // One listen datagram of the microphone, then in talk mode one datagram of the unit
    // (played as the noise): each queue hands on what it held before them first.
    ASSERT_TRUE(m_In->DeliverBlock());
    const auto afterOpening = [&] {
        const auto records = peer.Records();
        auto it = records.begin();
        for (int openings = 0; it != records.end() && openings < 2; ++it)
            if (it->direction == peers::VoiceDatagramRecord::Direction::In && it->length == 1)
                ++openings;
        std::vector<peers::VoiceDatagramRecord> in;
        for (; it != records.end(); ++it)
            if (it->direction == peers::VoiceDatagramRecord::Direction::In)
                in.push_back(*it);
        return in;
    };
    ASSERT_TRUE(peer.WaitFor([&] { return !afterOpening().empty(); }, 5s));
    const auto sentSince = afterOpening();
    ASSERT_EQ(sentSince.size(), 1u);
    EXPECT_EQ(sentSince[0].bytes, std::vector<std::uint8_t>(ListenPacket().data.begin(), ListenPacket().data.end()));
    m_Ggs->SetMode(kModeTalk);
    ASSERT_TRUE(peer.SendSized(97));
    // The first link's oldest blocks are tone: played first, they would come before the noise.
    ASSERT_TRUE(Eventually([&] { return m_GatedOut->Played() > firstLink && m_GatedOut->LastWasNoise(); }));
    EXPECT_EQ(m_GatedOut->Played(), firstLink + 1);
}

TEST_F(VoiceLinkTest, OnlyTheServersAddressIsHeardAndAShortDatagramMovesThePeerOnly)
{
    m_Config.voice.source = peers::VoicePeerConfig::Source::Silence;
    Connect(false);
    OpenLink();
    peers::VoicePeer& peer = *m_Server->Voice();

    // Voice from another address of this host: not played, not posted, not followed. The
    // server's datagram behind them is handled after them: one block, one message.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(peer.SendFromOtherAddress());
    ASSERT_TRUE(peer.SendSized(97));
    ASSERT_EQ(m_Out->WaitPlayed(1, 3000), 1u);
    ASSERT_TRUE(Eventually([&] { return m_Posts.Count(platform::AppEvent::VoiceReceived) == 1; }));
    EXPECT_EQ(m_Out->Played().size(), 1u);
    EXPECT_EQ(m_Ggs->PeerPort(), m_Server->VoicePort());

    // 96 bytes from the second port: the handheld sends there from now on, plays nothing.
    peer.SwitchToSecondPort();
    ASSERT_TRUE(peer.SendSized(96));
    ASSERT_TRUE(Eventually([&] { return m_Ggs->PeerPort() == peer.SecondPort(); }));
    EXPECT_EQ(m_Out->Played().size(), 1u);
    EXPECT_EQ(m_Posts.Count(platform::AppEvent::VoiceReceived), 1);
    m_In->DeliverBlock();
    ASSERT_TRUE(peer.WaitFor(
        [&] {
            const auto r = peer.Records();
            return std::any_of(r.begin(), r.end(), [](const auto& x) {
                return x.direction == peers::VoiceDatagramRecord::Direction::In && x.second && x.length == 97;
            });
        },
        3s));

    // 97 bytes from the server: one block played, one message.
    ASSERT_TRUE(peer.SendSized(97));
    ASSERT_EQ(m_Out->WaitPlayed(2, 3000), 2u);
    ASSERT_TRUE(Eventually([&] { return m_Posts.Count(platform::AppEvent::VoiceReceived) == 2; }));
    EXPECT_TRUE(m_Reports.Lines().empty());
}

TEST_F(VoiceLinkTest, FramesOfOtherRatesAndComfortNoisePlayAsOneBlock)
{
    m_Config.voice.source = peers::VoicePeerConfig::Source::Silence;
    Connect(false);
    OpenLink();
    peers::VoicePeer& peer = *m_Server->Voice();
    ASSERT_TRUE(peer.SendCrafted());
    ASSERT_EQ(m_Out->WaitPlayed(1, 3000), 1u);
    ASSERT_TRUE(Eventually([&] { return m_Posts.Count(platform::AppEvent::VoiceReceived) == 1; }));
    EXPECT_EQ(m_Out->Played()[0].size(), 1920u);
    EXPECT_EQ(m_Ggs->LastDecodedRate(), G7231Codec::Rate::Untransmitted);
    EXPECT_TRUE(m_Reports.Lines().empty());
    // The coder of the link still sends at 6.3 kbit/s.
    m_Ggs->SetMode(kModeTalk);
    m_In->DeliverBlock();
    ASSERT_TRUE(peer.WaitFor([&] { return !peer.ReceivedAudio(kModeTalk).empty(); }, 3s));
    const auto in = VoiceIn(peer);
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ(in.back()[slot * 24] & 3, 0);
}

TEST_F(VoiceLinkTest, AnOversizedDatagramEndsReceptionAndSendingGoesOn)
{
    m_Config.voice.source = peers::VoicePeerConfig::Source::Silence;
    Connect(false);
    OpenLink();
    peers::VoicePeer& peer = *m_Server->Voice();

    // From another address it is ignored like any other datagram: reception goes on.
    ASSERT_TRUE(Eventually([&] { return m_Ggs->ReceiveThreadRunning(); }));
    ASSERT_TRUE(peer.SendFromOtherAddress(98));
    ASSERT_TRUE(peer.SendSized(97));
    ASSERT_EQ(m_Out->WaitPlayed(1, 3000), 1u);

    // 98 bytes from the server: the platform would cut it to 97 silently; here it is the
    // receive error it is on the handheld, and reception ends.
    ASSERT_TRUE(peer.SendSized(98));
    ASSERT_TRUE(Eventually([&] { return !m_Ggs->ReceiveThreadRunning(); }));
    const auto lines = m_Reports.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "GGS::WinSockProc recvfrom == SOCKET_ERROR");
    // With reception ended nothing takes this one.
    ASSERT_TRUE(peer.SendSized(97));
    EXPECT_EQ(m_Out->Played().size(), 1u);
    EXPECT_EQ(m_Posts.Count(platform::AppEvent::VoiceReceived), 1);

    // The send thread goes on.
    const int before = peer.Received(97);
    m_In->DeliverBlock();
    ASSERT_TRUE(peer.WaitFor([&] { return peer.Received(97) == before + 1; }, 3s));
    EXPECT_TRUE(m_Ggs->SendThreadRunning());
}
