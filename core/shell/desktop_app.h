#pragma once

// The shell of the desktop tools: one program's run around its modal main dialog.
//   own version; resource library check and load (boxes for each failed step); program
//   folder; log "Start " + command line; switches (manager override, slot check with its
//   box, no "Stop " line then); the main dialog, modal; log "Stop " + command line.
// A program derives from CDesktopApp, describes itself in DesktopProgramInfo and creates its
// main dialog. Every box goes through one CMessageBoxService (tests pass a scripted one).
// Tooltips need no relay here: Qt widgets show their own (QWidget::setToolTip).

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/app/desktop_line_info.h"
#include "core/bus/error_xml.h"
#include "core/bus/pack_frame.h"
#include "platform/gui_queue.h"
#include "core/app/log_file.h"
#include "core/app/message_box.h"
#include "core/text/product_version.h"
#include "core/link/pult_link.h"
#include "core/text/resource_library.h"
#include "core/text/string_table.h"
#include "platform/qt/event_poster.h"
#include "platform/qt/program_application.h"

class QAction;
class CQtMessageBoxService;

// The version this tree builds (the project's version, revision 0).
ProductVersion BuiltProductVersion();

inline constexpr int kExitNormal = 0;
inline constexpr int kExitStartFailed = 1; // also: an error ended the main dialog

struct DesktopProgramInfo {
    QString name;                                    // "Sollix": "Sollix.Log", box titles
    ProductVersion version = BuiltProductVersion();  // the program's own product version
    std::vector<std::span<const StringRow>> strings; // its own tables, in the order added
    bool keepsLog = true;                            // Vocalis and Movix keep none
    int missingSlotStringId = 3102;                  // the box when neither -s nor -r is given
    int aboutItemStringId = 3101;                    // the About item's text; 0: no item
    QString aboutCaption;                            // "About Sollix"
    QString aboutLine;                               // "Загрузка/выгрузка NVRAM"
    QIcon icon;                                      // window and About icon
    std::string resourceFile = "libTavrix.so";
    std::string resourceName = "Tavrix.dll"; // as the boxes name it
};

// What the shell takes from the system; tests set what they need.
struct DesktopEnvironment {
    CMessageBoxService* boxes = nullptr;                // null: the window system's boxes
    std::optional<std::filesystem::path> programFolder; // unset: ProgramFolder(name)
    // unset: the executable's folder, then LD_LIBRARY_PATH, then the system's own search
    std::optional<std::vector<std::filesystem::path>> libraryFolders;
    bool systemLibrarySearch = true;
    platform::Clock* clock = nullptr; // null: the system clock
};

class CDesktopApp {
public:
    explicit CDesktopApp(DesktopProgramInfo info, DesktopEnvironment environment = {});
    virtual ~CDesktopApp();
    CDesktopApp(const CDesktopApp&) = delete;
    CDesktopApp& operator=(const CDesktopApp&) = delete;

    // The whole run; argv as the process got it (argv[0] the program). The exit code:
    // kExitNormal after the main dialog ended, kExitStartFailed when the start failed.
    int Run(std::span<const std::string> argv);

    // The application inside Run, else null. GUI thread only.
    static CDesktopApp* Current();

    // A log line, then a box owned by the main dialog. Any thread; from a worker an Ok box is
    // queued without waiting, a question waits for its answer (or its close answer while the
    // GUI thread has questions closed).
    BoxAnswer ShowMessage(std::string_view text, BoxButtons buttons = BoxButtons::Ok, BoxIcon icon = BoxIcon::None);
    // The string from the resource library, else from the program's own tables; id 0 gives
    // "" silently; a missing id logs "No find resource <id>" and gives "String<id>". Any thread.
    std::string LoadString(int id);
    // Error line " - %d (0x%x) - %s" and error box. Any thread; a worker does not wait. A
    // program whose error text reads otherwise overrides it.
    virtual void ReportError(const ErrorXML& error);
    // A failure in one error box: the text (as ReportError's error line when `code` is not
    // 0), and below it what followed from it (`consequence`, when not empty). Both logged.
    void ReportFailure(std::string_view text, int code, std::string_view consequence = {});
    // The About box, modal.
    void ShowAbout(QWidget* parent);
    // Puts the About item (its string, when the string tables hold it) into the window's
    // context menu, with F1; the window system's own menu takes no items of ours.
    QAction* AddAboutAction(QWidget* window);

    LogFile& Log() noexcept { return m_Log; }
    CMessageBoxService& MessageBoxes() noexcept { return *m_Boxes; }
    const DesktopProgramInfo& Info() const noexcept { return m_Info; }
    const DesktopSwitches& Switches() const noexcept { return m_Switches; }
    const std::filesystem::path& ProgramFolder() const noexcept { return m_ProgramFolder; }
    const ResourceCheckResult& ResourceCheck() const noexcept { return m_Resource; }
    const std::string& CommandLine() const noexcept { return m_CommandLine; }
    platform::GuiQueue<CPackFrame>& ReceivedFrames() noexcept { return m_Frames; }
    QDialog* MainDialog() const noexcept { return m_MainDialog.get(); }
    CEventPoster& Poster() noexcept { return m_Poster; }
    // Posts FramesReceived to the main dialog; for the link's reader thread.
    std::function<void()> FramesArrived();
    // The server link's setup for the unit on the command line: switches, this queue,
    // FramesArrived, errors reported with ReportError.
    PultLinkSetup LinkSetup(std::string programTag);

    // An error that escaped an event handler: reported, the main dialog closed, exit code 1.
    void OnEscapedError(const ErrorXML& error);

protected:
    // Tools with more switches return their own line-info class.
    virtual std::unique_ptr<CDesktopLineInfo> CreateLineInfo();
    // The parsed line before the check (derived tools take their own values here).
    virtual void TakeLineInfo(const CDesktopLineInfo& info);
    // False ends the start with kExitStartFailed. Default: the slot check's box.
    virtual bool CheckSwitches(SwitchCheck check);
    // The main dialog; null ends the start with kExitStartFailed.
    virtual std::unique_ptr<QDialog> CreateMainDialog() = 0;
    // Runs the main dialog modally and gives the exit code; a tool that runs without a
    // window overrides it.
    virtual int RunMain();

private:
    DesktopProgramInfo m_Info;
    DesktopEnvironment m_Environment;
    std::unique_ptr<CQtMessageBoxService> m_QtBoxes;
    CMessageBoxService* m_Boxes;
    LogFile m_Log;
    bool m_ReportsSettings = false; // the settings report goes to m_Log
    platform::GuiQueue<CPackFrame> m_Frames;
    CEventPoster m_Poster;
    DesktopSwitches m_Switches;
    std::filesystem::path m_ProgramFolder;
    ResourceCheckResult m_Resource;
    std::string m_CommandLine;
    int m_ExitCode = kExitNormal;
    std::unique_ptr<QDialog> m_MainDialog;
};

// The Qt application of a desktop program: an ErrorXML (or other exception) escaping an
// event handler is handed to the running CDesktopApp instead of leaving the event loop.
class CDesktopQApplication final : public platform::qt::ProgramApplication {
public:
    CDesktopQApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The two servers' ports from the program's settings ("ServerLink/CommPort", "ServerLink/
// MngProPort"; 0 where not set or not a port), read and closed at once: the connection that
// uses them may wait and show a box. The environment variables still win over them.
void ReadServerPorts(const QString& program, ServerLinkOptions& link);

// argv as strings; take it before constructing the Qt application, which removes its own.
std::vector<std::string> CommandLineArguments(int argc, char** argv);
