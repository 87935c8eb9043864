#include "tools/scenara/ui/scenara_dlg.h"

#include "core/app/desktop_line_info.h"
#include "core/shell/about_dialog.h"
#include "tools/scenara/scenara_strings.h"
#include "tools/scenara/ui/display_font.h"
#include "tools/scenara/ui/scenara_icons.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ids = scenara::ids;

namespace {

constexpr int kListColumnWidth = 600;
// The list takes the run's lines at this period: a run of many steps logs faster than a list
// can show line by line, and a window that did would stop answering.
constexpr int kFlushPeriodMs = 40;
constexpr int kManagerSlot = 7;
constexpr int kManagerAddress = 1;

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString T(int id) { return Q(scenara::Text(id)); }

QSpinBox* Spin(const char* name, int low, int high, int value, QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(low, high);
    spin->setValue(value);
    return spin;
}

} // namespace

CScenaraDlg::CScenaraDlg(scenara::CScenaraApp& app, QWidget* parent) : QDialog(parent), m_App(app)
{
    setObjectName(QStringLiteral("scenara_9102"));
    setWindowTitle(T(ids::kMainCaption));
    setWindowIcon(ScenaraIcon());
    const scenara::ScenaraSwitches& s = m_App.Switches();

    auto* line = new QGroupBox(T(ids::kGroupLine), this);
    m_N = Spin("edit_9008", 0, kManagerChannelBase, s.R > 0 ? 1 : s.N, line);
    m_U = Spin("edit_9000", 0, 254, s.U, line);
    m_S = Spin("edit_9001", 0, 14, s.S, line);
    m_A = Spin("edit_9002", 1, 31, s.A, line);
    auto* lineLayout = new QGridLayout(line);
    const std::pair<const char*, QSpinBox*> fields[] = {{"N", m_N}, {"U", m_U}, {"S", m_S}, {"A", m_A}};
    int column = 0;
    for (const auto& [label, spin] : fields) {
        lineLayout->addWidget(new QLabel(QString::fromLatin1(label), line), 0, column);
        lineLayout->addWidget(spin, 1, column++);
    }
    auto* manager = new QGroupBox(T(ids::kGroupManager), this);
    m_R = Spin("edit_9012", 0, kMaxManagerIndex, s.R, manager);
    auto* managerLayout = new QVBoxLayout(manager);
    managerLayout->addWidget(new QLabel(QStringLiteral("R"), manager));
    managerLayout->addWidget(m_R);

    m_List = new QTreeWidget(this);
    m_List->setObjectName(QStringLiteral("list_9007"));
    m_List->setColumnCount(1);
    m_List->setHeaderLabels({T(ids::kActionsColumn)});
    m_List->setRootIsDecorated(false);
    m_List->setUniformRowHeights(true);
    m_List->header()->resizeSection(0, kListColumnWidth);
    m_List->setMinimumWidth(kListColumnWidth / 2);
    // The rows hold the station's displays: their characters line up in columns.
    m_List->setFont(scenara::ui::DisplayFont(m_List->font()));

    m_Execute = new QPushButton(T(ids::kExecuteButton), this);
    m_Execute->setObjectName(QStringLiteral("button_idok"));
    m_Execute->setDefault(true);
    m_Abort = new QPushButton(T(ids::kAbortButton), this);
    m_Abort->setObjectName(QStringLiteral("button_9006"));
    m_Abort->setEnabled(false);
    m_Help = new QPushButton(T(ids::kHelpButton), this);
    m_Help->setObjectName(QStringLiteral("button_57670"));

    auto* top = new QHBoxLayout;
    top->addWidget(line, 4);
    top->addWidget(manager, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_Execute);
    buttons->addWidget(m_Abort);
    buttons->addWidget(m_Help);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_List, 1);
    layout->addLayout(buttons);
    resize(kListColumnWidth + 60, 420);

    connect(m_Execute, &QPushButton::clicked, this, &CScenaraDlg::OnExecute);
    connect(m_Abort, &QPushButton::clicked, this, &CScenaraDlg::OnAbort);

    // The About item: the window system's menu takes none of ours, so the context menu has it.
    auto* about = new QAction(T(ids::kAboutItem), this);
    about->setObjectName(QStringLiteral("about"));
    about->setShortcut(QKeySequence(Qt::Key_F1));
    connect(about, &QAction::triggered, this, [this] {
        CAboutDlg box(this, T(ids::kAboutCaption), ScenaraIcon(), T(ids::kMainCaption), m_App.Version());
        box.exec();
    });
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    m_Flush = new QTimer(this);
    m_Flush->setSingleShot(true);
    m_Flush->setInterval(kFlushPeriodMs);
    connect(m_Flush, &QTimer::timeout, this, &CScenaraDlg::FlushLogLines);

    QPointer<CScenaraDlg> self(this);
    // The first line of a batch wakes the window; the lines after it wait for the flush.
    m_App.SetListTarget([self, pending = m_Pending](const std::string& text) {
        if (pending->Push(text) && self)
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self && !self->m_Flush->isActive())
                        self->m_Flush->start();
                },
                Qt::QueuedConnection);
    });
    m_App.onRunEnding = [self] {
        if (self)
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self)
                        self->m_Abort->setEnabled(false);
                },
                Qt::QueuedConnection);
    };
    m_App.onRunEnded = [self](bool) {
        if (self)
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (!self)
                        return;
                    // "Прервать ?" asked about the run that has just ended: the question goes.
                    ++self->m_RunsEnded;
                    const CQuestionsClosed moot(self->m_App.Boxes());
                    self->m_Abort->setEnabled(false);
                    self->m_Execute->setEnabled(true);
                },
                Qt::QueuedConnection);
    };
}

CScenaraDlg::~CScenaraDlg()
{
    m_App.Pult().Stop();
    m_App.SetListTarget(nullptr);
    m_App.onRunEnding = nullptr;
    m_App.onRunEnded = nullptr;
}

void CScenaraDlg::AddLogLine(const QString& text)
{
    auto* item = new QTreeWidgetItem(m_List, {text});
    m_List->scrollToItem(item);
}

void CScenaraDlg::FlushLogLines()
{
    const std::vector<std::string> lines = m_Pending->TakeAll();
    if (lines.empty())
        return;
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines)
        items.push_back(new QTreeWidgetItem({Q(line)}));
    m_List->addTopLevelItems(items);
    m_List->scrollToBottom();
}

bool CScenaraDlg::Ask(int textId)
{
    return m_App.Boxes().Show(scenara::Text(textId), BoxButtons::YesNo, BoxIcon::Question) == BoxAnswer::Yes;
}

void CScenaraDlg::TakeValues()
{
    scenara::ScenaraSwitches& s = m_App.Switches();
    s.R = m_R->value();
    if (s.R > 0) {
        s.N = s.R + kManagerChannelBase;
        s.U = 0;
        s.S = kManagerSlot;
        s.A = kManagerAddress;
        return;
    }
    s.N = m_N->value();
    s.U = m_U->value();
    s.S = m_S->value();
    s.A = m_A->value();
}

void CScenaraDlg::OnExecute()
{
    TakeValues();
    if (!Ask(ids::kAskExecute))
        return;
    m_Pending->TakeAll();
    m_List->clear();
    m_App.Pult().SetSwitches(m_App.Switches().ToPultSwitches());
    if (m_App.Pult().Start()) {
        m_Execute->setEnabled(false);
        m_Abort->setEnabled(true);
    }
}

bool CScenaraDlg::StopRun()
{
    // A run that came to its end while the question was open keeps its result.
    if (!m_App.Pult().Abort())
        return false;
    m_App.AddLogLine(scenara::Text(ids::kAborted));
    return true;
}

void CScenaraDlg::OnAbort()
{
    if (!Ask(ids::kAskAbort))
        return;
    // Otherwise the run's end sets the buttons.
    if (!StopRun())
        return;
    m_Abort->setEnabled(false);
    m_Execute->setEnabled(true);
}

void CScenaraDlg::reject()
{
    if (m_App.Pult().IsRunning()) {
        const int endedBefore = m_RunsEnded;
        // A question the run's end made moot leaves the window idle: it closes, as it would
        // have without the run.
        if (!Ask(ids::kAskAbort) && m_RunsEnded == endedBefore)
            return;
        StopRun();
    }
    QDialog::reject();
}
