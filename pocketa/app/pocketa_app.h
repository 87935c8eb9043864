#pragma once

// The application shell of Pocketa: it carries the driver's posted messages over to the
// user-interface thread (the link-lost box and close, the forwards to the active receiver,
// a node's configuration to the main view), counts the lifts every 500 ms, and runs the
// program: connection list, main frame with its form, exit and save.

#include "core/app/message_box.h"
#include "core/crypto/link_key.h"
#include "pocketa/app/form_node.h"
#include "pocketa/app/unit_dialogs.h"
#include "pocketa/model/pocketa_core.h"
#include "pocketa/ui/connection_editor.h"
#include "pocketa/model/voice_gate.h"
#include "pocketa/voice/call_sound.h"
#include "pocketa/voice/ggs.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CAboutDlg;

namespace pocketa::app {

class CListConnectDlg;

// Pocketa's About box, kept on the handheld screen.
std::unique_ptr<CAboutDlg> MakeAboutBox(QWidget* parent);

// Every period the program runs on; tests shorten them.
struct PocketaTiming {
    int countMs = CPocketaCore::kCountIntervalMs;
    FormTiming form;
    int voiceAnswerMs = 5000; // the lift dialog's wait for a voice answer
    int voiceTickMs = 3000;   // one of the 60 ticks of a voice link
};

// "name=value,..." over the defaults: count, lamp, config, state, slow, diagram,
// voice-answer, voice-tick (milliseconds). Unknown names and bad values are skipped.
PocketaTiming ParseTiming(const std::string& text, PocketaTiming timing = {});

struct PocketaSettings {
    std::filesystem::path folder;  // program folder (logs, lists, cache files)
    std::filesystem::path keyFile; // the user's key of the stored passwords
    std::optional<LinkKeyBase> base;
    std::string baseError; // said when a connection is tried without a key base
    PocketaTiming timing;
};

class CPocketaApp final : public QObject, public IPocketaPoster, public IPocketaShell {
    Q_OBJECT
public:
    // `ringOut`: the output of the call sound (null: none); the voice link's output yields
    // the ring while the link holds it.
    CPocketaApp(CMessageBoxService& boxes, PocketaSettings settings, voice::AudioSystem audio,
                std::unique_ptr<voice::IAudioOut> ringOut = nullptr);
    ~CPocketaApp() override;

    CPocketaCore& Core() { return *m_Core; }
    voice::GGS& Voice() { return *m_Voice; }
    // The gate through which a grant starts the voice link (the driver's voice starter).
    lift::CVoiceGate& Gate() { return *m_Gate; }
    voice::CallSound* Ring() { return m_Ring.get(); }
    CUnitDialogRunner& Runner() { return *m_Runner; }
    CMessageBoxService& Boxes() { return m_Boxes; }
    const PocketaTiming& Timing() const { return m_Settings.timing; }
    const PocketaSettings& Settings() const { return m_Settings; }

    // Keeps an object of the wiring (a voice gate, a player) until the program ends; these
    // go before the voice link and the core.
    void Own(std::shared_ptr<void> object) { m_Owned.push_back(std::move(object)); }
    // The call sound: on while a lift calls and the ring option is set.
    void SetCallSoundPlayer(std::function<void(bool on)> player) { m_CallSoundPlayer = std::move(player); }
    bool CallSoundOn() const { return m_CallSoundOn; }

    // Logs, resource library, large-screen flag. Then the connection list; true when
    // connected. `onList` sees the dialog before it runs (test hooks).
    void Start();
    bool ChooseConnection(const std::function<void(CListConnectDlg&)>& onList = {});
    // The main frame with the form; the form becomes the main view and the active receiver,
    // and counting starts.
    ui::CMainFrame* CreateMainFrame();
    // Stops the voice link and the driver, saves (after a completed connection), "Stop".
    void Exit();

    ui::CMainFrame* Frame() const { return m_Frame.data(); }
    CFormNode* MainView() const { return m_View.data(); }
    // The view that gets the configuration of nodes (32878); null: none.
    void SetMainView(CFormNode* view);
    // The services the form uses, from the core and the runner.
    FormServices MakeFormServices();
    void ShowAbout(QWidget* parent);
    bool LinkLostShown() const { return m_LinkLostShown; }

    // IPocketaPoster (any thread).
    void PostToApp(platform::AppEvent message) override;
    void PostNodeAdded(int number) override;
    // IPocketaShell.
    void LinkLost(const std::string& text) override;
    void SetCallSound(bool on) override;

protected:
    bool event(QEvent* event) override;

private:
    CMessageBoxService& m_Boxes;
    PocketaSettings m_Settings;
    std::unique_ptr<CPocketaCore> m_Core;
    std::unique_ptr<voice::CallSound> m_Ring;
    std::unique_ptr<voice::GGS> m_Voice;
    std::unique_ptr<lift::CVoiceGate> m_Gate;
    std::unique_ptr<CUnitDialogRunner> m_Runner;
    std::vector<std::shared_ptr<void>> m_Owned;
    std::function<void(bool)> m_CallSoundPlayer;
    bool m_CallSoundOn = false;
    bool m_LinkLostShown = false;
    QTimer m_CountTimer;
    QPointer<ui::CMainFrame> m_Frame;
    QPointer<CFormNode> m_View;
    std::mutex m_ViewLock; // the main view as the receive thread sees it
    QObject* m_ViewTarget = nullptr;
};

} // namespace pocketa::app
