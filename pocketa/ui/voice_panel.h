#pragma once

// The voice-link part of the lift dialog: the car and machine-room buttons, the talk button
// and the talk-time bar. A link lasts at most 60 ticks of 3 s.

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <string>

namespace pocketa::ui {

struct VoiceLinkControl {
    // Sends a voice request for the dialog's unit: target 1 car, 0 machine room; code 1 on, 2 off.
    std::function<void(int target, int code)> request;
    std::function<void()> stop;              // ends the link (waits for its threads)
    std::function<void(int mode)> setMode;   // sets the mode and drops what was queued in the old one
    std::function<void(int mode)> storeMode; // sets the mode alone
    std::function<int()> mode;
    // The wait for an answer to a voice-on request begins (true) or ends (false).
    std::function<void(bool waiting)> waiting;
    // The captions by string id (32780-32784); null: the built-in ones.
    std::function<std::string(int id)> text;
};

class CVoicePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTicks = 60;

    explicit CVoicePanel(VoiceLinkControl control, QWidget* parent = nullptr, int answerMs = 5000, int tickMs = 3000);
    ~CVoicePanel() override;

    // True from a voice-on request until its answer or time-out; the receive side starts a
    // granted link only while this holds. Safe from any thread.
    bool Waiting() const noexcept { return m_Waiting; }
    bool LinkUp() const noexcept { return m_LinkUp; }
    int TalkTicks() const noexcept { return m_Ticks; }

    void OnVoiceStarted();
    void OnVoiceRefused();
    void OnVoiceEnded();
    void ToggleVoiceLink(int target);
    void OnTalkListen();
    // The dialog ends: a running link is stopped and given up.
    void EndLink();

    QPushButton* CabinButton() const { return m_Cabin; }
    QPushButton* MachineRoomButton() const { return m_MachineRoom; }
    QPushButton* TalkButton() const { return m_Talk; }
    QProgressBar* TalkBar() const { return m_Bar; }

private:
    void LinkOff();
    void EndWait();
    void OnTick();
    void PaintTalkButton();
    QString Caption(int id) const;

    VoiceLinkControl m_Control;
    QPushButton* m_Cabin;
    QPushButton* m_MachineRoom;
    QPushButton* m_Talk;
    QProgressBar* m_Bar;
    QTimer m_Answer; // timer 3
    QTimer m_Tick;   // timer 4
    std::atomic<bool> m_Waiting{false};
    std::atomic<bool> m_LinkUp{false};
    int m_Target = 1;
    int m_Ticks = 0;
    bool m_Cursor = false;
};

} // namespace pocketa::ui
