#pragma once

// Movix's application: the start-up, the error boxes, the size modes and image lists, the
// About box and the voice-link notice; the engine's requests from worker threads reach the
// windows as posted events (WindowSink).
//
// Test hook, with ZORV_TEST_HOOKS=1 only: ZORV_TEST_BOX_RECORD names a file that every box is
// appended to (core/app/box_record.h); the box then returns at once without a window.

#include <QApplication>
#include <QObject>
#include <QPointer>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/app/file_message_boxes.h"
#include "core/app/message_box.h"
#include "movix/model/instance_handoff.h"
#include "movix/model/lift_view_sink.h"
#include "movix/model/movix_engine.h"
#include "movix/ui/engine_board.h"
#include "movix/ui/lift_dialog.h"
#include "movix/ui/main_frame.h"
#include "movix/ui/movix_switches.h"
#include "movix/ui/permission_commands.h"
#include "platform/qt/event_poster.h"
#include "platform/qt/program_application.h"

class CDispLift;
class CQtMessageBoxService;

inline constexpr int kMovixExitNormal = 0;
inline constexpr int kMovixExitFailed = 1;

// The box text of a system error: "%d (0x%x) - %s", then the context after a full stop.
std::string SystemErrorText(int code, const std::string& context);

class CMovixApp;

// The engine's requests, from any thread: redraws to the view, boxes and voice-link
// notices to the application, all posted; nothing here waits for the GUI thread.
class CWindowSink final : public LiftViewSink {
public:
    explicit CWindowSink(CMovixApp& app) : m_App(app) { }

    void SetView(CMovixView* view);

    void DrawCar(int liftId) override;
    void DrawFloorMarks(int liftId) override;
    void DrawStatusIcon(int liftId) override;
    void Repaint() override;
    void RepaintAndFit() override;
    void GgsUp(const SlotKey& slot) override;
    void ManagerNotify(int value) override;
    void ShowSystemError(int code, const std::string& context) override;
    void ShowError(const std::string& text) override;

private:
    template <typename Ask> void ToView(Ask ask);

    CMovixApp& m_App;
    std::mutex m_Lock;
    CMovixView* m_View = nullptr;
};

struct MovixOptions {
    CMessageBoxService* boxes = nullptr; // null: the window system's boxes (or the hook)
    QString settingsProgram = QStringLiteral("Movix");
    LiftDialogTiming dialogTiming;
    // False: with -e nothing is replayed and no server is used; the caller feeds the frames.
    bool replay = true;
    // Folder of the hand-off record and its locks; empty: the per-user runtime folder.
    std::string handOffFolder;
    // How long a later start waits for the record to be free.
    std::chrono::milliseconds handOffLimit = kHandOffLimit;
    // The permission commands: Scenara (empty: in the program folder), the folder of the
    // scripts (empty: the current folder), the password prompt (null: the password dialog).
    std::filesystem::path scenaraProgram;
    std::filesystem::path permissionFolder;
    PasswordPrompt askPassword;
};

class CMovixApp final : public QObject {
    Q_OBJECT

public:
    explicit CMovixApp(MovixOptions options = {});
    ~CMovixApp() override;

    // The start-up in either role. The exit code when the start ended the program, or
    // nullopt when the monitor runs (the event loop follows).
    std::optional<int> Start(std::span<const std::string> args);
    // Start, the event loop and the end.
    int Run(std::span<const std::string> args);

    // "%d (0x%x) - %s" and the context in an error box (GUI thread).
    void ShowSystemError(int code, const std::string& context);
    void ShowError(const std::string& text);
    void SetSizeMode(int mode);
    void ShowAbout(QWidget* parent);
    // The lift dialog, modal; the open one is the target of voice-link notices.
    void OpenLiftDialog(int liftId, QWidget* parent);
    // A voice-link notice for a slot (nullopt: the manager's notice).
    void OnGgsConnected(const std::optional<std::array<int, 3>>& slot);

    // An error that escaped an event handler: its box, then the program ends with code 1.
    void OnEscapedError(int code, const std::string& text);

    MovixEngine& Engine() noexcept { return *m_Engine; }
    CEngineBoard& Board() noexcept { return *m_Board; }
    CMainFrame* Frame() noexcept { return m_Frame.get(); }
    CDispLift* OpenDialog() const noexcept;
    ShaftAssets& Assets() noexcept { return m_Assets; }
    const MovixSwitches& Switches() const noexcept { return m_Switches; }
    CMessageBoxService& Boxes() noexcept { return *m_Boxes; }
    CEventPoster& Poster() noexcept { return m_Poster; }

    // Queued from worker threads, shown on the GUI thread.
    void QueueBox(std::string text, BoxIcon icon);

    static CMovixApp* Current();

protected:
    bool event(QEvent* event) override;

private:
    // The switches completed; false, after the box, when the slot or address is missing.
    bool FinishSwitches(MovixSwitches& switches, bool monitor);
    std::optional<int> StartSecondInstance(std::span<const std::string> args);
    std::optional<int> StartMonitor(std::span<const std::string> args);
    void ShowQueuedBoxes();
    void StopServing();
    GgsLink VoiceLink();
    bool ServerSideUp(int subnet) const;

    MovixOptions m_Options;
    std::unique_ptr<CMessageBoxService> m_OwnBoxes;
    std::unique_ptr<CMessageBoxService> m_EchoedBoxes;
    CQtMessageBoxService* m_QtBoxes = nullptr; // the window system's boxes, when shown
    CMessageBoxService* m_Boxes;
    CWindowSink m_Sink;
    std::unique_ptr<InstanceHandOff> m_Record;
    std::unique_ptr<MovixEngine> m_Engine;
    std::unique_ptr<CEngineBoard> m_Board;
    ShaftAssets m_Assets;
    std::unique_ptr<CMainFrame> m_Frame;
    std::unique_ptr<permissions::FloorPermissionRunner> m_Permissions;
    QPointer<CDispLift> m_OpenDialog;
    MovixSwitches m_Switches;
    CEventPoster m_Poster;
    std::mutex m_BoxLock;
    std::deque<std::pair<std::string, BoxIcon>> m_QueuedBoxes;
    bool m_Serving = false;
    int m_ExitCode = kMovixExitNormal;
};

// The Qt application of Movix: an exception escaping an event handler ends the program
// through the running CMovixApp (box first) instead of leaving the event loop.
class CMovixQApplication final : public platform::qt::ProgramApplication {
public:
    CMovixQApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// main(): the password wiped from the command line, the Qt application, the monitor.
int RunMovix(int argc, char** argv);
