#pragma once

// What both console windows share: the link and the boxes, the connection ticks, the two
// lamps, the layout by template, and the ways out (OK sends the exit message; giving up and a
// lost link close without it).

#include <QDialog>
#include <QTimer>

#include <map>

#include "consoles/common/console_link.h"
#include "consoles/common/ui/console_layout.h"
#include "pocketa/widgets/console_widgets.h"

class CMessageBoxService;
class CPack;

struct ConsoleTiming {
    int tickMs = 1000;  // connection ticks; the 14th gives up
    int sampleMs = 500; // bit-view samples of the unit console
    int lampMs = 200;   // a lamp stays lit this long after the last packet
};

class CConsoleDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kConnectTicks = 13;

    CConsoleDlg(IConsoleLink& link, CMessageBoxService& boxes, ConsoleTiming timing, QWidget* parent);

    // The driver's events.
    void OnMessagesQueued();
    void OnPacketSent();
    void OnPacketReceived();
    // Timer 1's work: while unanswered, one more point, and the 14th tick gives up.
    void OnConnectTick();
    // A key (1001..1017), as if clicked.
    virtual void PressKey(int id) = 0;
    // Title-bar OK: the exit message, then closes with Accepted.
    void OnOK();
    // A lost link: closes with Rejected, no exit message.
    void CloseForLostLink();

    CIndicator& SendLamp() { return *m_SendLamp; }
    CIndicator& ReceiveLamp() { return *m_ReceiveLamp; }
    CConsoleKey& Key(int id) { return *m_Keys.at(id); }
    bool IsShifted() const noexcept { return m_Shift; }
    int ConnectTicks() const noexcept { return m_Ticks; }
    bool IsClosing() const noexcept { return m_Closing; }
    bool IsConnectTimerActive() const { return m_ConnectTimer.isActive(); }

protected:
    // The connection text with that many points.
    virtual void ShowConnecting(int ticks) = 0;
    // One pack of a received frame.
    virtual void HandlePack(const CPack& pack) = 0;
    virtual const ConsoleTemplate& TemplateFor(QSize client) const = 0;
    // Adds a key; the window clicks go to PressKey.
    void AddKey(int id, CConsoleKey* key);
    void SetPanel(QWidget* panel) { m_Panel = panel; }
    void StopConnectTimer() { m_ConnectTimer.stop(); }
    // The box, then Rejected.
    void GiveUp(const char* text);
    IConsoleLink& Link() { return m_Link; }
    CMessageBoxService& Boxes() { return m_Boxes; }
    const ConsoleTiming& Timing() const { return m_Timing; }
    void SetShiftFlag(bool shift) { m_Shift = shift; }
    void Relayout();

    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    IConsoleLink& m_Link;
    CMessageBoxService& m_Boxes;
    ConsoleTiming m_Timing;
    QWidget* m_Panel = nullptr;
    CIndicator* m_SendLamp;
    CIndicator* m_ReceiveLamp;
    std::map<int, CConsoleKey*> m_Keys;
    QTimer m_ConnectTimer;
    QTimer m_SendLampTimer;
    QTimer m_ReceiveLampTimer;
    bool m_Shift = false;
    int m_Ticks = 0;
    bool m_Closing = false;
};
