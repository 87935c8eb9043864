#pragma once

// The unit control dialog: one lift unit in detail (kind, floor, car picture, active state
// flags, packet and voice lamps) with its loudspeaker link. While it is open it is the
// application's active receiver, runs the unit's poll thread and decodes its own unit's
// messages.

#include "pocketa/model/lift_decoding.h"
#include "pocketa/model/voice_gate.h"
#include "pocketa/ui/voice_panel.h"

#include <QBoxLayout>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <functional>
#include <memory>

class CIndicator;
class CPocketaCore;

class CPack;

namespace platform {
template <typename T> class GuiQueue;
}

namespace pocketa::lift {

class CStateLift;
class CListStatus;

struct LiftTiming {
    int answerMs = 5000; // wait for the answer to a voice-on request (timer 3)
    int tickMs = 3000;   // talk tick (timer 4); a link lasts 60 ticks
    int lampMs = 200;    // lamps (timers 1, 2, 5, 6)
};

// What the dialog does with the voice link.
struct LiftVoice {
    std::function<void()> stop;
    std::function<void(int mode)> setMode;   // and the send queue emptied
    std::function<void(int mode)> storeMode; // alone
    std::function<int()> mode;
    std::function<bool()> running;
};
LiftVoice VoiceOf(pocketa::voice::GGS& ggs);

struct LiftDialogContext {
    CLiftModel* model = nullptr;
    platform::GuiQueue<CPack>* queue = nullptr;
    // Queues a voice-link request (command 9) on the driver's sender.
    std::function<void(const VoiceCommand&)> sendVoice;
    LiftVoice voice;
    CVoiceGate* gate = nullptr; // told of each wait for a grant
    LiftTiming timing;
};

class CDrivLift final : public QDialog {
    Q_OBJECT
public:
    CDrivLift(CPocketaDev& device, LiftDialogContext context, QWidget* parent = nullptr);
    ~CDrivLift() override;

    // The first requests, the poll thread, the list; done once when the dialog is first shown.
    void InitDialog();
    void DoDataExchange();

    void OnMessagesQueued();
    void OnVoiceStarted() { m_Voice->OnVoiceStarted(); }
    void OnVoiceRefused() { m_Voice->OnVoiceRefused(); }
    void OnVoiceEnded() { m_Voice->OnVoiceEnded(); }
    void ToggleVoiceLink(int target) { m_Voice->ToggleVoiceLink(target); }

    CPocketaDev& Device() const { return m_Device; }
    int ShownKind() const { return m_Decoder.ShownKind(); }
    QLineEdit* KindText() const { return m_Kind; }
    QLineEdit* FloorText() const { return m_Floor; }
    CStateLift* Car() const { return m_Car; }
    CListStatus* StateList() const { return m_List; }
    pocketa::ui::CVoicePanel* VoicePanel() const { return m_Voice; }
    CIndicator* Lamp(int id) const;

    void done(int result) override;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Light(CIndicator* lamp, QTimer& timer);
    void SendVoice(int target, int code);
    void Close();

    CPocketaDev& m_Device;
    LiftDialogContext m_Context;
    CLiftDecoder m_Decoder;
    QLineEdit* m_Kind;
    QLineEdit* m_Floor;
    CIndicator* m_SendLamp;
    CIndicator* m_ReceiveLamp;
    CIndicator* m_VoiceSendLamp;
    CIndicator* m_VoiceReceiveLamp;
    CStateLift* m_Car;
    CListStatus* m_List;
    pocketa::ui::CVoicePanel* m_Voice;
    QBoxLayout* m_Body;
    QTimer m_SendTimer;         // 1
    QTimer m_ReceiveTimer;      // 2
    QTimer m_VoiceSendTimer;    // 5
    QTimer m_VoiceReceiveTimer; // 6
    bool m_Inited = false;
    bool m_Closed = false;
};

// The lift dialog of the program for a device of its model (null for any other device).
using LiftDialogFactory = std::function<std::unique_ptr<QDialog>(CDev& unit, QWidget* parent)>;
LiftDialogFactory MakeLiftDialogFactory(CPocketaCore& core, pocketa::voice::GGS& ggs, CVoiceGate& gate,
                                        LiftTiming timing = {});

} // namespace pocketa::lift
