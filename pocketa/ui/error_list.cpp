#include "pocketa/ui/error_list.h"

#include "pocketa/ui/menu_on_screen.h"
#include "platform/qt/screen_fit.h"

#include "pocketa/ui/icons.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace pocketa::ui {
namespace {
constexpr int kDeviceRole = Qt::UserRole;
constexpr int kClassRole = Qt::UserRole + 1;
} // namespace

CListError::CListError(ErrorListServices services, QWidget* parent)
    : QListWidget(parent), m_Services(std::move(services))
{
    setObjectName("1023");
    setViewMode(QListView::ListMode);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(m_Services.largeImages ? 64 : 32, m_Services.largeImages ? 64 : 32));
    setWordWrap(true);
    m_Hold = new PressAndHold(*this, [this](const QPoint& pos, const QPoint& global) { OpenMenuAt(pos, global); });
    if (m_Services.menuTexts.size() < 3)
        m_Services.menuTexts = {QStringLiteral("Управление блоком"),
                                QStringLiteral("Сервисный прибор станции управления лифтом"),
                                QStringLiteral("Сервисный прибор лифтового блока/инженерного терминал")};
}

void CListError::Init(int mode, QDialog* owner)
{
    m_Mode = mode;
    m_Owner = owner;
    if (!Fill() && m_Owner)
        QMetaObject::invokeMethod(m_Owner, &QDialog::close, Qt::QueuedConnection);
}

bool CListError::Fill()
{
    clear();
    std::vector<LiftEntry> rows;
    if (m_Services.lifts) {
        for (LiftEntry& e : m_Services.lifts()) {
            const int c = e.stateClass;
            const bool wanted = m_Mode == Faulty ? (c >= 1 && c <= 9) : c == 0;
            if (wanted)
                rows.push_back(std::move(e));
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const LiftEntry& a, const LiftEntry& b) { return a.stateClass < b.stateClass; });
    const int size = m_Services.largeImages ? 64 : 32;
    for (const LiftEntry& e : rows) {
        auto* item = new QListWidgetItem(QIcon(StateClassPixmap(e.stateClass, size)), e.path, this);
        item->setData(kDeviceRole, QVariant::fromValue(const_cast<void*>(e.device)));
        item->setData(kClassRole, e.stateClass);
    }
    return !rows.empty();
}

void CListError::RunCommand(int command)
{
    if (!m_Chosen)
        return;
    if (m_Services.runUnitDialog)
        m_Services.runUnitDialog(command, m_Chosen);
    m_Chosen = nullptr;
    if (!Fill() && m_Owner)
        QMetaObject::invokeMethod(m_Owner, &QDialog::close, Qt::QueuedConnection);
}

void CListError::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_Hold->Cancel();
    QListWidget::mouseDoubleClickEvent(event);
    const QList<QListWidgetItem*> selected = selectedItems();
    QListWidgetItem* item = itemAt(event->position().toPoint());
    if (!item && !selected.isEmpty())
        item = selected.front();
    if (!item)
        return;
    m_Chosen = item->data(kDeviceRole).value<void*>();
    QMetaObject::invokeMethod(
        this, [this] { RunCommand(kCmdUnitControl); }, Qt::QueuedConnection);
}

QMenu* CListError::MenuForRowAt(const QPoint& pos)
{
    QListWidgetItem* item = itemAt(pos);
    if (!item)
        return nullptr;
    m_Chosen = item->data(kDeviceRole).value<void*>();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const int commands[3] = {kCmdUnitControl, kCmdStationConsole, kCmdUnitConsole};
    for (int i = 0; i < 3; ++i) {
        if (i == 1)
            menu->addSeparator();
        QAction* a = menu->addAction(m_Services.menuTexts[i]);
        a->setData(commands[i]);
        const int command = commands[i];
        connect(a, &QAction::triggered, this, [this, command] {
            QMetaObject::invokeMethod(
                this, [this, command] { RunCommand(command); }, Qt::QueuedConnection);
        });
    }
    return menu;
}

void CListError::OpenMenuAt(const QPoint& pos, const QPoint& global)
{
    if (QMenu* menu = MenuForRowAt(pos))
        PopupOnScreen(*menu, global);
}

void CListError::contextMenuEvent(QContextMenuEvent* event)
{
    m_Hold->Cancel();
    OpenMenuAt(viewport()->mapFrom(this, event->pos()), event->globalPos());
}

CDialListError::CDialListError(int mode, ErrorListServices services, QWidget* parent)
    : QDialog(parent), m_Mode(mode), m_List(new CListError(std::move(services), this))
{
    setObjectName("141");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_List);
    platform::qt::KeepOnHandheldScreen(*this, platform::qt::kHandheldScreen);
}

void CDialListError::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_Inited) {
        m_Inited = true;
        m_List->Init(m_Mode, this);
    }
}

} // namespace pocketa::ui
