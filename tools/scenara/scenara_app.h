#pragma once

// Scenara's application below the windows: the command line, the start checks, the run log
// and the mode without a window. The two windows (tools/scenara/ui) run on top of it.
//
//   start: resource library check; run log "Scenara.Log" with the command line as its first
//   line; switches; checks (logged only, the program ends with exit code 1); then the mode.
// Exit code of the modes without the main window: 0 when the script ran to its end, 1 for
// every start, link, identification, script or match failure and for an abort.

#include "core/app/log_file.h"
#include "core/app/message_box.h"
#include "core/bus/error_xml.h"
#include "core/link/pult_link.h"
#include "core/text/product_version.h"
#include "core/text/resource_library.h"
#include "platform/clock.h"
#include "tools/scenara/scenara_pult.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace scenara {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr char kDefaultScript[] = "Scenara.Scr";
inline constexpr char kDefaultOutput[] = "Scenara.Out";

struct ScenaraSwitches {
    int U = 0;
    int S = -1; // not given
    int A = 0;  // not given
    int N = -1; // not given
    int R = 0;
    std::string C;
    std::string script = kDefaultScript;
    std::string output = kDefaultOutput;
    bool headless = false; // -h
    bool mini = false;     // -m

    bool operator==(const ScenaraSwitches&) const = default;
    PultSwitches ToPultSwitches() const;
};

// -a -n -r -s -u take a decimal number (no number reads 0); -c -i -o the rest of the argument
// as text (-c trimmed and upper-cased, -i and -o trimmed); -h and -m nothing. The letter
// after '-' or '/' in either case.
class CScenaraLineInfo {
public:
    void ParseCommandLine(std::span<const std::string> args);

    ScenaraSwitches m_Switches;
    std::vector<std::string> m_Unhandled; // arguments no switch took; they change nothing
};

enum class ScenaraMode { Window, Mini, Headless };

// The start checks, in order: -h with -m; the manager's unit for R >= 1; then subnet, slot
// and address, which the modes without the main window must be given and the main window
// defaults to N 1, S 7, A 3. 0 when they pass, else the id of the text to log.
int CheckSwitches(ScenaraSwitches& switches);

struct ScenaraEnvironment {
    CMessageBoxService* boxes = nullptr;                // required
    std::optional<std::filesystem::path> programFolder; // unset: the program folder rule
    std::optional<std::vector<std::filesystem::path>> libraryFolders;
    bool systemLibrarySearch = true;
    ProductVersion version;
    platform::Clock* clock = nullptr;
    ServerLinkOptions server;
    ScenaraTiming timing;
    int timeScale = 1; // divides every period of a run (tests); logged when above 1
};

class CScenaraApp {
public:
    explicit CScenaraApp(ScenaraEnvironment environment);
    ~CScenaraApp();
    CScenaraApp(const CScenaraApp&) = delete;
    CScenaraApp& operator=(const CScenaraApp&) = delete;

    // The start up to the mode; false when the program ends here (exit code 1).
    bool InitInstance(std::span<const std::string> argv);
    ScenaraMode Mode() const noexcept;
    // -h: runs the script once and gives the exit code.
    int RunHeadless();

    // A line of the run: into the window's list (when one is set) and the run log. Any thread.
    void AddLogLine(const std::string& text);
    // Box first, then the error line. Any thread.
    void ReportError(const ErrorXML& error);
    // Where AddLogLine shows its lines besides the log (window mode); called on the caller's
    // thread, so the target passes them to its own.
    void SetListTarget(std::function<void(const std::string&)> target);

    // The run's notifications (see ScenaraPultSetup), set by the windows before a run.
    std::function<void()> onRunEnding;
    std::function<void(bool failed)> onRunEnded;
    std::function<void(const std::string&)> onDisplay;

    CScenaraPult& Pult() noexcept { return *m_Pult; }
    ScenaraSwitches& Switches() noexcept { return m_Switches; }
    const std::string& CommandLine() const noexcept { return m_CommandLine; }
    const std::filesystem::path& ProgramFolder() const noexcept { return m_ProgramFolder; }
    LogFile& Log() noexcept { return m_Log; }
    CMessageBoxService& Boxes() noexcept { return *m_Environment.boxes; }
    const ProductVersion& Version() const noexcept { return m_Environment.version; }
    int ExitCode() const noexcept { return m_ExitCode; }
    void SetExitCode(int code) noexcept { m_ExitCode = code; }

private:
    ScenaraEnvironment m_Environment;
    LogFile m_Log;
    ScenaraSwitches m_Switches;
    std::filesystem::path m_ProgramFolder;
    ResourceCheckResult m_Resource;
    std::string m_CommandLine;
    int m_ExitCode = kExitDone;
    std::mutex m_TargetLock;
    std::function<void(const std::string&)> m_ListTarget;
    std::unique_ptr<CScenaraPult> m_Pult;
};

} // namespace scenara
