#include "tools/scenara/scenara_pult.h"

#include "platform/error_text.h"
#include "tools/scenara/scenara_strings.h"
#include "tools/scenara/script_output.h"

#include <algorithm>
#include <exception>
#include <system_error>

namespace scenara {

namespace {

constexpr char kThreadStartText[] = "m_hDrivMngThread = ::CreateThread";

std::chrono::milliseconds Divide(std::chrono::milliseconds period, int scale)
{
    return std::max(std::chrono::milliseconds(1), period / scale);
}

} // namespace

ScenaraTiming ScenaraTiming::Scaled(int scale) const
{
    if (scale <= 1)
        return *this;
    ScenaraTiming t = *this;
    t.identifyWait = Divide(identifyWait, scale);
    t.keepAlive = Divide(keepAlive, scale);
    t.second = Divide(second, scale);
    return t;
}

std::string ErrorLine(std::string_view text, int code)
{
    if (code == ErrorXML::kLastSystemError)
        code = platform::LastSystemError();
    std::string line(text);
    line += ": ";
    line += platform::FormatErrorCode(code);
    return line;
}

CScenaraPult::CScenaraPult(ScenaraPultSetup setup)
    : m_Setup(std::move(setup)), m_Clock(m_Setup.clock != nullptr ? *m_Setup.clock : platform::SystemClock::Instance()),
      m_Switches(m_Setup.switches), m_IdentifyEvent(platform::ResetMode::Manual, false, m_Clock),
      m_DisplayEvent(platform::ResetMode::Manual, false, m_Clock),
      m_KeepAliveTimer(platform::ResetMode::Automatic, m_Clock)
{
}

CScenaraPult::~CScenaraPult()
{
    Stop();
    if (m_ScriptThread.joinable())
        m_ScriptThread.join();
}

void CScenaraPult::SetSwitches(const PultSwitches& switches) { m_Switches = switches; }

std::optional<StationIdentity> CScenaraPult::Identity() const
{
    std::lock_guard lock(m_DataLock);
    return m_Identity;
}

void CScenaraPult::Log(const std::string& text) const
{
    if (m_Setup.log)
        m_Setup.log(text);
}

bool CScenaraPult::Start()
{
    {
        std::lock_guard lock(m_StopLock);
        // A run that ended by itself leaves its script thread to be joined here.
        if (m_ScriptThread.joinable())
            m_ScriptThread.join();
        m_ScriptThreadId = std::thread::id();
        {
            std::lock_guard data(m_DataLock);
            m_Display.reset();
            m_Identity.reset();
            m_SendFailure.reset();
        }
        m_SendFailed = false;
        m_LinkLost = false;
        {
            std::lock_guard end(m_EndLock);
            m_Concluded = false;
            m_Aborting = false;
        }
        m_IdentifyEvent.Reset();
        m_DisplayEvent.Reset();
        m_KeepAliveTimer.Cancel();
        m_Running = true;

        PultLinkSetup link;
        link.switches = m_Switches;
        link.programTag = kScenaraProgramTag;
        link.deliver = [this](const CPackFrame& frame) { OnStationReply(frame); };
        link.linkLost = [this] { OnLinkLost(); };
        link.server = m_Setup.server;
        std::optional<ErrorXML> failure;
        link.reportError = [&failure](const ErrorXML& error) { failure = error; };
        m_Link = std::make_unique<PultLink>(std::move(link));

        if (m_Link->Start()) {
            // The run is one job: a link it finds lost ends it, and nothing of it connects again.
            m_Link->BeginJob();
            try {
                m_ScriptThread = std::thread([this] { ScriptThread(); });
                m_KeepAliveThread = std::thread([this] { KeepAliveThread(); });
                return true;
            } catch (const std::system_error& e) {
                failure = ErrorXML(kThreadStartText, e.code().value());
            }
        }
        m_Running = false;
        if (failure && m_Setup.reportStartError)
            m_Setup.reportStartError(*failure);
    }
    Stop();
    return false;
}

bool CScenaraPult::Stop()
{
    const bool self = std::this_thread::get_id() == m_ScriptThreadId.load();
    std::unique_lock lock(m_StopLock, std::defer_lock);
    // The script thread stops its own run only when no one else is stopping it already
    // (who does waits for the script thread, which must not wait for them in turn).
    if (self) {
        if (!lock.try_lock())
            return false;
    } else {
        lock.lock();
    }
    if (m_Link == nullptr)
        return false;
    {
        // Cleared before the leave goes out: no key or keep-alive follows it.
        std::lock_guard timer(m_TimerLock);
        m_Running = false;
        m_KeepAliveTimer.SetDue(platform::Duration::zero());
    }
    try {
        Send(kKindRequest, PackKeys(std::string(1, static_cast<char>(kLeaveKey))), kKeysSub, kLeaveTail, true);
    } catch (const ErrorXML&) {
        // The link is gone already; there is no one left to tell.
    }
    m_IdentifyEvent.Set();
    m_DisplayEvent.Set();
    if (!self && m_ScriptThread.joinable())
        m_ScriptThread.join();
    if (m_KeepAliveThread.joinable())
        m_KeepAliveThread.join();
    m_Link->Disconnect();
    std::lock_guard sending(m_SendLock);
    m_Link.reset();
    return true;
}

bool CScenaraPult::Abort()
{
    {
        std::lock_guard end(m_EndLock);
        if (m_Concluded || !m_Running.load())
            return false;
        m_Aborting = true;
    }
    Stop();
    return true;
}

bool CScenaraPult::Conclude()
{
    std::lock_guard end(m_EndLock);
    if (m_Aborting || !m_Running.load())
        return false;
    m_Concluded = true;
    return true;
}

void CScenaraPult::OnLinkLost()
{
    m_LinkLost = true;
    m_IdentifyEvent.Set();
    m_DisplayEvent.Set();
}

void CScenaraPult::Send(int kind, const std::vector<std::uint8_t>& data, int subCommand, int tail, bool evenStopped)
{
    std::lock_guard lock(m_SendLock);
    // Once the server went away nothing goes out: a send would only build a new link to it.
    if (m_Link == nullptr || m_Link->OwnDevice() == nullptr || m_LinkLost.load() || (!evenStopped && !m_Running.load()))
        return;
    CDev* station = m_Link->OwnDevice();
    station->SendCommand(kind, kStationCommand, subCommand, data, tail);
    station->Flush();
}

void CScenaraPult::SendKeys(const std::string& keys)
{
    Send(kKindRequest, PackKeys(keys), kKeysSub, kKeysTail);
    ArmKeepAlive(m_Setup.timing.keepAlive);
}

void CScenaraPult::ArmKeepAlive(platform::Duration due)
{
    std::lock_guard timer(m_TimerLock);
    if (m_Running.load())
        m_KeepAliveTimer.SetDue(due);
}

bool CScenaraPult::WaitDisplayUntil(platform::SteadyTime deadline) { return m_DisplayEvent.WaitUntil(deadline); }

std::optional<std::string> CScenaraPult::LastDisplay() const
{
    std::lock_guard lock(m_DataLock);
    return m_Display;
}

void CScenaraPult::OnStationReply(const CPackFrame& received)
{
    if (!received.IsValid() || received.Channel() != m_Switches.N)
        return;
    CPack pack;
    for (auto packs = received.Packs(); packs.Next(pack);) {
        const bool reply = pack.Command() == PackCommand::StateReply || pack.Command() == PackCommand::DeviceReply;
        if (!reply || !pack.IsConfirmed() || pack.m_SrcModule != m_Switches.U || pack.m_SrcSlot != m_Switches.S ||
            pack.m_Address != m_Switches.A)
            continue;
        if (pack.m_SubCommand == kIdentifySub) {
            {
                std::lock_guard lock(m_DataLock);
                m_Identity = DecodeIdentity(pack);
            }
            m_IdentifyEvent.Set();
        } else if (auto display = UnpackDisplay(pack)) {
            {
                std::lock_guard lock(m_DataLock);
                m_Display = *display;
            }
            if (m_Setup.displayArrived)
                m_Setup.displayArrived(*display);
            m_DisplayEvent.Set();
        }
    }
}

void CScenaraPult::Identify()
{
    for (int attempt = 0; attempt < m_Setup.timing.identifyTries; ++attempt) {
        if (!IsRunning())
            throw RunError{};
        m_IdentifyEvent.Reset();
        Send(kKindRequest, {}, kIdentifySub, CPack::kNoTail);
        if (!m_IdentifyEvent.Wait(m_Setup.timing.identifyWait))
            continue;
        if (!IsRunning())
            throw RunError{};
        const std::optional<StationIdentity> id = Identity();
        if (!id)
            continue;
        if ((id->flags & kFlagMecs) == 0)
            throw RunError{Text(ids::kNoMecs)};
        if (!AskIdentityAgain(*id))
            return;
    }
    const std::optional<StationIdentity> id = Identity();
    if (!id || (id->flags & kFlagMecs) == 0)
        throw RunError{Text(ids::kNoAnswerOrNoMecs)};
}

void CScenaraPult::ScriptThread()
{
    m_ScriptThreadId = std::this_thread::get_id();
    {
        // Start holds the lock until both threads run; a run that ends at once must not find
        // it taken and take that for someone else's Stop.
        std::lock_guard started(m_StopLock);
    }
    bool failed = false;
    CRunOutput output;
    try {
        m_Failed = false;
        // Read and checked before anything is sent: a run that cannot write its output
        // fails before it drives the station, and an output that names the script or one
        // of its includes is never removed.
        ParseResult script = ParseScriptFile(m_Setup.script);
        if (const ScriptFile* same = OutputAmongScripts(m_Setup.output, script.files))
            throw RunError{TextOf(ids::kOutputIsScript, {m_Setup.output.string(), same->name})};
        if (const int error = CheckOutput(m_Setup.output, script.files); error != 0)
            throw RunError{Text(ids::kOutputWriteError) + m_Setup.output.string(), true, error};
        if (m_Setup.windowMode)
            Log(Text(ids::kIdentifying));
        Identify();
        ArmKeepAlive(platform::Duration::zero());
        if (!script.ok)
            throw RunError{script.error};
        if (const int error = output.Begin(m_Setup.output, script.files); error != 0)
            throw RunError{Text(ids::kOutputWriteError) + m_Setup.output.string(), true, error};
        CScriptRunner runner(*this, m_Clock, m_Setup.log, output, m_Setup.timing.second);
        runner.ExecuteStepList(script.steps);
        if (!IsRunning())
            throw RunError{};
        if (const int error = output.Finish(); error != 0)
            throw RunError{Text(ids::kOutputWriteError) + m_Setup.output.string(), true, error};
        if (!Conclude())
            throw RunError{};
        Log(Text(ids::kDone));
    } catch (const RunError& e) {
        failed = true;
        std::optional<ErrorXML> sendFailure;
        {
            std::lock_guard lock(m_DataLock);
            sendFailure = m_SendFailure;
        }
        if (Conclude()) {
            if (sendFailure)
                Log(ErrorLine(sendFailure->Text(), sendFailure->Code()));
            else if (m_LinkLost.load())
                Log(ErrorLine(Text(ids::kLinkLost), LINK_E_LOST));
            else if (e.hasCode)
                Log(ErrorLine(e.text, e.code));
            else if (!e.text.empty())
                Log(e.text);
            Log(Text(ids::kAborted));
        }
    } catch (const ErrorXML& e) {
        // A failed send ends the run, never the program.
        failed = true;
        if (Conclude()) {
            if (m_Link->LostInJob())
                Log(ErrorLine(Text(ids::kLinkLost), LINK_E_LOST));
            else
                Log(ErrorLine(e.Text(), e.Code()));
            Log(Text(ids::kAborted));
        }
    } catch (const std::exception& e) {
        // Whatever else escapes (a file or memory failure) is a failed run as well.
        failed = true;
        if (Conclude()) {
            Log(e.what());
            Log(Text(ids::kAborted));
        }
    } catch (...) {
        failed = true;
        if (Conclude())
            Log(Text(ids::kAborted));
    }
    // A run that broke off keeps the lines it wrote; one whose write failed keeps the old output.
    if (output.IsOpen()) {
        if (const int error = output.Finish(); error != 0) {
            failed = true;
            Log(ErrorLine(Text(ids::kOutputWriteError) + m_Setup.output.string(), error));
        }
    }
    m_Failed = failed;
    if (!m_Running.load())
        return;
    if (m_Setup.runEnding)
        m_Setup.runEnding();
    if (Stop() && m_Setup.runEnded)
        m_Setup.runEnded(failed);
}

void CScenaraPult::KeepAliveThread()
{
    for (;;) {
        m_KeepAliveTimer.Wait();
        if (!m_Running.load())
            return;
        try {
            Send(kKindKeepAlive, {}, kKeysSub, kKeysTail);
        } catch (const ErrorXML& e) {
            if (m_Link->LostInJob()) {
                OnLinkLost();
                return;
            }
            {
                std::lock_guard lock(m_DataLock);
                m_SendFailure = e;
            }
            m_SendFailed = true;
            m_IdentifyEvent.Set();
            m_DisplayEvent.Set();
            return;
        }
        ArmKeepAlive(m_Setup.timing.keepAlive);
    }
}

} // namespace scenara
