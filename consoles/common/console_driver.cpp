#include "consoles/common/console_driver.h"

#include <cstdio>
#include <utility>

#include "core/bus/error_xml.h"

namespace {

const char* const kUndeclaredSlot = "Заданный слот не описан в конфигурации сервера";
const char* const kThreadName = "Не завершается DrivTstProc";

} // namespace

CConsoleDriver::CConsoleDriver(ConsoleVariant variant, IConsoleReports& reports,
                               std::function<void(platform::AppEvent)> post, platform::Clock& clock)
    : m_Variant(variant), m_Reports(reports), m_Post(std::move(post)), m_Clock(clock),
      m_Path({.accept = [this](const CPack& pack) { return IsTargetAnswer(pack); }, .eventPerPack = true}, m_Queue,
             m_Sender,
             {.post = [this](platform::AppEvent event) { Post(event); },
              .log = [this](const std::string& line) { m_Reports.Line(line); },
              .lost = [this] { LinkLost(); }}),
      m_Receiver(*this, clock), m_Sender(*this, clock)
{
}

CConsoleDriver::~CConsoleDriver() { Stop(); }

void CConsoleDriver::SetTiming(const DriverTiming& timing)
{
    m_Timing = timing;
    m_Receiver.SetTimeouts(timing.answerMs, CReceivRmt::kPieceMs);
}

void CConsoleDriver::Post(platform::AppEvent event) const
{
    if (m_Post)
        m_Post(event);
}

std::string CConsoleDriver::TargetCaption() const
{
    char text[64];
    std::snprintf(text, sizeof text, "%d:%d:%d:%d", m_Params.subnet, m_Params.um, m_Params.slot, m_Params.address);
    return text;
}

// --- Connection -------------------------------------------------------------------------

bool CConsoleDriver::Connect()
{
    try {
        m_Reports.MarkLinkOpen();
        if (!OpenServerLink(m_Receiver, m_Sender, m_Params.serverAddress, m_Params.serverPort, m_Params.user,
                            m_Params.password, m_Base))
            return false;
        BuildTargetModel();
        m_Answered = false;
        m_Flag = false;
        m_Probes = 0;
        m_Running = true;
        if (int code = 0; !m_Thread.Start([this] { DrivTstProc(); }, code))
            throw ErrorXML("CConsoleDriver::Connect DrivTstProc", code);
        return true;
    } catch (const ErrorXML& error) {
        CloseFailedLink(m_Receiver, m_Sender, m_Reports, error);
        return false;
    }
}

void CConsoleDriver::BuildTargetModel()
{
    CPult* subnet = FindSubnet(m_Params.subnet);
    if (subnet == nullptr) {
        // The subnet joins the model only once the server has placed this program in it and
        // declared the slot, so a failed attempt leaves nothing half built behind.
        int node = kHomeNode;
        int slot = kHomeSlot;
        m_Receiver.AskSubnet(m_Params.subnet, node, slot);
        if (!m_Receiver.AskSlot(m_Params.subnet, m_Params.um, m_Params.slot))
            throw ErrorXML(kUndeclaredSlot, 0);
        auto created = NewSubnet(m_Params.subnet);
        created->m_Routing = false;
        subnet = AddSubnet(std::move(created));
        // The own place: an attach slot in the own module, which linking makes the source of
        // every pack.
        CUM* home = subnet->FindModule(node);
        if (home == nullptr)
            home = subnet->AddModule(NewModule(subnet, node));
        if (home->FindSlot(slot) == nullptr)
            home->AddSlot(NewSlot(home, slot, SlotType::kAttach));
        subnet->BuildLinks();
    }
    CUM* module = subnet->FindModule(m_Params.um);
    if (module == nullptr)
        module = subnet->AddModule(NewModule(subnet, m_Params.um));
    CSlot* slot = module->FindSlot(m_Params.slot);
    if (slot == nullptr)
        slot = module->AddSlot(NewSlot(module, m_Params.slot, SlotType::kDevice));
    CDev* device = slot->FindDevice(m_Params.address);
    if (device == nullptr)
        device = slot->AddDevice(NewDevice(slot, m_Params.address));
    const int ownModule = subnet->m_OwnModule;
    const int ownSlot = subnet->m_OwnSlot;
    subnet->BuildLinks();
    if (subnet->FindAttachSlot() == nullptr) {
        subnet->m_OwnModule = ownModule;
        subnet->m_OwnSlot = ownSlot;
    }
    m_TargetSubnet = subnet;
    m_TargetDevice = device;
}

void CConsoleDriver::Stop()
{
    m_Running = false;
    Wake();
    m_Thread.Join(kThreadReportInterval, [this] { m_Reports.ThreadNotEnding(kThreadName); });
    if (m_Sender.IsRunning())
        m_Sender.Stop();
    if (m_Receiver.IsRunning())
        m_Receiver.Stop();
}

// --- Sending ----------------------------------------------------------------------------

void CConsoleDriver::Send(const ConsoleMessage& message)
{
    CDev* device = m_TargetDevice;
    if (device == nullptr)
        return;
    try {
        device->SendCommand(message.kind, message.command, message.subCommand, message.data, message.tail);
        device->Flush();
    } catch (const ErrorXML& error) {
        ReportLinkError(m_Reports, error);
    }
}

void CConsoleDriver::SendKey(int a, int b)
{
    if (m_Variant == ConsoleVariant::Unit) {
        if (m_Answered)
            Send(BlokverKeyMessage(a, b));
    } else if (m_Flag) {
        Send(StanverKeyMessage(a));
    }
}

void CConsoleDriver::SendExit()
{
    if (!m_Flag)
        return;
    Send(ConsoleExitMessage());
    std::unique_lock lock(m_WakeLock);
    // A pause for the message to leave before the link stops (not cut short by a wake-up).
    const auto deadline = m_Clock.DeadlineAfter(std::chrono::milliseconds(m_Timing.exitPauseMs));
    while (m_Clock.SteadyNow() < deadline)
        m_Clock.WaitUntil(m_WakeChanged, lock, deadline);
}

void CConsoleDriver::SetProbeAnswer(bool flag)
{
    m_Flag = flag;
    m_Answered = true;
    Wake();
}

void CConsoleDriver::SendPack(CPult* subnet, CPackFrame* frame) { m_Path.Send(subnet->m_Number, *frame); }

// --- Receiving --------------------------------------------------------------------------

void CConsoleDriver::OnReceive(const CPackRmt& packet) { m_Path.Receive(packet); }

bool CConsoleDriver::IsTargetAnswer(const CPack& pack) const noexcept
{
    return pack.m_Channel == m_Params.subnet && pack.m_SrcModule == m_Params.um && pack.m_SrcSlot == m_Params.slot &&
        pack.m_Address == m_Params.address && pack.Command() == kConsoleAnswer;
}

// --- The probing thread -----------------------------------------------------------------

void CConsoleDriver::Wake()
{
    {
        std::lock_guard lock(m_WakeLock);
        m_WakePending = true;
    }
    m_WakeChanged.notify_all();
}

void CConsoleDriver::WaitForWake(int ms)
{
    std::unique_lock lock(m_WakeLock);
    const auto deadline = m_Clock.DeadlineAfter(std::chrono::milliseconds(ms));
    while (!m_WakePending && m_Running && m_Clock.SteadyNow() < deadline)
        m_Clock.WaitUntil(m_WakeChanged, lock, deadline);
    m_WakePending = false;
}

void CConsoleDriver::DrivTstProc()
{
    while (m_Running && !m_Answered && m_Probes < kMaxProbes) {
        Send(ConsoleProbe());
        ++m_Probes;
        WaitForWake(m_Timing.probeMs);
    }
    if (m_Running && m_Answered && m_Flag) {
        if (m_Variant == ConsoleVariant::Unit)
            Send(BlokverKeyMessage(kVersionA, kVersionB));
        else
            Send(StanverKeyMessage(kStanverModuleKey));
        while (m_Running) {
            Send(ConsoleKeepAlive());
            WaitForWake(m_Timing.keepAliveMs);
        }
    }
}

// --- Remote-driver slots ----------------------------------------------------------------

void CConsoleDriver::Receiver::OnReceive(const CPackRmt& packet, CSendRmt*) { m_Owner.OnReceive(packet); }

CSendRmt* CConsoleDriver::Receiver::GetSendRemote(std::uint32_t, int) { return &m_Owner.m_Sender; }

void CConsoleDriver::LinkLost()
{
    // A request waiting for the server ends now: its box would say the loss again, later.
    m_Receiver.AbandonRequests();
    if (m_Reports.MarkLinkLost())
        Post(platform::AppEvent::LinkLost);
}

void CConsoleDriver::Receiver::RemoteLost(std::uint32_t, int) { m_Owner.LinkLost(); }

int CConsoleDriver::Sender::Send(const std::uint8_t* bytes, int length, std::uint32_t ip, int port)
{
    return m_Owner.m_Receiver.Send(bytes, length, ip, port);
}

void CConsoleDriver::Sender::RemoteLost(std::uint32_t, int) { m_Owner.LinkLost(); }
