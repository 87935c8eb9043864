#include "movix/model/movix_engine.h"

#include "core/bus/error_xml.h"
#include "movix/model/movix_strings.h"

MovixEngine::MovixEngine(LiftViewSink& sink, platform::Clock& clock, movix::PollThread polls)
    : m_Sink(sink), m_Polls(clock, polls), m_Context{&sink, &m_Catalog, &clock, &m_Processor, &m_Polls},
      m_Lifts(m_Pult, sink, &m_Processor), m_Replay(m_Lifts.Inbound(), clock)
{
    movix::RegisterMovixStrings();
}

MovixEngine::~MovixEngine()
{
    m_Replay.Stop();
    m_Lifts.StopThreads();
    m_Pult.SetRunning(false);
    m_Pult.SetLink(nullptr);
    if (m_Link)
        m_Link->Disconnect();
}

bool MovixEngine::StartScenario(const std::string& path)
{
    m_ScenarioMode = m_Replay.Start(path, m_Sink);
    return m_ScenarioMode;
}

void MovixEngine::StopScenario() { m_Replay.Stop(); }

CLift* MovixEngine::AddLift(const LiftSettings& settings)
{
    CLift* lift = m_Pult.AddLift(settings, static_cast<int>(m_Lifts.Count()), m_Context);
    if (lift)
        m_Lifts.Append(lift);
    return lift;
}

CLift* MovixEngine::TakeHandOff(const LiftSettings& settings)
{
    if (CLift* existing = m_Pult.FindHandOffLift(settings))
        return existing;
    m_Lifts.StopThreads(LiftStop::Pause);
    CLift* lift = AddLift(settings);
    m_Lifts.StartThreads();
    return lift;
}

std::size_t MovixEngine::RemoveLift(int liftId)
{
    CLift* lift = m_Lifts.FindById(liftId);
    if (!lift)
        return m_Lifts.Count();
    lift->StopThreads();
    m_Lifts.StopThreads(LiftStop::Pause);
    m_Lifts.Remove(lift);
    if (CSlot* slot = lift->m_Slot) {
        auto& devices = slot->m_Devices.m_Items;
        for (auto it = devices.begin(); it != devices.end(); ++it)
            if (it->get() == lift) {
                std::unique_ptr<CDev> owned = std::move(*it);
                devices.erase(it);
                owned.reset();
                break;
            }
    }
    if (m_Lifts.Count() > 0)
        m_Lifts.StartThreads();
    return m_Lifts.Count();
}

bool MovixEngine::StartThreads()
{
    m_Pult.SetRunning(true);
    return m_Lifts.StartThreads();
}

void MovixEngine::StopThreads() { m_Lifts.StopThreads(); }

void MovixEngine::SetServerLink(std::string computer, ServerLinkOptions options)
{
    m_Pult.SetLink(nullptr);
    m_Link = std::make_unique<CMovixLink>(m_Lifts.Inbound(), m_Sink, std::move(computer), std::move(options));
    m_Pult.SetLink(m_Link.get());
}

bool MovixEngine::Connect(int managerIndex)
{
    if (m_ScenarioMode)
        return true;
    if (!m_Link)
        SetServerLink({});
    try {
        m_Link->Connect(managerIndex);
        return true;
    } catch (const ErrorXML& error) {
        m_Sink.ShowSystemError(error.ReportedCode(), error.Text());
        return false;
    }
}

void MovixEngine::Disconnect()
{
    if (m_Link)
        m_Link->Disconnect();
}

namespace {
bool GgsCall(LiftViewSink& sink, const std::function<HRESULT()>& call, HRESULT* answer = nullptr)
{
    try {
        const HRESULT hr = call();
        if (answer != nullptr)
            *answer = hr;
        return hr == S_OK;
    } catch (const ErrorXML& error) {
        sink.ShowSystemError(error.ReportedCode(), error.Text());
        return false;
    }
}
} // namespace

bool MovixEngine::ConnectGgs(int liftId, int mode, HRESULT* answer)
{
    const CLift* lift = m_Lifts.FindById(liftId);
    if (!lift || !m_Link || m_ScenarioMode)
        return false;
    const LiftDisplay d = lift->Snapshot();
    return GgsCall(
        m_Sink, [&] { return m_Link->ConnectGgs(d.subnet, d.module, d.slot, d.address, mode); }, answer);
}

bool MovixEngine::DisconnectGgs(int liftId)
{
    const CLift* lift = m_Lifts.FindById(liftId);
    if (!lift || !m_Link || m_ScenarioMode)
        return false;
    const LiftDisplay d = lift->Snapshot();
    return GgsCall(m_Sink, [&] { return m_Link->DisconnectGgs(d.subnet, d.module, d.slot, d.address); });
}

bool MovixEngine::TakeHandOff(InstanceHandOff& record)
{
    LiftSettings settings;
    switch (record.Take(settings)) {
    case InstanceHandOff::Taken::Nothing:
        return false;
    case InstanceHandOff::Taken::Refused:
        return true;
    case InstanceHandOff::Taken::Lift:
        break;
    }
    if (m_Pult.FindHandOffLift(settings))
        return true;
    if (!Connect(settings.managerIndex))
        return true;
    TakeHandOff(settings);
    return true;
}
