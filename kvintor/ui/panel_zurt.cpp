#include "kvintor/ui/panel_zurt.h"
#include "core/shell/title_fit.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include "core/bus/pack.h"
#include "kvintor/link/bus_subnet.h"
#include "kvintor/link/kv_tree.h"
#include "kvintor/link/queue_out.h"
#include "kvintor/ui/kv_cells.h"
#include "kvintor/ui/kvintor_dlg.h"

#include <QGridLayout>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

CPanelZURT::CPanelZURT(CKvintorApp& app, KvSlot& slot, QWidget* parent, platform::Clock& clock)
    : QDialog(parent), m_App(app), m_Slot(slot), m_Clock(clock)
{
    m_TrafficTimer = new QTimer(this);
    m_TrafficTimer->setInterval(std::chrono::milliseconds(20));
    connect(m_TrafficTimer, &QTimer::timeout, this, &CPanelZURT::PollTraffic);
    shell::KeepTitleReadable(*this);
    setObjectName("4130");
    const int module = slot.m_Module != nullptr ? slot.m_Module->m_Number : 0;
    setWindowTitle(QString(kvintor::Text(kvintor::ids::kFrontPanelTitle)).arg(module).arg(slot.m_Number));
    for (int unit = 1; unit <= 31; ++unit)
        if (slot.FindDevice(unit) == nullptr)
            slot.CreateDevice(unit);

    auto* grid = new QGridLayout;
    for (int unit = 1; unit <= 31; ++unit) {
        auto* cell = new CMngLB(slot, unit);
        cell->setObjectName(QString::number(4013 + unit));
        cell->onRightPress = [this](CMngLB& c, QPoint at) { OnCellPress(c, at); };
        m_Cells[static_cast<std::size_t>(unit - 1)] = cell;
        grid->addWidget(cell, (unit - 1) / 8, (unit - 1) % 8);
    }
    auto* refresh = new QPushButton(kvintor::Text(kvintor::ids::kRefreshButton));
    refresh->setObjectName("4052");
    refresh->setToolTip(kvintor::Text(kvintor::ids::kRefreshUnitsTip));
    connect(refresh, &QPushButton::clicked, this, [this] { RequestStates(); });
    grid->addWidget(refresh, 3, 7);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);

    chooseMenu = [](QMenu& menu, QPoint at) {
        QAction* chosen = menu.exec(at);
        return chosen != nullptr ? chosen->data().toInt() : 0;
    };
    RequestStates();
}

void CPanelZURT::RequestStates()
{
    SendBatchScope scope;
    for (int word = 32; word <= 35; ++word)
        m_Slot.SendShort(0, PackCommand::ParameterWord, word);
    m_Slot.Flush();
    for (auto& dev : m_Slot.m_Devices)
        dev->SendCommand(0, PackCommand::UnitRequest, 2);
    m_Slot.Flush();
    Watch(m_Read, scope.Batch());
}

void CPanelZURT::ReadUnit(int unit)
{
    SendBatchScope scope;
    m_Slot.SendShort(0, PackCommand::ParameterWord, LiftUnitListWord(unit));
    if (CDev* dev = m_Slot.FindDevice(unit))
        dev->SendCommand(0, PackCommand::UnitRequest, 2);
    m_Slot.Flush();
    Watch(m_Read, scope.Batch());
}

void CPanelZURT::Watch(Watched& w, std::shared_ptr<SendBatch> batch)
{
    if (w.batch)
        w.batch->Cancel(); // a newer read stands for it
    w.batch = batch->Queued() ? std::move(batch) : nullptr;
    w.sent = m_Clock.SteadyNow();
    if (w.batch)
        m_TrafficTimer->start();
}

std::optional<bool> CPanelZURT::Settle(Watched& w)
{
    const SendBatch::Result r = w.batch->Get();
    if (r == SendBatch::Result::Pending && m_Clock.SteadyNow() - w.sent <= writeLimit)
        return std::nullopt;
    w.batch->Cancel(); // nothing more of it goes out
    w.batch.reset();
    return r == SendBatch::Result::Delivered;
}

void CPanelZURT::PollTraffic()
{
    if (m_Read.batch)
        if (const auto taken = Settle(m_Read); taken && !*taken)
            m_App.ReportError(kvintor::LoadString(kvintor::ids::kReadNotAnswered));
    if (m_Exclude.batch)
        if (const auto taken = Settle(m_Exclude)) {
            if (*taken)
                ReadUnit(m_ExcludeUnit);
            else
                m_App.ReportError(kvintor::LoadString(kvintor::ids::kWriteNotConfirmed) + "\n" +
                                  kvintor::LoadString(kvintor::ids::kNothingConfirmed));
        }
    if (!m_Read.batch && !m_Exclude.batch)
        m_TrafficTimer->stop();
}

void CPanelZURT::OnFramePack(const CPack& pack)
{
    const int module = m_Slot.m_Module != nullptr ? m_Slot.m_Module->m_Number : 0;
    if (pack.m_SrcModule != module || pack.m_SrcSlot != m_Slot.m_Number)
        return;
    switch (static_cast<PackCommand>(pack.m_Command)) {
    case PackCommand::ParameterReply: {
        int n = 0;
        std::uint16_t v = 0;
        if (pack.GetNodeWord(n, v))
            m_Slot.m_Words.Set(n, v);
        update();
        for (CMngLB* c : m_Cells)
            c->update();
        break;
    }
    case PackCommand::StateReply:
        if (CDev* dev = m_Slot.FindDevice(pack.m_Address)) {
            dev->m_States[0].CopyFrom(pack.m_State);
            dev->m_States[0].ClearIfNoData();
            if (pack.m_Address >= 1 && pack.m_Address <= 31)
                Cell(pack.m_Address)->update();
        }
        break;
    case PackCommand::Notice:
        if (pack.NoticeCode() == CPack::kNoticeRestart)
            RequestStates();
        break;
    default:
        break;
    }
}

std::vector<int> CPanelZURT::LiftUnitMenuItems(int unit) const
{
    if (unit < 1 || unit > 31 || !Cell(unit)->Listed())
        return {};
    return {CKvintorDlg::kExcludeLiftUnit, CKvintorDlg::kFirmware, CKvintorDlg::kNvram};
}

void CPanelZURT::OnCellPress(CMngLB& cell, QPoint global)
{
    const std::vector<int> items = LiftUnitMenuItems(cell.Unit());
    if (items.empty())
        return;
    QMenu menu(this);
    menu.addAction(kvintor::Text(kvintor::ids::kExcludeUnitsTitle))->setData(CKvintorDlg::kExcludeLiftUnit);
    menu.addAction(kvintor::Text(kvintor::ids::kLoadFirmwareTitle))->setData(CKvintorDlg::kFirmware);
    menu.addAction(kvintor::Text(kvintor::ids::kNvramTitle))->setData(CKvintorDlg::kNvram);
    const int chosen = chooseMenu(menu, global);
    if (chosen == CKvintorDlg::kExcludeLiftUnit)
        OnExcludeLiftUnit(cell.Unit());
    else if (chosen != 0 && onLiftUnitCommand)
        onLiftUnitCommand(chosen, cell.Unit());
}

CPanelZURT::~CPanelZURT()
{
    for (Watched* w : {&m_Exclude, &m_Read})
        if (w->batch)
            w->batch->Cancel();
}

void CPanelZURT::OnExcludeLiftUnit(int unit)
{
    if (m_Exclude.batch)
        return; // one at a time
    const std::uint8_t zero = 0;
    SendBatchScope scope;
    m_Slot.SendCommand(std::span<const std::uint8_t>(&zero, 1), 0, PackCommand::ExcludeUnit, 0, unit);
    m_Slot.Flush();
    if (!scope.Batch()->Queued()) {
        m_App.ReportError(kvintor::Text(kvintor::ids::kSaveNotSent));
        return;
    }
    m_ExcludeUnit = unit;
    Watch(m_Exclude, scope.Batch());
}
