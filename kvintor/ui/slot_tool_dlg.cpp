#include "kvintor/ui/slot_tool_dlg.h"
#include "core/shell/title_fit.h"

#include "core/bus/pack.h"
#include "kvintor/link/bus_logs.h"
#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"
#include "kvintor/link/queue_out.h"

#include <QLineEdit>
#include <QSlider>
#include <QTimer>

CSlotToolDlg::CSlotToolDlg(CKvintorApp& app, KvSlot& slot, QWidget* parent, platform::Clock& clock)
    : QDialog(parent), m_App(app), m_Slot(slot), m_Clock(clock)
{
    shell::KeepTitleReadable(*this);
    m_SaveTimer = new QTimer(this);
    m_SaveTimer->setInterval(std::chrono::milliseconds(20));
    connect(m_SaveTimer, &QTimer::timeout, this, &CSlotToolDlg::PollSave);
    m_StepTimer = new QTimer(this);
    m_StepTimer->setInterval(std::chrono::milliseconds(5));
    connect(m_StepTimer, &QTimer::timeout, this, &CSlotToolDlg::PollSteps);
}

void CSlotToolDlg::SendPaced(std::vector<PacedStep> steps)
{
    for (PacedStep& step : steps)
        m_Steps.push_back(std::move(step));
    if (!m_StepTimer->isActive())
        m_StepTimer->start();
    PollSteps();
}

void CSlotToolDlg::ReadPaced(const std::vector<std::pair<int, int>>& reads, std::chrono::milliseconds pauseAfter)
{
    std::vector<PacedStep> steps;
    for (const auto& group : kvparams::AnswerSizedGroups(reads))
        steps.push_back({[group](KvSlot& slot) {
                             for (const auto& [address, count] : group)
                                 kvparams::RequestMemory(slot, address, count);
                         },
                         {}});
    if (!steps.empty())
        steps.back().pause = pauseAfter;
    SendPaced(std::move(steps));
}

void CSlotToolDlg::PollSteps()
{
    if (!m_StepBatch && m_Steps.empty() && !m_NextStepAt) {
        m_StepTimer->stop(); // nothing under way: the read is over
        return;
    }
    const platform::SteadyTime now = m_Clock.SteadyNow();
    if (m_StepBatch) {
        const SendBatch::Result r = m_StepBatch->Get();
        if (r == SendBatch::Result::Pending && m_StepSent && now - *m_StepSent < saveLimit)
            return;
        m_StepBatch.reset();
        m_StepSent.reset();
        // Taken, its answer may still be lost: the read goes on without it, as on the wire.
        // Not taken: the device is not there, and every further request would wait as long.
        if (r != SendBatch::Result::Delivered) {
            EndReadUnanswered();
            return;
        }
    }
    if (m_NextStepAt && now < *m_NextStepAt)
        return;
    m_NextStepAt.reset();
    if (m_Steps.empty()) {
        m_StepTimer->stop();
        unsetCursor();
        OnRequestsDone();
        return;
    }
    PacedStep step = std::move(m_Steps.front());
    m_Steps.pop_front();
    SendBatchScope scope;
    step.add(m_Slot);
    m_Slot.Flush();
    if (scope.Batch()->Queued()) {
        m_StepBatch = scope.Batch();
        m_StepSent = now;
    }
    m_NextStepAt = now + step.pause;
}

void CSlotToolDlg::EndReadUnanswered()
{
    m_Steps.clear();
    m_NextStepAt.reset();
    m_StepTimer->stop();
    unsetCursor();
    OnRequestsDone();
    m_App.ReportError(kvintor::LoadString(kvintor::ids::kReadNotAnswered));
}

CSlotToolDlg::~CSlotToolDlg() { EndTraffic(); }

void CSlotToolDlg::done(int result)
{
    EndTraffic();
    QDialog::done(result);
}

void CSlotToolDlg::EndTraffic()
{
    m_Steps.clear();
    if (m_StepBatch)
        m_StepBatch->Cancel();
    m_StepBatch.reset();
    m_StepSent.reset();
    m_NextStepAt.reset();
    m_StepTimer->stop();
    m_RestartSent.reset();
    if (m_Batch) {
        m_Batch->Cancel();
        m_Batch.reset();
        m_SaveStarted.reset();
        m_SaveTimer->stop();
        m_SaveState = SaveState::Failed;
    }
}

void CSlotToolDlg::OnFramePack(const CPack& pack)
{
    const int module = m_Slot.m_Module != nullptr ? m_Slot.m_Module->m_Number : 0;
    if (pack.m_SrcModule != module || pack.m_SrcSlot != m_Slot.m_Number)
        return;
    if (IsRestartNotice(pack))
        m_RestartSent.reset();
    OnSlotPack(pack);
}

bool CSlotToolDlg::IsRestartNotice(const CPack& pack) { return pack.NoticeCode() == CPack::kNoticeRestart; }

bool CSlotToolDlg::SaveAndRestart(const SaveFlow& flow)
{
    if (flow.check) {
        m_App.Tell(flow.check->message, flow.checkIcon);
        if (flow.check->control != 0)
            FocusControl(flow.check->control);
        return false;
    }
    if (m_App.Ask(kvintor::LoadString(kvintor::ids::kSaveAndRestart)) != BoxAnswer::Yes)
        return false;
    std::optional<CIdeaKey> key;
    if (flow.keyChanged) {
        std::string why;
        key = m_App.PasswordKey(why);
        if (!key)
            m_App.Tell(why, BoxIcon::Warning);
    }
    SaveThenRestart(flow.writes(key ? &*key : nullptr), true, flow.then);
    return true;
}

void CSlotToolDlg::SaveThenRestart(const kvparams::MemoryWrites& writes, bool restart, std::function<void()> then)
{
    m_Restart = restart;
    m_Then = std::move(then);
    m_Batch = kvparams::SendWrites(m_Slot, writes);
    if (!m_Batch) {
        m_SaveState = SaveState::Failed;
        OnSaveEnded();
        m_App.ReportError(kvintor::Text(kvintor::ids::kSaveNotSent));
        return;
    }
    m_SaveState = SaveState::Waiting;
    m_SaveStarted = m_Clock.SteadyNow();
    m_SaveTimer->start();
}

void CSlotToolDlg::SendRestartReported()
{
    if (!m_Slot.SendShort(kvparams::kMemoryKind, PackCommand::Restart, 0) || !m_Slot.FlushNoIdent()) {
        m_App.ReportError(kvintor::Text(kvintor::ids::kSaveNotSent));
        return;
    }
    m_RestartSent = m_Clock.SteadyNow();
    m_SaveTimer->start();
}

void CSlotToolDlg::PollSave()
{
    PollRestart();
    if (m_SaveStarted)
        PollWrites();
    if (!m_SaveStarted && !m_RestartSent)
        m_SaveTimer->stop();
}

void CSlotToolDlg::PollRestart()
{
    if (!m_RestartSent || m_Clock.SteadyNow() - *m_RestartSent <= saveLimit)
        return;
    m_RestartSent.reset();
    m_App.ReportError(kvintor::LoadString(kvintor::ids::kRestartNotReported));
}

void CSlotToolDlg::PollWrites()
{
    const SendBatch::Result r = m_Batch ? m_Batch->Get() : SendBatch::Result::Failed;
    const bool late = !m_SaveStarted || m_Clock.SteadyNow() - *m_SaveStarted > saveLimit;
    if (r == SendBatch::Result::Pending && !late)
        return;
    m_SaveStarted.reset();
    if (r == SendBatch::Result::Delivered) {
        m_Batch.reset();
        if (m_Restart)
            kvparams::SendRestart(m_Slot);
        m_SaveState = SaveState::Restarted;
        if (m_Then)
            m_Then();
        OnSaveEnded();
        return;
    }
    // Nothing more of this save goes out: a device that comes back gets no rest of it.
    std::string confirmed;
    if (m_Batch) {
        m_Batch->Cancel();
        confirmed = m_Batch->Confirmed();
        m_Batch.reset();
    }
    m_SaveState = SaveState::Failed;
    OnSaveEnded();
    const std::string written = confirmed.empty()
        ? kvintor::LoadString(kvintor::ids::kNothingConfirmed)
        : kvintor::LoadString(kvintor::ids::kConfirmedWrites) + " " + confirmed + ".";
    m_App.ReportError(
        kvintor::LoadString(m_Restart ? kvintor::ids::kSaveNotConfirmed : kvintor::ids::kWriteNotConfirmed) + "\n" +
        written);
}

int CSlotToolDlg::IntOf(const QLineEdit* edit)
{
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    return ok ? v : -1;
}

QWidget* CSlotToolDlg::Find(int id) const { return findChild<QWidget*>(QString::number(id)); }

void CSlotToolDlg::FocusControl(int id)
{
    if (QWidget* w = Find(id))
        w->setFocus();
}

QSlider* CSlotToolDlg::SoundSlider(int sliderId, int textId, QLineEdit*& text)
{
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QString::number(sliderId));
    slider->setRange(1, 16);
    text = new QLineEdit("(1)");
    text->setObjectName(QString::number(textId));
    text->setReadOnly(true);
    text->setMaximumWidth(50);
    QLineEdit* t = text;
    connect(slider, &QSlider::valueChanged, t, [t](int v) { t->setText(QString("(%1)").arg(v)); });
    return slider;
}
