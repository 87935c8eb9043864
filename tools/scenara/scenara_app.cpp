#include "tools/scenara/scenara_app.h"

#include "core/app/desktop_line_info.h"
#include "core/app/program_folder.h"
#include "core/text/program_strings.h"
#include "platform/event.h"
#include "platform/text.h"
#include "resources/scenara_strings.h"
#include "tools/scenara/scenara_strings.h"

#include <algorithm>
#include <cstdlib>

namespace scenara {

namespace {

constexpr char kProgramName[] = "Scenara";
constexpr int kManagerSlot = 7;
constexpr int kManagerAddress = 1;
constexpr int kDefaultSubnet = 1;
constexpr int kDefaultSlot = 7;
constexpr int kDefaultAddress = 3;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

PultSwitches ScenaraSwitches::ToPultSwitches() const
{
    PultSwitches p;
    p.N = N;
    p.U = U;
    p.S = S;
    p.A = A;
    p.R = R;
    p.C = C;
    p.D = -1;
    return p;
}

void CScenaraLineInfo::ParseCommandLine(std::span<const std::string> args)
{
    for (const std::string& arg : args) {
        if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) {
            m_Unhandled.push_back(arg);
            continue;
        }
        const std::string_view value = std::string_view(arg).substr(2);
        ScenaraSwitches& s = m_Switches;
        switch (Lower(arg[1])) {
        case 'a':
            s.A = ReadSwitchInteger(value);
            break;
        case 'n':
            s.N = ReadSwitchInteger(value);
            break;
        case 'r':
            s.R = ReadSwitchInteger(value);
            break;
        case 's':
            s.S = ReadSwitchInteger(value);
            break;
        case 'u':
            s.U = ReadSwitchInteger(value);
            break;
        case 'c':
            s.C = NormalizeComputerName(value);
            break;
        case 'i':
            s.script = std::string(platform::Trim(value));
            break;
        case 'o':
            s.output = std::string(platform::Trim(value));
            break;
        case 'h':
            s.headless = true;
            break;
        case 'm':
            s.mini = true;
            break;
        default:
            m_Unhandled.push_back(arg);
            break;
        }
    }
}

int CheckSwitches(ScenaraSwitches& s)
{
    if (s.headless && s.mini)
        return ids::kBothModes;
    if (s.R >= 1) {
        s.R = std::min(s.R, kMaxManagerIndex);
        s.N = s.R + kManagerChannelBase;
        s.U = 0;
        s.S = kManagerSlot;
        s.A = kManagerAddress;
        return 0;
    }
    const bool strict = s.headless || s.mini;
    if (s.N == -1) {
        if (strict)
            return ids::kNoSubnet;
        s.N = kDefaultSubnet;
    }
    if (s.S == -1) {
        if (strict)
            return ids::kNoSlot;
        s.S = kDefaultSlot;
    }
    if (s.A == 0) {
        if (strict)
            return ids::kNoAddress;
        s.A = kDefaultAddress;
    }
    return 0;
}

CScenaraApp::CScenaraApp(ScenaraEnvironment environment)
    : m_Environment(std::move(environment)),
      m_Log(m_Environment.clock != nullptr ? *m_Environment.clock : platform::SystemClock::Instance())
{
}

CScenaraApp::~CScenaraApp()
{
    if (m_Pult)
        m_Pult->Stop();
    m_Pult.reset();
}

bool CScenaraApp::InitInstance(std::span<const std::string> argv)
{
    m_CommandLine = JoinCommandLine(argv);
    CProgramStrings& strings = CProgramStrings::Instance();
    strings.SetResourceLibrary(nullptr);
    strings.AddOwnTable(ScenaraStrings());

    ResourceLibrarySearch search;
    search.fileName = "libTavrix.so";
    search.displayName = "Tavrix.dll";
    search.folders = m_Environment.libraryFolders.has_value()
        ? *m_Environment.libraryFolders
        : LibrarySearchFolders(ExecutableFolder(), std::getenv("LD_LIBRARY_PATH"));
    search.systemSearch = m_Environment.systemLibrarySearch;
    m_Resource = CheckResourceLibrary(search, m_Environment.version);
    if (!m_Resource.boxText.empty())
        m_Environment.boxes->Show(m_Resource.boxText, BoxButtons::Ok, BoxIcon::None);
    if (m_Resource.library)
        strings.SetResourceLibrary(m_Resource.library);

    m_ProgramFolder = m_Environment.programFolder.value_or(::ProgramFolder(kProgramName));
    m_Log.Open(LogFile::PathFor(m_ProgramFolder, kProgramName));
    m_Log.Write(m_CommandLine);
    if (m_Environment.timeScale > 1)
        m_Log.Write("ZORV_TIME_SCALE=" + std::to_string(m_Environment.timeScale));

    CScenaraLineInfo line;
    if (!argv.empty())
        line.ParseCommandLine(argv.subspan(1));
    m_Switches = line.m_Switches;
    if (const int failure = CheckSwitches(m_Switches); failure != 0) {
        m_Log.Write(Text(failure));
        m_ExitCode = kExitFailed;
        return false;
    }

    ScenaraPultSetup setup;
    setup.switches = m_Switches.ToPultSwitches();
    setup.script = m_Switches.script;
    setup.output = m_Switches.output;
    setup.windowMode = Mode() == ScenaraMode::Window;
    setup.timing = m_Environment.timing.Scaled(m_Environment.timeScale);
    setup.clock = m_Environment.clock;
    setup.server = m_Environment.server;
    setup.log = [this](const std::string& text) { AddLogLine(text); };
    setup.reportStartError = [this](const ErrorXML& error) { ReportError(error); };
    setup.displayArrived = [this](const std::string& display) {
        if (onDisplay)
            onDisplay(display);
    };
    setup.runEnding = [this] {
        if (onRunEnding)
            onRunEnding();
    };
    setup.runEnded = [this](bool failed) {
        if (onRunEnded)
            onRunEnded(failed);
    };
    m_Pult = std::make_unique<CScenaraPult>(std::move(setup));
    return true;
}

ScenaraMode CScenaraApp::Mode() const noexcept
{
    if (m_Switches.headless)
        return ScenaraMode::Headless;
    return m_Switches.mini ? ScenaraMode::Mini : ScenaraMode::Window;
}

int CScenaraApp::RunHeadless()
{
    platform::Event end(platform::ResetMode::Manual, false);
    onRunEnded = [&end](bool) { end.Set(); };
    const bool started = m_Pult->Start();
    if (started)
        end.Wait();
    m_Pult->Stop();
    onRunEnded = nullptr;
    m_ExitCode = started && !m_Pult->Failed() ? kExitDone : kExitFailed;
    return m_ExitCode;
}

void CScenaraApp::AddLogLine(const std::string& text)
{
    {
        std::lock_guard lock(m_TargetLock);
        if (m_ListTarget)
            m_ListTarget(text);
    }
    m_Log.Write(text);
}

void CScenaraApp::ReportError(const ErrorXML& error)
{
    const std::string line = ErrorLine(error.Text(), error.Code());
    m_Environment.boxes->Show(line, BoxButtons::Ok, BoxIcon::Error);
    m_Log.Write(line);
}

void CScenaraApp::SetListTarget(std::function<void(const std::string&)> target)
{
    std::lock_guard lock(m_TargetLock);
    m_ListTarget = std::move(target);
}

} // namespace scenara
