#include "pocketa/model/pocketa_core.h"

#include "core/app/message_box.h"
#include "pocketa/model/lift_state.h"
#include "pocketa/model/par_dev.h"
#include "pocketa/model/pocketa_text.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
constexpr int kLinkLostText = 32788;
} // namespace

bool IsLargeScreen(int width, int height) noexcept
{
    if (width >= 4000 || height >= 4000)
        return false;
    return (width >= 480 && height >= 640) || (width >= 640 && height >= 480);
}

CPocketaCore::CPocketaCore(CMessageBoxService& boxes, IPocketaShell& shell, IPocketaPoster& poster,
                           const std::filesystem::path& keyFile, platform::Clock& clock)
    : m_Boxes(boxes), m_Shell(shell), m_Clock(clock), m_BadLog(LogFolders::kPocketaBad, clock),
      m_PacketLog(LogFolders::kPocketaPackets, clock), m_Reports(m_BadLog, m_PacketLog, boxes), m_Passwords(keyFile),
      m_Disp(m_Reports, poster, m_Queue, m_Root, clock), m_List(m_Passwords)
{
    m_BadLog.SetMessageBoxes(&m_Boxes);
}

CPocketaCore::~CPocketaCore()
{
    SetMissingStringLog(nullptr);
    CParDev::SetThreadReport(nullptr);
}

void CPocketaCore::Start(const std::filesystem::path& programFolder)
{
    m_ProgramFolder = programFolder;
    m_Disp.SetProgramFolder(programFolder);
    for (CNumberedLog* log : {static_cast<CNumberedLog*>(&m_BadLog), static_cast<CNumberedLog*>(&m_PacketLog)}) {
        log->SetProgramFolder(programFolder);
        log->SetKeepCount(PocketaDisp::kKeepCount);
        log->CreateFolder();
        log->Open();
    }
    m_BadLog.WriteLine("Start");
    SetMissingStringLog([this](const std::string& line) { m_BadLog.WriteLine(line); });
    CParDev::SetThreadReport([this](const std::string& name) { m_Reports.ThreadNotEnding(name); });
}

void CPocketaCore::Exit()
{
    const bool connected = m_Disp.IsConnected();
    m_Disp.ForEachDevice([](CPocketaDev& dev) {
        if (CParDev* par = dev.Par())
            par->StopAskThread();
    });
    m_Disp.Stop();
    // Only a completed connection replaces the cache and the totals stored with it: a partial
    // tree saved with a matching CRC would be taken for the whole one next time.
    if (connected) {
        try {
            m_Root.Save(m_Disp.GetConnectFileName().string());
            if (CPult* chosen = m_List.FindByNumber(m_Disp.m_ConnectionNumber)) {
                CParPult& par = CListDisp::Par(*chosen);
                par.m_TotalDev = m_Disp.ReceivedTotal();
                par.m_Crc = m_Disp.ReceivedCrc();
                m_List.XMLSave(*chosen);
                m_List.Save();
            }
        } catch (const ErrorXML& error) {
            if (!error.Text().empty())
                m_BadLog.WriteError(error.Text(), error.ReportedCode());
        }
    }
    m_Shell.SetCallSound(false);
    m_BadLog.WriteLine("Stop");
}

void CPocketaCore::SetActiveReceiver(IMessageReceiver* receiver)
{
    std::lock_guard lock(m_AppLock);
    m_Receiver = receiver;
}

IMessageReceiver* CPocketaCore::ActiveReceiver()
{
    std::lock_guard lock(m_AppLock);
    return m_Receiver;
}

bool IsForwardedEvent(int number) noexcept
{
    return std::ranges::any_of(
        kForwardedEvents, [number](platform::AppEvent event) { return platform::AppEventNumber(event) == number; });
}

void CPocketaCore::Forward(platform::AppEvent message)
{
    std::lock_guard lock(m_AppLock);
    if (m_Receiver != nullptr)
        m_Receiver->PostMessage(message);
}

void CPocketaCore::OnLinkLost()
{
    {
        std::lock_guard lock(m_AppLock);
        if (m_LinkLostShown)
            return;
        m_LinkLostShown = true;
    }
    m_Shell.LinkLost(LoadResString(kLinkLostText));
}

void CPocketaCore::CountTick()
{
    bool sound = false;
    {
        std::lock_guard lock(m_AppLock);
        m_Counters = m_Disp.CountLifts();
        sound = m_Disp.m_RingOption != 0 && m_Counters.calling != 0;
        if (m_Receiver != nullptr)
            m_Receiver->PostMessage(platform::AppEvent::CountersChanged);
    }
    if (sound != m_SoundOn) {
        m_SoundOn = sound;
        m_Shell.SetCallSound(sound);
    }
}

LiftCounters CPocketaCore::Counters() const
{
    std::lock_guard lock(m_AppLock);
    return m_Counters;
}

void CPocketaCore::ReportText(const std::string& text)
{
    m_BadLog.WriteLine(text);
    m_Boxes.Show(text, BoxButtons::Ok, BoxIcon::None);
}
