#pragma once

// The lift dialog "Управление лифтом": the lift's active states as texts, and the
// loudspeaker voice link with the car or the machine room. While the link is on the
// lift's own threads are held, a bar counts the seconds up to the limit, the dialog cannot
// be closed, and a strip of moving red bars runs until the server reports the link up.

#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "movix/ui/lift_board.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

// Seconds a voice link may stay on before the dialog switches it off.
inline constexpr int kLoudspeakerLinkLimit = 180;

// The caption: "L - I (R)" on the manager server, else "L - I (N:U:S:A)".
QString LiftDialogCaption(const LiftFacts& facts);
// Width a window manager's title bar needs for the caption, its buttons included.
int LiftDialogCaptionWidth(const QString& caption);
// The dialog's width: the template's, widened for the caption's title bar, but never wider
// than the work area leaves beside the window manager's frame.
int LiftDialogWidth(int templateWidth, int captionWidth, int workAreaWidth);
// The caption broken into lines of at most `width` pixels in `font`: at blanks where it can,
// else anywhere.
QStringList WrapCaption(const QString& caption, const QFont& font, int width);
// The list's lines, in order.
std::vector<std::string> LiftDialogLines(const LiftFacts& facts, const std::function<std::string(int)>& stateText,
                                         const std::string& stationMessageText);
// The link a dispatcher call starts by itself on opening, or nothing.
std::optional<GgsMode> AutoStartMode(const LiftFacts& facts);

// One bar of the strip: columns [from, to) relative to the strip's left edge.
struct GgsBar {
    int from;
    int to;
    bool red;
};
std::vector<GgsBar> GgsWaitBars(int offset);

// The strip of moving red bars (owner-drawn in the dialog's place 6006).
class CGGSWait final : public QWidget {
    Q_OBJECT

public:
    explicit CGGSWait(QWidget* parent = nullptr);

    void Start();
    void Stop();
    bool IsActive() const noexcept { return m_bActive; }
    int Offset() const noexcept { return m_nOffset; }
    // One 20 ms step (the strip's own timer calls it).
    void Step();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_bActive = false;
    int m_nOffset = 0;
    QTimer m_Timer;
};

struct LiftDialogTiming {
    std::chrono::milliseconds second{1000};  // one step of the link's bar
    std::chrono::milliseconds autoStart{10}; // a dispatcher call starts the link
    int limit = kLoudspeakerLinkLimit;
};

class CDispLift final : public QDialog {
    Q_OBJECT

public:
    CDispLift(CLiftBoard& board, int liftId, QWidget* parent, LiftDialogTiming timing = {});
    ~CDispLift() override;

    int LiftId() const noexcept { return m_LiftId; }
    bool LinkOn() const noexcept { return m_LinkOn; }
    int Steps() const noexcept { return m_nSteps; }
    CGGSWait& Strip() noexcept { return *m_Strip; }
    // The server reported the link up: the strip stops, the count goes on.
    void OnGgsConnected();

    void OnGgsCar();
    void OnGgsMachineRoom();
    void OnGgsOff();

    // The dialog ends only while the link is off (close box, Esc and Enter alike).
    void reject() override;
    void accept() override;

    // Called when the dialog ends (the application forgets it as its open dialog).
    std::function<void()> onEnded;
    // A dispatcher call's link start is still to come (tests).
    bool AutoStartPending() const { return m_AutoStart.isActive(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Switch(GgsMode mode);
    void BeginGgs();
    void OnSecond();
    void OnAutoStart();
    void End(int result);

    CLiftBoard& m_Board;
    const int m_LiftId;
    const LiftDialogTiming m_Timing;
    QLabel* m_Caption = nullptr; // the caption again, wrapped, when the title bar cuts it
    QListWidget* m_List;
    QPushButton* m_Car;
    QPushButton* m_MachineRoom;
    QPushButton* m_Off;
    CGGSWait* m_Strip;
    QProgressBar* m_Progress;
    QTimer m_Second;
    QTimer m_AutoStart;
    int m_nSteps = 0;
    bool m_LinkOn = false;
};
