// The tools' server link (PultLink, ServerSideLink) against the stand-in servers on loopback:
// what a service tool sees, and what the servers' record says it did.

#include "core/link/pult_link.h"

#include "peers/scenario.h"
#include "peers/stand_in_server.h"
#include "platform/testsupport/test_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

using namespace peers;
using platform::testing::Eventually;
using server_link::Method;
using server_link::ServerKind;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr auto kCallLimit = std::chrono::seconds(10);
const DeviceKey kUnit{5, 1, 2, 3};
const HRESULT kCallFailed = static_cast<HRESULT>(0x800706BEu);

class LinkWithStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Line = StartServer(ServerKind::Line);
        m_Manager = StartServer(ServerKind::Manager);
    }

    std::unique_ptr<StandInServer> StartServer(ServerKind kind)
    {
        StandInOptions o;
        o.kind = kind;
        o.clock = &m_ServerClock;
        auto server = std::make_unique<StandInServer>(o);
        std::string reason;
        EXPECT_EQ(server->Start(&reason), S_OK) << reason;
        return server;
    }

    ServerLinkOptions Options()
    {
        ServerLinkOptions o;
        o.commPort = m_Line->Port();
        o.managerPort = m_Manager->Port();
        o.clock = &m_ClientClock;
        o.callTimeout = kCallLimit;
        o.environment = [](const char*) -> std::optional<std::string> { return std::nullopt; };
        return o;
    }

    static PultSwitches LineUnit(int n = kUnit.channel, int d = -1)
    {
        PultSwitches sw;
        sw.N = n;
        sw.U = kUnit.module;
        sw.S = kUnit.slot;
        sw.A = kUnit.address;
        sw.D = d;
        return sw;
    }

    // What the shell makes of -rR.
    static PultSwitches ManagerUnit(int r)
    {
        PultSwitches sw;
        sw.R = r;
        sw.N = r + 65536;
        sw.U = 0;
        sw.S = 7;
        sw.A = 1;
        return sw;
    }

    std::unique_ptr<PultLink> MakeLink(const PultSwitches& sw, ServerLinkOptions options)
    {
        PultLinkSetup setup;
        setup.switches = sw;
        setup.programTag = "SOLLIX";
        setup.queue = &m_Queue;
        setup.framesArrived = [this] { ++m_Arrivals; };
        setup.reportError = [this](const ErrorXML& e) {
            std::lock_guard lock(m_Mutex);
            m_Errors.push_back(e);
        };
        setup.server = std::move(options);
        return std::make_unique<PultLink>(std::move(setup));
    }
    std::unique_ptr<PultLink> MakeLink(const PultSwitches& sw) { return MakeLink(sw, Options()); }

    std::vector<ErrorXML> Errors()
    {
        std::lock_guard lock(m_Mutex);
        return m_Errors;
    }

    bool NextFrame(CPackFrame& frame)
    {
        return Eventually([&] { return m_Queue.TryPop(frame); });
    }

    static CPack FirstPack(CPackFrame frame)
    {
        CPack pack;
        EXPECT_TRUE(frame.IsValid());
        auto reader = frame.Packs();
        EXPECT_TRUE(reader.Next(pack));
        return pack;
    }

    // Sollix's identification request: command 58, sub-command 0, kind byte 16, flushed.
    static void Identify(PultLink& link)
    {
        link.OwnDevice()->SendCommand(16, PackCommand::DeviceRequest, 0);
        link.OwnDevice()->Flush();
    }

    // The line unit with a fault on its requests, a started link to it and its identification
    // sent; null when the link did not start.
    std::unique_ptr<PultLink> IdentifyUnitWithFault(DeviceFaultAction action, platform::Duration delay)
    {
        m_Line->AddLiftUnit(kUnit, LiftUnitConfig{});
        DeviceFault fault;
        fault.device = kUnit;
        fault.action = action;
        fault.delay = delay;
        m_Line->AddDeviceFault(fault);
        auto link = MakeLink(LineUnit());
        if (!link->Start())
            return nullptr;
        Identify(*link);
        return link;
    }

    static std::size_t Count(const StandInServer& server, EventKind kind) { return server.Record().Count(kind); }

    platform::ManualClock m_ClientClock;
    platform::ManualClock m_ServerClock;
    std::unique_ptr<StandInServer> m_Line;
    std::unique_ptr<StandInServer> m_Manager;
    platform::GuiQueue<CPackFrame> m_Queue;
    std::atomic<int> m_Arrivals{0};
    std::mutex m_Mutex;
    std::vector<ErrorXML> m_Errors;
};

TEST_F(LinkWithStandIn, StartBuildsTheUnitsTreeAndRegistersWithTheLineServer)
{
    auto link = MakeLink(LineUnit());
    ASSERT_TRUE(link->Start());
    EXPECT_TRUE(Errors().empty());
    CPult* subnet = link->OwnSubnet();
    ASSERT_NE(subnet, nullptr);
    EXPECT_EQ(subnet->m_Number, 5);
    EXPECT_FALSE(subnet->m_Routing);
    EXPECT_EQ(subnet->m_OwnModule, 255);
    EXPECT_EQ(subnet->m_OwnSlot, 15);
    EXPECT_EQ(link->FindSubnet(5), subnet);
    ASSERT_NE(link->OwnSlot(), nullptr);
    EXPECT_EQ(link->OwnSlot()->m_Number, 2);
    EXPECT_EQ(link->OwnSlot()->m_Type, SlotType::kDevice);
    EXPECT_EQ(link->OwnSlot()->m_Module->m_Number, 1);
    ASSERT_NE(link->OwnDevice(), nullptr);
    EXPECT_EQ(link->OwnDevice()->m_Number, 3);
    EXPECT_TRUE(link->LineSide().IsConnected());
    EXPECT_FALSE(link->ManagerSide().IsConnected());

    const auto events = m_Line->Record().Events();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0].kind, EventKind::Connected);
    EXPECT_EQ(events[1].kind, EventKind::Handshake);
    EXPECT_EQ(events[1].classId, CLSID_Comm);
    EXPECT_EQ(events[1].interfaceId, IID_ICommSend);
    EXPECT_EQ(events[1].result, S_OK);
    EXPECT_EQ(events[2].call.method, Method::Advise);
    EXPECT_EQ(events[2].call.sinkInterface, IID_ICommReceive);
    EXPECT_EQ(static_cast<std::uint32_t>(events[2].value), link->LineSide().Cookie());
    EXPECT_EQ(events[3].call.method, Method::Connect);
    EXPECT_EQ(events[3].call.tag, "SOLLIX");
    EXPECT_EQ(Count(*m_Manager, EventKind::Connected), 0u);
}

TEST_F(LinkWithStandIn, ManagerUnitRegistersThroughApplicationAndTheLineServerIsNeverCreated)
{
    auto link = MakeLink(ManagerUnit(3));
    ASSERT_TRUE(link->Start());
    EXPECT_EQ(link->OwnSubnet()->m_OwnModule, 0);
    EXPECT_EQ(link->OwnSubnet()->m_OwnSlot, 8);
    EXPECT_TRUE(link->ManagerSide().IsConnected());
    const auto registered = m_Manager->Record().Calls(Method::Connect);
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0].name, "Application");
    EXPECT_EQ(registered[0].call.tag, "SOLLIX");
    EXPECT_EQ(m_Manager->Record().Calls(Method::Advise).at(0).call.sinkInterface, IID_IZORVProReceive);
    EXPECT_EQ(Count(*m_Line, EventKind::Connected), 0u);
}

TEST_F(LinkWithStandIn, ComputerNameChoosesTheHost)
{
    for (const char* computer : {"127.0.0.1", "LOCALHOST", " localhost "}) {
        SCOPED_TRACE(computer);
        PultSwitches sw = ManagerUnit(3);
        sw.C = computer;
        auto link = MakeLink(sw);
        EXPECT_TRUE(link->Start());
        EXPECT_TRUE(link->ManagerSide().IsConnected());
    }
    EXPECT_EQ(m_Manager->Record().Calls(Method::Connect).size(), 3u);
    EXPECT_EQ(Count(*m_Line, EventKind::Connected), 0u);

    PultSwitches tooLong = LineUnit();
    tooLong.C = std::string(kMaxComputerName, 'C');
    auto link = MakeLink(tooLong);
    EXPECT_FALSE(link->Start());
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].Text(), "CoCreate(CLSID_Comm)");
    EXPECT_EQ(Errors()[0].Code(), E_INVALIDARG);
}

TEST_F(LinkWithStandIn, ToolsMayTakeFramesOnTheReaderThread)
{
    m_Line->AddLiftUnit(kUnit, LiftUnitConfig{});
    std::mutex mutex;
    std::vector<int> channels;
    PultLinkSetup setup;
    setup.switches = LineUnit();
    setup.programTag = "Scenara";
    setup.queue = &m_Queue;
    setup.deliver = [&](const CPackFrame& frame) {
        std::lock_guard lock(mutex);
        channels.push_back(frame.Channel());
    };
    setup.server = Options();
    PultLink link(setup);
    ASSERT_TRUE(link.Start());
    Identify(link);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(mutex);
        return channels.size() == 1;
    }));
    EXPECT_EQ(channels[0], 5);
    EXPECT_TRUE(m_Queue.IsEmpty());
}

TEST_F(LinkWithStandIn, ServerRefusesAClassOrInterfaceItDoesNotServe)
{
    ServerLinkOptions o = Options();
    o.managerPort = m_Line->Port(); // the manager's class asked of the line server
    auto link = MakeLink(ManagerUnit(1), o);
    EXPECT_FALSE(link->Start());
    auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Text(), "CoCreate(CLSID_ZORVMngPro)");
    EXPECT_EQ(errors[0].Code(), LINK_E_CLASS_NOT_SERVED);
    EXPECT_EQ(link->OwnSubnet()->m_OwnModule, 0); // as BuildLinks left it
    EXPECT_EQ(link->OwnSubnet()->m_OwnSlot, 0);

    std::shared_ptr<IServerObject> object;
    EXPECT_EQ(CreateComServerInstance("", CLSID_Comm, IID_IPROSend, &object, Options()), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    ASSERT_TRUE(Eventually([&] { return Count(*m_Line, EventKind::Handshake) == 2; }));
    const auto events = m_Line->Record().Events();
    std::vector<HRESULT> answers;
    for (const auto& e : events)
        if (e.kind == EventKind::Handshake)
            answers.push_back(e.result);
    EXPECT_EQ(answers, (std::vector<HRESULT>{LINK_E_CLASS_NOT_SERVED, E_NOINTERFACE}));
    EXPECT_TRUE(m_Line->Record().Calls(Method::Connect).empty());
}

TEST_F(LinkWithStandIn, RefusedRegistrationFailsStartWithTheStepsText)
{
    struct Row {
        const char* name;
        bool manager;
        const char* text;
    } rows[] = {
        {"line server", false, "m_pICommSend->Connect"},
        {"manager", true, "m_pZORVSend->Application"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StandInServer& server = row.manager ? *m_Manager : *m_Line;
        server.AddCallFault({Method::Connect, 0, 1, CallFaultAction::Fail, E_ACCESSDENIED, {}});
        {
            std::lock_guard lock(m_Mutex);
            m_Errors.clear();
        }
        auto link = MakeLink(row.manager ? ManagerUnit(2) : LineUnit());
        EXPECT_FALSE(link->Start());
        auto errors = Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].Text(), row.text);
        EXPECT_EQ(errors[0].Code(), E_ACCESSDENIED);
    }
}

TEST_F(LinkWithStandIn, NothingListeningFailsStartAtOnce)
{
    ServerLinkOptions o = Options();
    m_Line->Stop(); // its port is free again
    auto link = MakeLink(LineUnit(), o);
    EXPECT_FALSE(link->Start());
    auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Text(), "CoCreate(CLSID_Comm)");
    EXPECT_EQ(errors[0].Code(), LINK_E_REFUSED);
    EXPECT_FALSE(link->IsLinked());
    Identify(*link); // no server: dropped without an error
}

TEST_F(LinkWithStandIn, RequestReachesTheUnitAndItsAnswerArrivesThroughTheSink)
{
    LiftUnitConfig unit;
    unit.type = 12;
    unit.subtype = 4;
    m_Line->AddLiftUnit(kUnit, unit);
    auto link = MakeLink(LineUnit());
    ASSERT_TRUE(link->Start());
    Identify(*link);

    const auto sends = m_Line->Record().Calls(Method::SendPack);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].call.channel, 5);
    EXPECT_EQ(sends[0].call.kind, 16);
    EXPECT_EQ(server_link::HexBytes(sends[0].call.frame), "00 09 3F 3F 00 12 00 3A 00 30");
    EXPECT_EQ(sends[0].result, S_OK);

    CPackFrame frame;
    ASSERT_TRUE(NextFrame(frame));
    // The notice follows the push: the frame may be taken before it comes.
    EXPECT_TRUE(Eventually([&] { return m_Arrivals.load() == 1; }));
    EXPECT_EQ(frame.Channel(), 5);
    EXPECT_EQ(frame.Kind(), 255);
    const CPack answer = FirstPack(frame);
    EXPECT_EQ(answer.m_Command, 26);
    EXPECT_EQ(answer.m_SubCommand, 0);
    EXPECT_EQ(answer.m_SrcModule, 1);
    EXPECT_EQ(answer.m_SrcSlot, 2);
    EXPECT_EQ(answer.m_Address, 3);
    EXPECT_EQ(answer.m_Channel, 5);
    EXPECT_TRUE(answer.IsConfirmed());
    EXPECT_EQ(answer.GetByte(2), 12);
    EXPECT_EQ(answer.GetByte(5), 4);
    EXPECT_TRUE(link->OwnSlot()->m_Frame.IsEmpty()); // handed over and reset
}

TEST_F(LinkWithStandIn, EFailIsNeitherAnErrorNorAReasonToReconnect)
{
    m_Line->AddLiftUnit(kUnit, LiftUnitConfig{});
    m_Line->AddCallFault({Method::SendPack, 0, 1, CallFaultAction::Fail, E_FAIL, {}});
    auto link = MakeLink(LineUnit());
    ASSERT_TRUE(link->Start());
    EXPECT_NO_THROW(Identify(*link));
    EXPECT_EQ(Count(*m_Line, EventKind::Connected), 1u);
    const auto sends = m_Line->Record().Calls(Method::SendPack);
    ASSERT_EQ(sends.size(), 1u); // not sent again
    EXPECT_EQ(sends[0].result, E_FAIL);
    EXPECT_EQ(Count(*m_Line, EventKind::Device), 0u);
    EXPECT_TRUE(link->OwnSlot()->m_Frame.IsEmpty());
}

TEST_F(LinkWithStandIn, OneFailureReconnectsOnceAndResends)
{
    m_Line->AddLiftUnit(kUnit, LiftUnitConfig{});
    m_Line->AddCallFault({Method::SendPack, 0, 1, CallFaultAction::Fail, kCallFailed, {}});
    auto link = MakeLink(LineUnit());
    ASSERT_TRUE(link->Start());
    const std::uint32_t firstCookie = link->LineSide().Cookie();
    EXPECT_NO_THROW(Identify(*link));

    EXPECT_EQ(Count(*m_Line, EventKind::Connected), 2u);
    EXPECT_EQ(m_Line->Record().Calls(Method::Advise).size(), 2u);
    EXPECT_EQ(m_Line->Record().Calls(Method::Connect).size(), 2u);
    const auto sends = m_Line->Record().Calls(Method::SendPack);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].result, kCallFailed);
    EXPECT_EQ(sends[0].connection, 1);
    EXPECT_EQ(sends[1].result, S_OK);
    EXPECT_EQ(sends[1].connection, 2);
    EXPECT_EQ(sends[1].call.frame, sends[0].call.frame);
    EXPECT_NE(link->LineSide().Cookie(), firstCookie);
    EXPECT_TRUE(Errors().empty());

    CPackFrame frame;
    ASSERT_TRUE(NextFrame(frame)); // through the new sink
    EXPECT_EQ(FirstPack(frame).m_Command, 26);
    ASSERT_TRUE(Eventually([&] { return Count(*m_Line, EventKind::Disconnected) == 1; })); // the old object went
}

TEST_F(LinkWithStandIn, SecondFailureThrowsWithTheTextOfTheMethodUsed)
{
    struct Row {
        const char* name;
        bool manager;
        int d;
        bool noIdent;
        Method method;
        const char* text;
    } rows[] = {
        {"acknowledged", false, -1, false, Method::SendPack, "m_pICommSend->SendPack"},
        {"direct", false, 4, false, Method::SendPackDirect, "m_pICommSend->SendPackDirect"},
        {"unacknowledged", false, -1, true, Method::SendPackNoIdent, "m_pICommSend->SendPackNoIdent"},
        {"direct unacknowledged", false, 4, true, Method::SendPackDirectNoIdent, "m_pICommSend->SendPackDirectNoIdent"},
        {"manager", true, -1, false, Method::SendPack, "m_pIPROSend->SendPack"},
        {"manager unacknowledged", true, -1, true, Method::SendPack, "m_pIPROSend->SendPack"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto server = StartServer(row.manager ? ServerKind::Manager : ServerKind::Line);
        server->AddCallFault({row.method, 0, 2, CallFaultAction::Fail, kCallFailed, {}});
        ServerLinkOptions o = Options();
        (row.manager ? o.managerPort : o.commPort) = server->Port();
        auto link = MakeLink(row.manager ? ManagerUnit(1) : LineUnit(5, row.d), o);
        ASSERT_TRUE(link->Start());
        CDev* device = link->OwnDevice();
        device->SendCommand(16, PackCommand::DeviceRequest, 0);
        try {
            if (row.noIdent)
                device->m_Slot->FlushNoIdent();
            else
                device->Flush();
            ADD_FAILURE() << "no ErrorXML";
        } catch (const ErrorXML& e) {
            EXPECT_EQ(e.Text(), row.text);
            EXPECT_EQ(e.Code(), kCallFailed);
        }
        EXPECT_EQ(server->Record().Calls(row.method).size(), 2u);
        EXPECT_EQ(server->Record().Count(EventKind::Connected), 2u);
        EXPECT_FALSE(link->OwnSlot()->m_Frame.IsEmpty()); // the frame keeps its packs
    }
}

TEST_F(LinkWithStandIn, DirectChannelRewritesTheHeadersLowNibble)
{
    struct Row {
        const char* name;
        int d;
        Method method;
        std::uint8_t header;
    } rows[] = {
        {"direct channel 5", 5, Method::SendPackDirect, 0x85},
        {"direct channel 0", 0, Method::SendPackDirect, 0x80},
        {"direct channel 21 keeps its low four bits", 21, Method::SendPackDirect, 0x85},
        {"no direct channel", -1, Method::SendPack, 0x82},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto server = StartServer(ServerKind::Line);
        ServerLinkOptions o = Options();
        o.commPort = server->Port();
        auto link = MakeLink(LineUnit(5, row.d), o);
        ASSERT_TRUE(link->Start());
        CPackFrame frame;
        frame.Init(8, 2, 16);
        CPack pack;
        pack.BuildCommand(1, 2, 255, 15, 3, PackCommand::DeviceRequest, 0, {});
        ASSERT_TRUE(frame.AddPack(pack));
        link->SendPack(link->OwnSubnet(), &frame);
        const auto sends = server->Record().Calls(row.method);
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0].call.frame.at(0), row.header);
        EXPECT_EQ(sends[0].call.channel, 5);
        EXPECT_EQ(
            server->Record().Calls(row.method == Method::SendPack ? Method::SendPackDirect : Method::SendPack).size(),
            0u);
    }
}

TEST_F(LinkWithStandIn, ManagerIndexAndChannelMapBothWays)
{
    m_Manager->AddLiftUnit({3, 0, 7, 1}, LiftUnitConfig{});
    auto link = MakeLink(ManagerUnit(3));
    ASSERT_TRUE(link->Start());
    Identify(*link);
    const auto sends = m_Manager->Record().Calls(Method::SendPack);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].call.channel, 3); // index, not 65539
    CPackFrame frame;
    ASSERT_TRUE(NextFrame(frame));
    EXPECT_EQ(frame.Channel(), 65539);
    const CPack answer = FirstPack(frame);
    EXPECT_EQ(answer.m_Channel, 65539);
    EXPECT_EQ(answer.m_DstModule, 0);
    EXPECT_EQ(answer.m_DstSlot, 8);

    m_Manager->InjectFrame(3, {0x70, 0x07, 0x00, 0x38, 0x00, 0x08, 0x00, 0x18});
    ASSERT_TRUE(NextFrame(frame));
    EXPECT_EQ(frame.Channel(), 65539);
}

TEST_F(LinkWithStandIn, Channel65536IsStillTheLineServer)
{
    m_Line->AddLiftUnit({65536, 1, 2, 3}, LiftUnitConfig{});
    auto link = MakeLink(LineUnit(65536));
    ASSERT_TRUE(link->Start());
    Identify(*link);
    ASSERT_EQ(m_Line->Record().Calls(Method::SendPack).size(), 1u);
    EXPECT_EQ(m_Line->Record().Calls(Method::SendPack)[0].call.channel, 65536);
    CPackFrame frame;
    ASSERT_TRUE(NextFrame(frame));
    EXPECT_EQ(frame.Channel(), 65536);
    EXPECT_EQ(Count(*m_Manager, EventKind::Connected), 0u);
}

TEST_F(LinkWithStandIn, DroppedConnectionDuringACallIsOneFailure)
{
    struct Row {
        const char* name;
        int drops;
        bool throws;
    } rows[] = {{"once", 1, false}, {"twice", 2, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto server = StartServer(ServerKind::Line);
        server->AddLiftUnit(kUnit, LiftUnitConfig{});
        server->AddCallFault({Method::SendPack, 0, row.drops, CallFaultAction::Drop, S_OK, {}});
        ServerLinkOptions o = Options();
        o.commPort = server->Port();
        auto link = MakeLink(LineUnit(), o);
        ASSERT_TRUE(link->Start());
        // Nothing advances the clock: only the drop itself can end the waiting call.
        if (row.throws) {
            try {
                Identify(*link);
                ADD_FAILURE() << "no ErrorXML";
            } catch (const ErrorXML& e) {
                EXPECT_EQ(e.Text(), "m_pICommSend->SendPack");
                EXPECT_EQ(e.Code(), LINK_E_LOST);
            }
        } else {
            EXPECT_NO_THROW(Identify(*link));
            CPackFrame frame;
            EXPECT_TRUE(NextFrame(frame));
        }
        EXPECT_EQ(server->Record().Count(EventKind::Connected), 2u);
    }
}

TEST_F(LinkWithStandIn, UnansweredCallEndsAtTheInjectedLimitAndIsResentOnce)
{
    m_Line->AddLiftUnit(kUnit, LiftUnitConfig{});
    m_Line->AddCallFault({Method::SendPack, 0, 1, CallFaultAction::NoReply, S_OK, {}});
    auto link = MakeLink(LineUnit());
    ASSERT_TRUE(link->Start());
    auto sent = std::async(std::launch::async, [&] { Identify(*link); });
    ASSERT_TRUE(Eventually([&] { return m_Line->Record().Calls(Method::SendPack).size() == 1; }));
    ASSERT_TRUE(m_ClientClock.WaitForSleepers(1));
    m_ClientClock.Advance(kCallLimit);
    EXPECT_NO_THROW(sent.get());
    const auto sends = m_Line->Record().Calls(Method::SendPack);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_FALSE(sends[0].answered);
    EXPECT_TRUE(sends[1].answered);
    CPackFrame frame;
    EXPECT_TRUE(NextFrame(frame));
}

TEST_F(LinkWithStandIn, ConnectionDroppedWhileIdleIsRebuiltByTheNextSend)
{
    m_Line->AddLiftUnit(kUnit, LiftUnitConfig{});
    auto link = MakeLink(LineUnit());
    ASSERT_TRUE(link->Start());
    m_Line->DropConnections();
    ASSERT_TRUE(Eventually([&] { return Count(*m_Line, EventKind::Disconnected) == 1; }));
    EXPECT_NO_THROW(Identify(*link));
    EXPECT_EQ(Count(*m_Line, EventKind::Connected), 2u);
    CPackFrame frame;
    EXPECT_TRUE(NextFrame(frame));
}

// During a job, whichever send finds the link lost ends it as lost: no reconnect, no repeat,
// and nothing connects before the job has ended; the next job connects.
TEST_F(LinkWithStandIn, LinkLostDuringAJobStaysLostUntilTheJobEnds)
{
    struct Row {
        const char* name;
        bool duringACall; // dropped while the send waits for its answer, else before the send
    } rows[] = {{"before the send", false}, {"during the send", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto server = StartServer(ServerKind::Line);
        server->AddLiftUnit(kUnit, LiftUnitConfig{});
        if (row.duringACall)
            server->AddCallFault({Method::SendPack, 0, 1, CallFaultAction::Drop, S_OK, {}});
        ServerLinkOptions o = Options();
        o.commPort = server->Port();
        auto link = MakeLink(LineUnit(), o);
        ASSERT_TRUE(link->Start());
        link->BeginJob();
        if (!row.duringACall) {
            server->DropConnections();
            ASSERT_TRUE(Eventually([&] { return server->Record().Count(EventKind::Disconnected) == 1; }));
        }
        for (int send = 0; send < 2; ++send) {
            try {
                Identify(*link);
                ADD_FAILURE() << "no ErrorXML for send " << send;
            } catch (const ErrorXML& e) {
                EXPECT_EQ(e.Text(), "m_pICommSend->SendPack");
                EXPECT_EQ(e.Code(), LINK_E_LOST);
            }
        }
        EXPECT_TRUE(link->LostInJob());
        try {
            link->Relink();
            ADD_FAILURE() << "no ErrorXML from the relink";
        } catch (const ErrorXML& e) {
            EXPECT_EQ(e.Text(), "CoCreate(CLSID_Comm)");
            EXPECT_EQ(e.Code(), LINK_E_LOST);
        }
        EXPECT_EQ(server->Record().Count(EventKind::Connected), 1u) << "connected again during the job";
        EXPECT_EQ(server->Record().Calls(Method::SendPack).size(), row.duringACall ? 1u : 0u);
        link->EndJob();
        EXPECT_FALSE(link->LostInJob());
        link->Relink();
        EXPECT_EQ(server->Record().Count(EventKind::Connected), 2u);
        EXPECT_NO_THROW(Identify(*link));
        CPackFrame frame;
        EXPECT_TRUE(NextFrame(frame));
    }
}

TEST_F(LinkWithStandIn, DisconnectUnadvisesAndLaterFramesAreDroppedSilently)
{
    m_Line->AddLiftUnit(kUnit, LiftUnitConfig{});
    auto link = MakeLink(LineUnit());
    ASSERT_TRUE(link->Start());
    const std::uint32_t cookie = link->LineSide().Cookie();
    link->Disconnect();
    EXPECT_FALSE(link->IsLinked());
    const auto unadvised = m_Line->Record().Calls(Method::Unadvise);
    ASSERT_EQ(unadvised.size(), 1u);
    EXPECT_EQ(unadvised[0].call.cookie, cookie);
    EXPECT_EQ(unadvised[0].result, S_OK);
    ASSERT_TRUE(Eventually([&] { return Count(*m_Line, EventKind::Disconnected) == 1; }));
    EXPECT_NO_THROW(Identify(*link));
    EXPECT_TRUE(m_Line->Record().Calls(Method::SendPack).empty());
    link->Disconnect(); // a second time does nothing
}

TEST_F(LinkWithStandIn, LongFrameFromTheLineIsQueuedWithItsFirst63Bytes)
{
    auto link = MakeLink(LineUnit());
    ASSERT_TRUE(link->Start());
    Bytes longFrame(70);
    for (std::size_t i = 0; i < longFrame.size(); ++i)
        longFrame[i] = static_cast<std::uint8_t>(i & 0x3F);
    m_Line->InjectFrame(5, longFrame);
    CPackFrame frame;
    ASSERT_TRUE(NextFrame(frame));
    EXPECT_EQ(frame.Length(), 63);
    EXPECT_EQ(frame.Channel(), 5);
    EXPECT_EQ(frame.Bytes()[62], 62);
}

TEST_F(LinkWithStandIn, PushLineSendsItsFrameOnceAPeriodAfterItsOffset)
{
    auto link = MakeLink(LineUnit());
    ASSERT_TRUE(link->Start());
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(ParseScenario("push channel=5 frame-hex=\"3F 07 00 38 00 08 00 18\" period-ms=1000 offset-ms=500",
                              ServerKind::Line, ".", scenario, error))
        << error;
    ApplyScenario(scenario, *m_Line);
    CPackFrame frame;
    for (int push = 0; push < 3; ++push) {
        SCOPED_TRACE(push);
        ASSERT_TRUE(m_ServerClock.WaitForSleepers(1));
        EXPECT_FALSE(m_Queue.TryPop(frame));
        m_ServerClock.Advance(push == 0 ? std::chrono::milliseconds(499) : std::chrono::milliseconds(999));
        ASSERT_TRUE(m_ServerClock.WaitForSleepers(1));
        EXPECT_FALSE(m_Queue.TryPop(frame));
        m_ServerClock.Advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(NextFrame(frame));
        EXPECT_EQ(frame.Channel(), 5);
        EXPECT_EQ(Bytes(frame.Bytes().begin(), frame.Bytes().end()),
                  (Bytes{0x3F, 0x07, 0x00, 0x38, 0x00, 0x08, 0x00, 0x18}));
    }
}

TEST_F(LinkWithStandIn, LateAnswerArrivesWhenTheServersClockSaysSo)
{
    auto link = IdentifyUnitWithFault(DeviceFaultAction::LateAnswer, std::chrono::milliseconds(1500));
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(m_ServerClock.WaitForSleepers(1));
    CPackFrame frame;
    EXPECT_FALSE(m_Queue.TryPop(frame));
    m_ServerClock.Advance(std::chrono::milliseconds(1500));
    ASSERT_TRUE(NextFrame(frame));
    EXPECT_EQ(FirstPack(frame).m_Command, 26);
}

TEST_F(LinkWithStandIn, BusyThenReadyNoticesArriveInOrder)
{
    auto link = IdentifyUnitWithFault(DeviceFaultAction::BusyThenReady, std::chrono::milliseconds(300));
    ASSERT_NE(link, nullptr);
    CPackFrame frame;
    ASSERT_TRUE(NextFrame(frame));
    CPack notice = FirstPack(frame);
    EXPECT_EQ(notice.m_Command, 31);
    EXPECT_EQ(notice.m_NoticeKind, 1);
    EXPECT_EQ(notice.m_NoticeValue, 1);
    ASSERT_TRUE(m_ServerClock.WaitForSleepers(1));
    m_ServerClock.Advance(std::chrono::milliseconds(300));
    ASSERT_TRUE(NextFrame(frame));
    notice = FirstPack(frame);
    EXPECT_EQ(notice.m_NoticeKind, 1);
    EXPECT_EQ(notice.m_NoticeValue, 2);
    Identify(*link); // ready: answered now
    ASSERT_TRUE(NextFrame(frame));
    EXPECT_EQ(FirstPack(frame).m_Command, 26);
}

// The exchange a save and a load of a lift unit's NVRAM make, word by word and byte by byte.
class NvramExchange : public LinkWithStandIn {
protected:
    std::uint16_t ReadWord(PultLink& link, int word)
    {
        const std::uint8_t data[] = {static_cast<std::uint8_t>(word), 0, 0, 0};
        link.OwnDevice()->SendCommand(16, PackCommand::DeviceRequest, 15, data);
        link.OwnDevice()->Flush();
        CPackFrame frame;
        EXPECT_TRUE(NextFrame(frame));
        int address = -1;
        std::uint16_t value = 0;
        std::uint8_t kind = 9;
        const CPack answer = FirstPack(frame);
        EXPECT_TRUE(answer.IsConfirmed());
        EXPECT_TRUE(answer.GetWordReply(address, value, kind));
        EXPECT_EQ(address, word);
        EXPECT_EQ(kind, 1);
        return value;
    }

    void WriteByte(PultLink& link, int address, int value)
    {
        const std::uint8_t data[] = {
            static_cast<std::uint8_t>(address & 0x3F), static_cast<std::uint8_t>(((address >> 6) & 1) | 0x02),
            static_cast<std::uint8_t>(0x08 | ((value & 3) << 4)), static_cast<std::uint8_t>((value >> 2) & 0x3F)};
        link.OwnDevice()->SendCommand(16, PackCommand::DeviceRequest, 15, data);
        link.OwnDevice()->Flush();
        CPackFrame frame;
        EXPECT_TRUE(NextFrame(frame));
        int echoed = -1;
        std::uint16_t v = 0;
        std::uint8_t kind = 9;
        EXPECT_TRUE(FirstPack(frame).GetWordReply(echoed, v, kind));
        EXPECT_EQ(echoed, address);
        EXPECT_EQ(v, value);
        EXPECT_EQ(kind, 0);
    }
};

TEST_F(NvramExchange, SaveReadsTheImageAndLoadWritesItWithByte17Last)
{
    LiftUnitConfig unit;
    for (std::size_t i = 0; i < unit.nvram.size(); ++i)
        unit.nvram[i] = static_cast<std::uint8_t>(i * 7 + 1);
    m_Manager->AddLiftUnit({2, 0, 7, 1}, unit);
    auto link = MakeLink(ManagerUnit(2));
    ASSERT_TRUE(link->Start());

    std::array<std::uint8_t, 64> saved{};
    for (int w = 0; w < 32; ++w) {
        const std::uint16_t value = ReadWord(*link, w);
        saved[static_cast<std::size_t>(2 * w)] = static_cast<std::uint8_t>(value & 0xFF);
        saved[static_cast<std::size_t>(2 * w + 1)] = static_cast<std::uint8_t>(value >> 8);
    }
    EXPECT_EQ(saved, unit.nvram);

    std::array<std::uint8_t, 64> image{};
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(0xFF - i);
    for (int j = 0; j < 64; ++j)
        if (j != 17)
            WriteByte(*link, j, image[static_cast<std::size_t>(j)]);
    WriteByte(*link, 17, image[17]);
    LiftUnitConfig after;
    ASSERT_TRUE(m_Manager->FindLiftUnit({2, 0, 7, 1}, after));
    EXPECT_EQ(after.nvram, image);

    int lastWrite = -1;
    for (const auto& e : m_Manager->Record().Events())
        if (e.kind == EventKind::Device && e.name == "byte-write")
            lastWrite = e.at;
    EXPECT_EQ(lastWrite, 17);
}

TEST_F(LinkWithStandIn, SendsFromSeveralThreadsShareOneReconnect)
{
    m_Line->AddCallFault({Method::SendPack, 0, 1, CallFaultAction::Fail, kCallFailed, {}});
    auto link = MakeLink(LineUnit());
    ASSERT_TRUE(link->Start());
    constexpr int kThreads = 4;
    std::vector<std::thread> senders;
    std::atomic<int> thrown{0};
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            CPackFrame frame;
            frame.Init(0, 0, 16);
            CPack pack;
            pack.BuildCommand(1, 2, 255, 15, t, PackCommand::DeviceRequest, 0, {});
            frame.AddPack(pack);
            try {
                link->SendPack(link->OwnSubnet(), &frame);
            } catch (const ErrorXML&) {
                ++thrown;
            }
        });
    }
    for (auto& s : senders)
        s.join();
    EXPECT_EQ(thrown.load(), 0);
    EXPECT_EQ(Count(*m_Line, EventKind::Connected), 2u);
    EXPECT_EQ(m_Line->Record().Calls(Method::SendPack).size(), static_cast<std::size_t>(kThreads + 1));
}

// Movix's side of the same link: the loudspeaker calls and the manager's notice.
TEST_F(LinkWithStandIn, SideLinksCarryTheLoudspeakerCallsAndNotices)
{
    std::mutex mutex;
    std::vector<std::int32_t> notices;
    SinkTarget target;
    target.deliver = [](const CPackFrame&) {};
    target.notify = [&](std::int32_t v) {
        std::lock_guard lock(mutex);
        notices.push_back(v);
    };
    ServerSideLink manager(ServerKind::Manager, "Movix", "", target, Options());
    EXPECT_EQ(manager.CallManager([](IPROSend& s) { return s.ConnectGGS(3, 1); }), S_FALSE); // not connected
    manager.Connect();
    EXPECT_EQ(manager.CallManager([](IPROSend& s) { return s.ConnectGGS(3, 1); }), S_OK);
    EXPECT_EQ(manager.CallLine([](ICommSend& s) { return s.Unused1(); }), S_FALSE); // not this side
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(mutex);
        return notices.size() == 1;
    }));
    EXPECT_EQ(notices[0], 1);
    const auto ggs = m_Manager->Record().Calls(Method::ConnectGGS);
    ASSERT_EQ(ggs.size(), 1u);
    EXPECT_EQ(ggs[0].call.channel, 3);
    EXPECT_EQ(ggs[0].call.mode, 1);

    ServerSideLink line(ServerKind::Line, "Movix", "", target, Options());
    line.Connect();
    EXPECT_EQ(line.CallLine([](ICommSend& s) { return s.DisconnectGGS(5, 1, 2, 3); }), S_OK);
    EXPECT_EQ(line.CallLine([](ICommSend& s) { return s.Unused4(); }), E_NOTIMPL);
    const auto off = m_Line->Record().Calls(Method::DisconnectGGS);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].call.module, 1);
    EXPECT_EQ(off[0].call.slot, 2);
    EXPECT_EQ(off[0].call.address, 3);
    line.Drop();
    EXPECT_FALSE(line.IsConnected());
}

} // namespace

// --- Calls from sinks, closes during deliveries, senders beside a hanging call ----------

namespace {

CPackFrame IdentifyFrame()
{
    CPack pack;
    pack.BuildCommand(kUnit.module, kUnit.slot, 255, 15, kUnit.address, PackCommand::DeviceRequest, 0, {});
    CPackFrame frame;
    frame.Init(15, kUnit.slot, 16);
    frame.AddPack(pack);
    return frame;
}

// The identification request through the link's own subnet, as a tool sends it.
void SendIdentify(PultLink& link)
{
    CPackFrame frame = IdentifyFrame();
    link.SendPack(link.OwnSubnet(), &frame);
}

// The same on a thread of its own; returns once `server` has taken `sends` SendPack calls in
// all, this one's among them.
std::future<void> SendIdentifyAway(PultLink& link, StandInServer& server, std::size_t sends)
{
    auto sent = std::async(std::launch::async, [&link] { SendIdentify(link); });
    EXPECT_TRUE(Eventually([&] { return server.Record().Calls(Method::SendPack).size() == sends; }));
    return sent;
}

} // namespace

TEST_F(LinkWithStandIn, SinkThatSendsDuringADeliveryNeitherReconnectsNorLosesFrames)
{
    m_Line->AddLiftUnit(kUnit, LiftUnitConfig{});
    constexpr int kHookSends = 3;
    std::mutex mutex;
    std::vector<HRESULT> results;
    std::atomic<int> delivered{0};
    ServerSideLink* side = nullptr;
    SinkTarget target;
    target.deliver = [&](const CPackFrame&) {
        ++delivered;
        std::lock_guard lock(mutex);
        if (static_cast<int>(results.size()) < kHookSends)
            results.push_back(side->SendFrame(SendVariant::Pack, kUnit.channel, IdentifyFrame()));
    };
    ServerSideLink line(ServerKind::Line, "SOLLIX", "", target, Options());
    side = &line;
    line.Connect();
    ASSERT_EQ(line.SendFrame(SendVariant::Pack, kUnit.channel, IdentifyFrame()), S_OK);

    // The first answer and one for each send from the sink.
    ASSERT_TRUE(Eventually([&] { return delivered.load() == kHookSends + 1; }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(results, std::vector<HRESULT>(kHookSends, S_OK));
    }
    EXPECT_EQ(Count(*m_Line, EventKind::Connected), 1u);
    EXPECT_EQ(m_Line->Record().Calls(Method::SendPack).size(), static_cast<std::size_t>(kHookSends + 1));
    // The stand-in records a callback once it has written it, so the record may come after the
    // sink has the frame.
    EXPECT_TRUE(Eventually([&] { return Count(*m_Line, EventKind::Callback) == kHookSends + 1u; }))
        << Count(*m_Line, EventKind::Callback) << " callbacks recorded";
}

TEST_F(LinkWithStandIn, DisconnectDuringADeliveryReturnsWithinItsBound)
{
    m_Line->AddLiftUnit(kUnit, LiftUnitConfig{});
    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    std::atomic<bool> sinkDone{false};
    SinkTarget target;
    // The sink outlives the close by design: it holds its own copy of the release.
    target.deliver = [&, released](const CPackFrame&) {
        if (first.exchange(false)) {
            inside.set_value();
            released.wait();
            sinkDone = true;
        }
    };
    ServerSideLink line(ServerKind::Line, "SOLLIX", "", target, Options());
    line.Connect();
    ASSERT_EQ(line.SendFrame(SendVariant::Pack, kUnit.channel, IdentifyFrame()), S_OK);
    inside.get_future().wait();

    auto closing = std::async(std::launch::async, [&] { line.Disconnect(); });
    // Each wait for the running sink (the unadvise's, then the connection's end) ends at the
    // call limit: a few of them, not the sink's own time.
    // The client's clock moves on by the call limit until the close is through.
    for (int limit = 0; limit < 40 && closing.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready;
         ++limit)
        m_ClientClock.Advance(kCallLimit);
    EXPECT_EQ(closing.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_FALSE(line.IsConnected());
    EXPECT_EQ(m_Line->Record().Calls(Method::Unadvise).size(), 1u);
    release.set_value();
    // The held sink returns before the test's objects go.
    EXPECT_TRUE(Eventually([&] { return sinkDone.load(); }));
}

TEST_F(LinkWithStandIn, SenderBesideAHangingCallIsNotHeldBehindIt)
{
    m_Line->AddCallFault({Method::SendPack, 0, 1, CallFaultAction::NoReply, S_OK, {}});
    auto link = MakeLink(LineUnit());
    ASSERT_TRUE(link->Start());
    auto hanging = SendIdentifyAway(*link, *m_Line, 1);
    // The second sender's call is answered at once, whatever the first one waits for.
    auto other = std::async(std::launch::async, [&] { SendIdentify(*link); });
    EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(hanging.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    // The hanging call ends at its limit; one reconnect, and the frame goes again.
    ASSERT_TRUE(m_ClientClock.WaitForSleepers(1));
    m_ClientClock.Advance(kCallLimit);
    EXPECT_EQ(hanging.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NO_THROW(hanging.get());
    EXPECT_EQ(Count(*m_Line, EventKind::Connected), 2u);
    EXPECT_EQ(m_Line->Record().Calls(Method::SendPack).size(), 3u);
}

// One sender's failed call replaces the connection while another's call still waits in it:
// the server has taken that frame, so it is answered there and not sent again.
TEST_F(LinkWithStandIn, CallWaitingInAReplacedConnectionGetsItsOwnReply)
{
    m_Line->AddLiftUnit(kUnit, LiftUnitConfig{});
    m_Line->AddCallFault({Method::SendPack, 0, 1, CallFaultAction::LateReply, S_OK, std::chrono::seconds(1)});
    m_Line->AddCallFault({Method::SendPack, 0, 1, CallFaultAction::Fail, kCallFailed, {}});
    auto link = MakeLink(LineUnit());
    ASSERT_TRUE(link->Start());
    auto waiting = SendIdentifyAway(*link, *m_Line, 1);
    EXPECT_NO_THROW(SendIdentify(*link));
    EXPECT_EQ(Count(*m_Line, EventKind::Connected), 2u);
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    ASSERT_TRUE(m_ServerClock.WaitForSleepers(1));
    m_ServerClock.Advance(std::chrono::seconds(1));
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NO_THROW(waiting.get());
    const auto sends = m_Line->Record().Calls(Method::SendPack);
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_EQ(sends[1].connection, sends[0].connection);
    EXPECT_NE(sends[2].connection, sends[0].connection);
    EXPECT_EQ(Count(*m_Line, EventKind::Connected), 2u);
    // One answer for each frame: the first through the replaced connection's sink.
    CPackFrame frame;
    EXPECT_TRUE(NextFrame(frame));
    EXPECT_TRUE(NextFrame(frame));
    EXPECT_FALSE(m_Queue.TryPop(frame));
    // Its last sender gone, the replaced connection ends.
    EXPECT_TRUE(Eventually([&] { return Count(*m_Line, EventKind::Disconnected) == 1; }));
}

// A call unanswered within its limit counts its connection dead: the reconnect ends it, and a
// call still waiting in it fails at once and goes again on the new one.
TEST_F(LinkWithStandIn, CallUnansweredAtItsLimitEndsTheOtherCallsOfItsConnection)
{
    m_Line->AddCallFault({Method::SendPack, 0, 2, CallFaultAction::NoReply, S_OK, {}});
    auto link = MakeLink(LineUnit());
    ASSERT_TRUE(link->Start());
    auto first = SendIdentifyAway(*link, *m_Line, 1);
    ASSERT_TRUE(m_ClientClock.WaitForSleepers(1));
    m_ClientClock.Advance(kCallLimit / 2);
    auto second = SendIdentifyAway(*link, *m_Line, 2);
    ASSERT_TRUE(m_ClientClock.WaitForSleepers(2));
    // Only the first call's limit passes.
    m_ClientClock.Advance(kCallLimit / 2);
    ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NO_THROW(first.get());
    EXPECT_NO_THROW(second.get());
    EXPECT_EQ(Count(*m_Line, EventKind::Connected), 2u);
    const auto sends = m_Line->Record().Calls(Method::SendPack);
    ASSERT_EQ(sends.size(), 4u);
    EXPECT_FALSE(sends[1].answered);
    EXPECT_TRUE(sends[2].answered);
    EXPECT_TRUE(sends[3].answered);
    EXPECT_NE(sends[2].connection, sends[0].connection);
    EXPECT_EQ(sends[3].connection, sends[2].connection);
}

// The stand-in names an advised cookie in a callback only after the Return of its Advise: a
// client would drop a callback for a cookie it has not been given yet.
TEST_F(LinkWithStandIn, NoCallbackNamesACookieBeforeItsAdviseReturns)
{
    m_Line->AddCallFault({Method::Advise, 0, 1, CallFaultAction::LateReply, S_OK, std::chrono::seconds(1)});
    SinkTarget target;
    std::atomic<int> notices{0};
    target.deliver = [](const CPackFrame&) {};
    target.notify = [&](std::int32_t) { ++notices; };
    ServerSideLink line(ServerKind::Line, "SOLLIX", "", target, Options());
    auto connecting = std::async(std::launch::async, [&] { line.Connect(); });
    ASSERT_TRUE(Eventually([&] { return m_Line->Record().Calls(Method::Advise).size() == 1; }));
    m_Line->InjectNotify(7);
    ASSERT_TRUE(Eventually([&] { return Count(*m_Line, EventKind::Callback) == 1; }));
    ASSERT_TRUE(m_ServerClock.WaitForSleepers(1));
    m_ServerClock.Advance(std::chrono::seconds(1));
    ASSERT_EQ(connecting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    connecting.get();

    const auto callbacks = m_Line->Record().Events();
    const auto notify = std::find_if(callbacks.begin(), callbacks.end(),
                                     [](const RecordedEvent& e) { return e.kind == EventKind::Callback; });
    ASSERT_NE(notify, callbacks.end());
    EXPECT_EQ(notify->note, "undelivered: no sink advised");
    auto* info = dynamic_cast<IServerConnectionInfo*>(line.CommSend().get());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetCounters().droppedCallbacks, 0u);
    // Advised now: the next one arrives.
    m_Line->InjectNotify(8);
    EXPECT_TRUE(Eventually([&] { return notices.load() == 1; }));
}
