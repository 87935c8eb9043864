#pragma once

// What the slot's tool dialogs share: the slot, the packs that come from it, and a save
// whose restart waits until every write was acknowledged. A write the device does not take
// ends the save (nothing more of it goes out) and the fields keep what was typed; a request
// of a read the device does not take ends the read, with one box; closing the dialog ends a
// save and a read that are still under way.

#include "core/crypto/idea.h"
#include "kvintor/params/eth_params.h"
#include "kvintor/params/link_memory.h"
#include "kvintor/ui/kv_app.h"
#include "platform/clock.h"

#include <QDialog>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class KvSlot;
class QLineEdit;
class QSlider;
class QTimer;

class CSlotToolDlg : public QDialog, public IFrameReceiver {
    Q_OBJECT
public:
    enum class SaveState { None, Waiting, Restarted, Failed };

    // `clock` times the save's limit and the paced requests.
    CSlotToolDlg(CKvintorApp& app, KvSlot& slot, QWidget* parent,
                 platform::Clock& clock = platform::SystemClock::Instance());
    ~CSlotToolDlg() override;

    void OnFramePack(const CPack& pack) final;
    SaveState LastSave() const { return m_SaveState; }
    bool Saving() const { return m_SaveState == SaveState::Waiting; }
    // A restart went out and its report has not come yet.
    bool AwaitingRestart() const { return m_RestartSent.has_value(); }
    KvSlot& Slot() const { return m_Slot; }

    // How long a save waits for its acknowledgements, and a paced request for its own.
    std::chrono::milliseconds saveLimit{std::chrono::seconds(30)};

    // Requests still waiting to go out (a read in progress).
    bool Requesting() const { return !m_Steps.empty() || m_StepBatch != nullptr; }

    void done(int result) override;

protected:
    // One frame of requests; the next goes out once this one was acknowledged, after
    // `pause`. A step the station gives up ends the read: the rest is not sent, and the box
    // says so. A device answers one frame with one frame; what the station queue would
    // merge otherwise makes answers of several frames, each of which costs a resend.
    struct PacedStep {
        std::function<void(KvSlot&)> add;
        std::chrono::milliseconds pause{0};
    };
    void SendPaced(std::vector<PacedStep> steps);
    // The memory reads as frames whose answers fit one frame, paced.
    void ReadPaced(const std::vector<std::pair<int, int>>& reads, std::chrono::milliseconds pauseAfter = {});

    virtual void OnSlotPack(const CPack& pack) = 0;
    // Every paced request went out, or the read ended at one the device did not take.
    virtual void OnRequestsDone() { }
    // The save of a parameter dialog: a failed check is told (its control focused), then the
    // question; on "yes" the password key when the key was changed (a warning without one),
    // the writes made with that key, and the restart once they were acknowledged (`then`
    // after it). False when nothing was sent.
    struct SaveFlow {
        std::optional<kvparams::FieldCheck> check;
        BoxIcon checkIcon = BoxIcon::Warning;
        bool keyChanged = false;
        std::function<kvparams::MemoryWrites(const CIdeaKey* key)> writes;
        std::function<void()> then;
    };
    bool SaveAndRestart(const SaveFlow& flow);
    // Sends the writes, one batch each; once all were acknowledged, restarts the device (or
    // only calls `then` when `restart` is false). The first lost write ends the save: the
    // rest is dropped, no restart, and the box says which writes the device took.
    void SaveThenRestart(const kvparams::MemoryWrites& writes, bool restart = true, std::function<void()> then = {});
    // A save ended, whatever its outcome (after `then`, before a failure's box): the dialog
    // enables again what it disabled while the save was under way.
    virtual void OnSaveEnded() { }
    // A restart sent without acknowledgement: it counts once the device reports its restart
    // (notice 9) within `saveLimit`; otherwise, or when it could not be sent, the box.
    void SendRestartReported();
    static bool IsRestartNotice(const CPack& pack);
    // The value of an integer edit (an empty or bad text reads as -1).
    static int IntOf(const QLineEdit* edit);
    QWidget* Find(int id) const;
    void FocusControl(int id);
    // A sound slider 1..16 with its "(%d)" text.
    QSlider* SoundSlider(int sliderId, int textId, QLineEdit*& text);

    // What the timers run while a save or a paced read is under way: its next step at the
    // clock's time.
    void PollSave();
    void PollSteps();

    CKvintorApp& m_App;
    KvSlot& m_Slot;

private:
    // Ends what is still under way: the save's writes and the paced requests not yet sent.
    void EndTraffic();
    // The read ends at a request the device did not take: nothing more of it goes out.
    void EndReadUnanswered();
    void PollWrites();
    void PollRestart();

    std::deque<PacedStep> m_Steps;
    std::shared_ptr<SendBatch> m_StepBatch;
    platform::Clock& m_Clock;
    std::optional<platform::SteadyTime> m_StepSent;   // none: no step batch out
    std::optional<platform::SteadyTime> m_NextStepAt; // none: no pause due
    QTimer* m_StepTimer = nullptr;

    std::optional<kvparams::WriteBatch> m_Batch;
    QTimer* m_SaveTimer = nullptr;
    std::optional<platform::SteadyTime> m_SaveStarted; // none: no save under way
    bool m_Restart = true;
    std::function<void()> m_Then;
    SaveState m_SaveState = SaveState::None;
    std::optional<platform::SteadyTime> m_RestartSent; // none: no restart report awaited
};
