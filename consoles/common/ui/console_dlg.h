#pragma once

// What both console windows share: the link and the boxes, the connection ticks, the two
// lamps, the layout by template, and the ways out (OK sends the exit message; giving up and a
// lost link close without it).

#include <QDialog>
#include <QTimer>

#include <map>

#include "consoles/common/console_link.h"
#include "consoles/common/console_protocol.h"
#include "consoles/common/ui/console_layout.h"
#include "consoles/widgets/console_widgets.h"

class CMessageBoxService;
class CPack;

struct ConsoleTiming {
    int tickMs = 1000;  // connection ticks; the 14th gives up
    int sampleMs = 500; // bit-view samples of the unit console
    int lampMs = 200;   // a lamp stays lit this long after the last packet
};

// How a console window looks beyond its layout: where its texts come from and the lamps' on
// colours. The stand-alone consoles keep the defaults.
struct ConsoleStyle {
    const IConsoleTexts* texts = nullptr; // null: the console's own
    std::uint32_t sendLamp = console::kRed;
    std::uint32_t receiveLamp = console::kRed;
};

class CConsoleDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kConnectTicks = 13;

    CConsoleDlg(IConsoleLink& link, CMessageBoxService& boxes, ConsoleTiming timing, QWidget* parent,
                ConsoleStyle style = {});

    // The driver's events. Packs queued: every waiting pack to HandlePack.
    virtual void OnMessagesQueued();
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
    // One received pack.
    virtual void HandlePack(const CPack& pack) = 0;
    virtual const ConsoleTemplate& TemplateFor(QSize client) const = 0;
    // Adds a key; the window clicks go to PressKey.
    void AddKey(int id, CConsoleKey* key);
    void SetPanel(QWidget* panel) { m_Panel = panel; }
    void StopConnectTimer() { m_ConnectTimer.stop(); }
    // The box with that text, then Rejected.
    void GiveUp(int textId);
    // The window's texts and the key captions, from the style's source.
    QString Text(int id) const;
    QString Caption(int key, CaptionFace face, int line, const char* own) const;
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
    const IConsoleTexts& m_Texts;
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
