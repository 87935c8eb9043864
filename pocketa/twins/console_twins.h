#pragma once

// Pocketa's twins of the two service consoles, opened from the node tree and the fault lists
// for one unit as modal dialogs. They are the consoles' windows over Pocketa's open
// connection: no driver of their own; each dialog probes the unit at opening and again on a
// timer, sends the first key and the keep-alives itself, tests the unit's protocol flags that
// Pocketa keeps from every probe answer, and runs Pocketa's state decoding on every pack it
// takes from the received-pack queue. Portrait layout only; the sent lamp is green.
//
// The dialogs take the forwarded messages (packs queued, packet sent, packet received) as
// posted CAppEvents while they are Pocketa's active receiver.

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>

#include "consoles/blokver/blokver_dlg.h"
#include "consoles/common/ui/console_layout.h"
#include "consoles/stanver/stanver_dlg.h"
#include "pocketa/model/lift_model.h"
#include "pocketa/twins/twin_link.h"

class CMessageBoxService;

namespace pocketa::twins {

struct TwinTiming {
    ConsoleTiming console;
    int reprobeMs = 5000;    // the probes after the opening one
    int keepAliveMs = 20000; // from the answer on
};

// What both twins add to their console: the link over the unit's device, the probes, the
// keep-alives and the walk through the received packs.
class CTwinSession {
public:
    // Probes sent by the re-probe timer, at most.
    static constexpr int kMoreProbes = 4;

    CTwinSession(TwinVariant variant, CDev& unit, CLiftModel& model, platform::GuiQueue<CPack>& queue,
                 TwinTiming timing);

    CTwinLink& Link() noexcept { return m_Link; }
    const TwinTiming& Timing() const noexcept { return m_Timing; }

    // At the first showing: the re-probe timer, then at once a probe.
    void Open();
    // The re-probe timer's work: another probe while unanswered, up to four.
    void OnReprobeTick();
    // Every waiting pack: the slot status decoding, the unit's own console packs (command 26,
    // the unit's subnet, node, slot and address) to `own`, then the lift messages decoding.
    void Drain(const std::function<void(const CPack&)>& own);

    enum class Answer { Refused, WithoutFlag, Connected };
    // The first probe answer: probing ends; connected (answered) only when confirmed with the
    // device's flag.
    Answer TakeProbeAnswer(const CPack& pack);
    // After a connected answer: the keep-alive timer, the first key, at once one keep-alive.
    void Connected(int a, int b);
    // The dialog ends: no more probes or keep-alives.
    void End();

    bool IsReprobing() const { return m_Reprobe.isActive(); }
    bool IsKeepingAlive() const { return m_KeepAlive.isActive(); }
    int Reprobes() const noexcept { return m_Reprobes; }

private:
    CTwinLink m_Link;
    CLiftModel& m_Model;
    TwinTiming m_Timing;
    QTimer m_Reprobe;
    QTimer m_KeepAlive;
    int m_Reprobes = 0;
    bool m_Opened = false;
};

// Green sent lamp, red received lamp, Pocketa's texts.
ConsoleStyle TwinStyle(const IConsoleTexts& texts);
// The forwarded messages a twin takes; true when `e` was one of them.
bool TakeForwarded(CConsoleDlg& dialog, QEvent* e);

// What both twins do on their console's window: the session's frames, probes and timers, the
// probe answer judged by the device's flag, the portrait layout.
template <class Console> class CTwinConsole : public Console {
public:
    void OnMessagesQueued() override
    {
        m_Session->Drain([this](const CPack& pack) { this->HandlePack(pack); });
    }
    void done(int result) override
    {
        m_Session->End();
        Console::done(result);
    }
    CTwinSession& Session() noexcept { return *m_Session; }

protected:
    CTwinConsole(std::unique_ptr<CTwinSession> session, CMessageBoxService& boxes, QWidget* parent,
                 const IConsoleTexts& texts)
        : Console(session->Link(), boxes, session->Timing().console, parent, TwinStyle(texts)),
          m_Session(std::move(session))
    {
    }
    // The box of an answer without the protocol flag.
    virtual int NoFlagText() const = 0;
    // A connected answer: the display, then the session's first key.
    virtual void OnConnected() = 0;

    bool event(QEvent* e) override { return TakeForwarded(*this, e) || Console::event(e); }
    void showEvent(QShowEvent* e) override
    {
        Console::showEvent(e);
        m_Session->Open();
    }
    void HandleProbeAnswer(const CPack& pack) override
    {
        this->StopConnectTimer();
        switch (m_Session->TakeProbeAnswer(pack)) {
        case CTwinSession::Answer::Refused:
            this->GiveUp(ConsoleText::kNoAnswer);
            return;
        case CTwinSession::Answer::WithoutFlag:
            this->GiveUp(NoFlagText());
            return;
        case CTwinSession::Answer::Connected:
            OnConnected();
            return;
        }
    }
    const ConsoleTemplate& TemplateFor(QSize) const override { return PortraitConsoleTemplate(); }

    std::unique_ptr<CTwinSession> m_Session;
};

// The console of a control station: MECS.
class CStanverDlg final : public CTwinConsole<::CStanverDlg> {
    Q_OBJECT
public:
    CStanverDlg(CDev& unit, CLiftModel& model, platform::GuiQueue<CPack>& queue, CMessageBoxService& boxes,
                TwinTiming timing = {}, QWidget* parent = nullptr);

protected:
    int NoFlagText() const override;
    void OnConnected() override;
};

// The console of a lift unit: RMEM; Blokver's portrait layout is the twin's template 201.
class CBlokverDlg final : public CTwinConsole<::CBlokverDlg> {
    Q_OBJECT
public:
    CBlokverDlg(CDev& unit, CLiftModel& model, platform::GuiQueue<CPack>& queue, CMessageBoxService& boxes,
                TwinTiming timing = {}, QWidget* parent = nullptr);

protected:
    int NoFlagText() const override;
    void OnConnected() override;
};

// The unit commands' dialogs for the program's runner: the unit's device and the parent.
using TwinFactory = std::function<std::unique_ptr<QDialog>(CDev& unit, QWidget* parent)>;
TwinFactory StationTwinFactory(CLiftModel& model, platform::GuiQueue<CPack>& queue, CMessageBoxService& boxes,
                               TwinTiming timing = {});
TwinFactory UnitTwinFactory(CLiftModel& model, platform::GuiQueue<CPack>& queue, CMessageBoxService& boxes,
                            TwinTiming timing = {});

} // namespace pocketa::twins
