#include "kvintor/ui/vantel_dlg.h"

#include "core/shell/file_dialog.h"
#include "core/shell/title_fit.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app/message_box.h"
#include "kvintor/firmware/firmware_image.h"
#include "kvintor/link/bus_logs.h"
#include "kvintor/link/kv_tree.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Control ids of the rows: flag, state or length, hardware, software, descriptor, button.
constexpr int kPageIds[8][6] = {
    {4000, 4001, 4002, 4003, 4004, 4006}, {4005, 4007, 4008, 4009, 4010, 4011}, {4012, 4013, 4014, 4015, 4016, 4017},
    {4018, 4019, 4020, 4021, 4022, 4023}, {4024, 4025, 4026, 4027, 4028, 4029}, {4030, 4031, 4032, 4033, 4034, 4035},
    {4036, 4037, 4038, 4039, 4040, 4041}, {4042, 4043, 4044, 4045, 4046, 4047},
};
constexpr int kLoaderFlag = 4048;
constexpr int kLoaderButton = 4049;
constexpr int kLoaderHardware = 4050;
constexpr int kLoaderSoftware = 4051;
constexpr int kRefresh = 4052;

QLineEdit* Edit(int id, const QString& tip)
{
    auto* e = new QLineEdit;
    e->setReadOnly(true);
    e->setObjectName(QString::number(id));
    e->setToolTip(tip);
    return e;
}

} // namespace

void CFlagOut::mousePressEvent(QMouseEvent* e) { e->accept(); }
void CFlagOut::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }
void CFlagOut::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }
void CFlagOut::keyPressEvent(QKeyEvent* e) { e->accept(); }

CVantelDlg::CVantelDlg(KvSlot& slot, CDev* device, CBadLog& log, CMessageBoxService& boxes,
                       std::filesystem::path fileFolder, std::filesystem::path lockFolder, QWidget* parent,
                       VantelTiming timing)
    : QDialog(parent), m_Link(std::make_unique<VantelBusLink>(slot, device)), m_Log(log), m_Boxes(boxes),
      m_FileFolder(std::move(fileFolder))
{
    shell::KeepTitleReadable(*this);
    m_Model = std::make_unique<VantelModel>(m_Link->Target(), *m_Link, *this, std::move(lockFolder), timing);
    BuildLayout();
    chooseFile = [this](const QString& filter, const QString& folder) -> std::filesystem::path {
        shell::FileDialogRequest request;
        request.title = kvintor::Text(kvintor::ids::kChooseImageTip);
        request.folder = folder;
        request.filter = filter;
        request.options = QFileDialog::ReadOnly | QFileDialog::DontResolveSymlinks;
        const std::optional<QString> file = shell::ChooseFile(this, request);
        return !file || file->isEmpty() ? std::filesystem::path() : std::filesystem::path(file->toStdString());
    };
    chooseMenu = [](QPushButton* button) {
        QMenu menu;
        QAction* erase = menu.addAction(kvintor::Text(kvintor::ids::kErasePageItem));
        QAction* activate = menu.addAction(kvintor::Text(kvintor::ids::kActivateAction));
        QAction* chosen = menu.exec(button->mapToGlobal(button->rect().center()));
        return chosen == erase ? kMenuErase : chosen == activate ? kMenuActivate : 0;
    };
}

CVantelDlg::~CVantelDlg() { m_Model->Close(); }

void CVantelDlg::BuildLayout()
{
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kFileLengthColumn)), 0, 1);
    grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kHardwareColumn)), 0, 2);
    grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kSoftwareColumn)), 0, 3);
    grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kDescriptorLabel)), 0, 4);

    RowControls& loader = m_Rows[0];
    loader.flag = new CFlagOut(kvintor::Text(kvintor::ids::kLoaderLabel));
    loader.flag->setObjectName(QString::number(kLoaderFlag));
    loader.flag->setLayoutDirection(Qt::RightToLeft);
    loader.flag->setToolTip(kvintor::Text(kvintor::ids::kLoaderActiveTip));
    loader.hardware = Edit(kLoaderHardware, kvintor::Text(kvintor::ids::kLoaderHardwareTip));
    loader.software = Edit(kLoaderSoftware, kvintor::Text(kvintor::ids::kLoaderSoftwareTip));
    loader.button = new QPushButton(kvintor::Text(kvintor::ids::kActivateAction));
    loader.button->setObjectName(QString::number(kLoaderButton));
    loader.button->setToolTip(kvintor::Text(kvintor::ids::kActivateLoaderTip));
    grid->addWidget(loader.flag, 1, 0);
    grid->addWidget(loader.hardware, 1, 2);
    grid->addWidget(loader.software, 1, 3);
    grid->addWidget(loader.button, 1, 5);
    connect(loader.button, &QPushButton::clicked, this, [this] { OnLoaderAction(); });

    for (int page = 1; page <= 8; ++page) {
        const int* ids = kPageIds[page - 1];
        const QString of = QString(kvintor::Text(kvintor::ids::kOfPageSuffix)).arg(page);
        RowControls& r = m_Rows[static_cast<std::size_t>(page)];
        r.flag = new CFlagOut(QString(kvintor::Text(kvintor::ids::kPageLabel)).arg(page));
        r.flag->setObjectName(QString::number(ids[0]));
        r.flag->setLayoutDirection(Qt::RightToLeft);
        r.flag->setToolTip(kvintor::Text(kvintor::ids::kPageActiveTip) + of);
        r.state = Edit(ids[1], kvintor::Text(kvintor::ids::kPageStateTip) + of);
        r.hardware = Edit(ids[2], kvintor::Text(kvintor::ids::kPageHardwareTip) + of);
        r.software = Edit(ids[3], kvintor::Text(kvintor::ids::kPageSoftwareTip) + of);
        r.descriptor = Edit(ids[4], kvintor::Text(kvintor::ids::kDescriptorLabel) + of);
        r.button = new QPushButton(kvintor::Text(kvintor::ids::kAbsentState));
        r.button->setObjectName(QString::number(ids[5]));
        r.button->setToolTip(QString(kvintor::Text(kvintor::ids::kPageButtonTip)).arg(page));
        grid->addWidget(r.flag, page + 1, 0);
        grid->addWidget(r.state, page + 1, 1);
        grid->addWidget(r.hardware, page + 1, 2);
        grid->addWidget(r.software, page + 1, 3);
        grid->addWidget(r.descriptor, page + 1, 4);
        grid->addWidget(r.button, page + 1, 5);
        connect(r.button, &QPushButton::clicked, this, [this, page] { OnPageAction(page); });
    }

    m_Refresh = new QPushButton(kvintor::Text(kvintor::ids::kRefreshButton));
    m_Refresh->setObjectName(QString::number(kRefresh));
    m_Refresh->setToolTip(kvintor::Text(kvintor::ids::kRefreshOrCancelTip));
    connect(m_Refresh, &QPushButton::clicked, this, [this] { OnRefresh(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_Refresh);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addLayout(buttons);

    for (RowControls& r : m_Rows) {
        r.flag->setEnabled(false);
        r.button->setEnabled(false);
    }
    m_Refresh->setEnabled(false);
}

void CVantelDlg::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (m_Opened)
        return;
    m_Opened = true;
    m_Model->Open();
    m_Refresh->setEnabled(true);
}

void CVantelDlg::done(int r)
{
    // Every worker ends (cancelled, woken, joined) before the window goes.
    m_Model->Close();
    QDialog::done(r);
}

void CVantelDlg::OnPack(const CPack& pack) { m_Model->OnPack(pack); }

template <class F> void CVantelDlg::OnGui(F f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); }

void CVantelDlg::ShowRow(int row, const VantelRowDisplay& d)
{
    OnGui([this, row, d] {
        RowControls& r = m_Rows[static_cast<std::size_t>(row)];
        r.flag->setChecked(d.active);
        if (row > 0) {
            r.flag->setEnabled(d.flagEnabled);
            r.state->setText(Q(d.stateOrLength));
            r.descriptor->setText(Q(d.descriptor));
        }
        r.hardware->setText(Q(d.hardwarePart));
        r.software->setText(Q(d.softwarePart));
        r.button->setEnabled(d.buttonEnabled);
        r.button->setText(Q(d.buttonText));
    });
}

void CVantelDlg::SetStatus(int row, const std::string& text)
{
    OnGui([this, row, text] {
        RowControls& r = m_Rows[static_cast<std::size_t>(row)];
        (row == 0 ? r.hardware : r.state)->setText(Q(text));
    });
}

void CVantelDlg::SetTitle(const std::string& title)
{
    OnGui([this, title] { setWindowTitle(Q(title)); });
}

void CVantelDlg::Report(const std::string& text, int code, std::span<const std::uint8_t> dump)
{
    std::vector<std::uint8_t> bytes(dump.begin(), dump.end());
    // Queued: a box never opens inside the receive loop or on a worker.
    OnGui([this, text, code, bytes] {
        std::string shown = text;
        if (code != 0)
            shown = m_Log.WriteError(text, code, false);
        else if (!bytes.empty())
            m_Log.WriteDump(text, bytes, false);
        else
            m_Log.WriteLine(text);
        m_Boxes.Show(shown, BoxButtons::Ok, BoxIcon::Error);
    });
}

void CVantelDlg::LogLine(const std::string& line) { m_Log.WriteLine(line); }

void CVantelDlg::JobEnded(int) { }

bool CVantelDlg::Ask(const std::string& question)
{
    return m_Boxes.Show(question, BoxButtons::YesNo, BoxIcon::Question) == BoxAnswer::Yes;
}

void CVantelDlg::Say(VantelModel::Action action)
{
    switch (action) {
    case VantelModel::Action::NotPresent:
        m_Boxes.Show(kvintor::Text(kvintor::ids::kPageAbsent), BoxButtons::Ok, BoxIcon::Information);
        break;
    case VantelModel::Action::PageBusy:
        m_Boxes.Show(kvintor::Text(kvintor::ids::kPageBusy), BoxButtons::Ok, BoxIcon::Information);
        break;
    case VantelModel::Action::ActivateBlocked:
        m_Boxes.Show(kvintor::Text(kvintor::ids::kActivationBlocked), BoxButtons::Ok, BoxIcon::Information);
        break;
    default:
        break;
    }
}

void CVantelDlg::OnPageAction(int page)
{
    const auto action = m_Model->PageAction(page);
    switch (action) {
    case VantelModel::Action::AskCancel:
        if (Ask(kvintor::Text(kvintor::ids::kAskCancelOperation)))
            m_Model->Cancel(page);
        return;
    case VantelModel::Action::ChooseFile: {
        const int hw = m_Model->LoaderHardwarePart();
        const QString ext = Q(FirmwareExtension(hw));
        const QString filter = QString(kvintor::Text(kvintor::ids::kImageFilter)).arg(ext, ext.toLower());
        const auto file = chooseFile(filter, Q(m_FileFolder.string()));
        if (!file.empty()) {
            m_FileFolder = file.parent_path();
            Say(m_Model->Load(page, file));
        }
        return;
    }
    case VantelModel::Action::ShowMenu: {
        const int command = chooseMenu(m_Rows[static_cast<std::size_t>(page)].button);
        if (command == kMenuErase && Ask(kvintor::Text(kvintor::ids::kAskErasePage) + std::to_string(page) + " ?"))
            Say(m_Model->Erase(page));
        else if (command == kMenuActivate &&
                 Ask(kvintor::Text(kvintor::ids::kAskActivatePage) + std::to_string(page) + " ?"))
            Say(m_Model->Activate(page));
        return;
    }
    case VantelModel::Action::AskErase:
        if (Ask(kvintor::Text(kvintor::ids::kAskErasePage) + std::to_string(page) + " ?"))
            Say(m_Model->Erase(page));
        return;
    default:
        Say(action);
        return;
    }
}

void CVantelDlg::OnLoaderAction()
{
    if (m_Model->LoaderAction() == VantelModel::Action::AskCancel) {
        if (Ask(kvintor::Text(kvintor::ids::kAskCancelOperation)))
            m_Model->Cancel(0);
        return;
    }
    if (Ask(kvintor::Text(kvintor::ids::kAskActivateLoader)))
        Say(m_Model->Activate(0));
}

void CVantelDlg::OnRefresh() { m_Model->Refresh(); }
