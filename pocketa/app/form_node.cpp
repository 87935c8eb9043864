#include "pocketa/app/form_node.h"

#include "pocketa/ui/menu_on_screen.h"

#include "core/bus/error_xml.h"
#include "pocketa/app/node_icons.h"
#include "pocketa/app/posting_receiver.h"
#include "pocketa/model/lift_state.h"
#include "pocketa/model/par_dev.h"
#include "pocketa/model/pocketa_core.h"
#include "pocketa/model/pocketa_text.h"
#include "pocketa/model/remot_node.h"
#include "consoles/widgets/console_paint.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace pocketa::app {
namespace {

constexpr int kNodeRole = Qt::UserRole;
constexpr std::uint32_t kOrange = 0x0080FF;
constexpr std::uint32_t kBlue = 0xFF8000;
constexpr std::uint32_t kSendLampColour = 0x00FF00;
constexpr std::uint32_t kReceiveLampColour = 0x0000FF;

// The wait cursor for a scope.
class CWaitCursor {
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// --- CAllButton -------------------------------------------------------------------------

CAllButton::CAllButton(const std::atomic<bool>& treeComplete, QWidget* parent)
    : QAbstractButton(parent), m_TreeComplete(treeComplete)
{
}

void CAllButton::SetCount(int count)
{
    if (count == m_Count)
        return;
    m_Count = count;
    update();
}

std::uint32_t CAllButton::TriangleColour() const noexcept { return m_TreeComplete.load() ? kBlue : kOrange; }

void CAllButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The rectangle as the owner draw gets it: right and bottom one past the last pixel.
    const int left = 0, top = 0, right = width(), bottom = height();
    const int h = bottom - top;
    painter.fillRect(rect(), palette().brush(QPalette::Window));
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(left + 0.5, top + 0.5, right - left - 1, bottom - top - 1), 4, 4);
    painter.drawText(QPoint(left + 5, h / 2), QString::number(m_Count));
    if (m_Count > 0) {
        const QColor colour = console::FromColorRef(TriangleColour());
        painter.setPen(QPen(colour, 1));
        painter.setBrush(colour);
        painter.drawPolygon(QPolygon(
            {QPoint(right - h - 4, top + 4), QPoint(right - 4, top + 4), QPoint(right - h / 2 - 4, bottom - 4)}));
    }
}

// --- CTreeNode --------------------------------------------------------------------------

CTreeNode::CTreeNode(CFormNode& owner, QWidget* parent) : QTreeWidget(parent), m_Owner(owner)
{
    setObjectName("1007");
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setIconSize(QSize(32, 32));
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    m_Hold = new pocketa::ui::PressAndHold(*this,
                                           [this](const QPoint& pos, const QPoint& global) { ContextAt(pos, global); });
}

void CTreeNode::Init()
{
    clear();
    CRoot& root = m_Owner.Core().Root();
    root.m_TreeItem = reinterpret_cast<std::uintptr_t>(invisibleRootItem());
    for (CRemotNode* child : root.Children())
        InsertNode(child);
}

CRemotNode* CTreeNode::NodeOf(const QTreeWidgetItem* item) const
{
    if (item == nullptr)
        return nullptr;
    return static_cast<CRemotNode*>(item->data(0, kNodeRole).value<void*>());
}

QTreeWidgetItem* CTreeNode::ItemOf(const CRemotNode* node) const
{
    return node != nullptr ? reinterpret_cast<QTreeWidgetItem*>(node->m_TreeItem) : nullptr;
}

void CTreeNode::InsertNode(CRemotNode* node)
{
    QTreeWidgetItem* parent = node->m_Parent != nullptr ? ItemOf(node->m_Parent) : nullptr;
    InsertAt(node, parent, parent != nullptr ? parent->childCount() : 0);
}

void CTreeNode::InsertAt(CRemotNode* node, QTreeWidgetItem* parent, int index)
{
    const int icon = NodeIconId(node->m_Kind);
    if (icon == 0 || parent == nullptr) {
        // Not shown, nor anything below it.
        node->m_TreeItem = 0;
        return;
    }
    auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(node->m_Name)});
    item->setIcon(0, QIcon(NodeIconPixmap(icon, 32)));
    item->setData(0, kNodeRole, QVariant::fromValue(static_cast<void*>(node)));
    parent->insertChild(index, item);
    node->m_TreeItem = reinterpret_cast<std::uintptr_t>(item);
    for (CRemotNode* child : node->Children())
        InsertNode(child);
}

void CTreeNode::Report(const ErrorXML& error)
{
    if (error.Text().empty())
        return;
    const int code = error.ReportedCode();
    if (code != 0 && code != 1)
        m_Owner.Core().BadLog().WriteError(error.Text(), code);
    else
        m_Owner.Core().ReportText(error.Text());
}

void CTreeNode::LoadNode(CRemotNode* node, const std::u16string& text, bool select)
{
    if (node == nullptr)
        return;
    // Where the node is shown now: it comes back at the same place.
    QTreeWidgetItem* old = ItemOf(node);
    QTreeWidgetItem* parent = old != nullptr ? old->parent() : nullptr;
    if (old != nullptr && parent == nullptr)
        parent = invisibleRootItem();
    const int index = old != nullptr ? parent->indexOfChild(old) : -1;
    const bool wasExpanded = old != nullptr && old->isExpanded();
    auto reshow = [&] {
        if (old != nullptr) {
            delete old;
            old = nullptr;
            node->m_TreeItem = 0;
            InsertAt(node, parent, index);
        } else if (node->m_Parent != nullptr && ItemOf(node->m_Parent) != nullptr) {
            InsertNode(node);
        }
        QTreeWidgetItem* item = ItemOf(node);
        if (item != nullptr && wasExpanded)
            item->setExpanded(true);
        if (item != nullptr && select)
            setCurrentItem(item);
    };
    try {
        MergeNodeText(*node, text);
        reshow();
        m_Owner.Core().Disp().BuildModel(*node);
    } catch (const ErrorXML& error) {
        // The tree keeps what the merge did before the failure.
        if (old != nullptr || (node->m_Parent != nullptr && ItemOf(node) == nullptr))
            reshow();
        Report(error);
    }
}

void CTreeNode::ExpandNode(CRemotNode* node)
{
    if (node == nullptr)
        return;
    if (node->m_Loaded) {
        if (QTreeWidgetItem* item = ItemOf(node))
            item->setExpanded(true);
        return;
    }
    const FormServices& services = m_Owner.Services();
    if (!services.askConfig)
        return;
    CWaitCursor wait;
    if (services.postToApp)
        services.postToApp(platform::AppEvent::PacketSent);
    std::u16string text;
    try {
        services.askConfig(node->m_Number, text);
    } catch (const ErrorXML& error) {
        Report(error);
        return;
    }
    LoadNode(node, text, true);
    if (QTreeWidgetItem* item = ItemOf(node))
        item->setExpanded(true);
}

CRemotNode* CTreeNode::GetSelectedNode() const { return NodeOf(currentItem()); }

void CTreeNode::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_Hold->Cancel();
    // The tree's own handling would press again and toggle the branch the tap expands.
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (item == nullptr) {
        QTreeWidget::mouseDoubleClickEvent(event);
        return;
    }
    setCurrentItem(item);
    if (currentItem() != item)
        return;
    CRemotNode* node = GetSelectedNode();
    ExpandNode(node);
    if (node != nullptr && node->m_Kind == kNodeLiftUnit) {
        m_Chosen = node;
        QMetaObject::invokeMethod(
            this, [this] { OnUnitCommand(kUnitControl); }, Qt::QueuedConnection);
    }
}

void CTreeNode::contextMenuEvent(QContextMenuEvent* event)
{
    m_Hold->Cancel();
    // Mouse menus come through the viewport, keyboard ones through the tree: the global
    // point serves both.
    ContextAt(viewport()->mapFromGlobal(event->globalPos()), event->globalPos());
}

QMenu* CTreeNode::MenuForNodeAt(const QPoint& viewportPos)
{
    QTreeWidgetItem* item = itemAt(viewportPos);
    if (item == nullptr)
        return nullptr;
    setCurrentItem(item);
    CRemotNode* node = GetSelectedNode();
    if (node == nullptr || node->m_Kind == kNodeOtherUnit)
        return nullptr;
    if (node->m_Kind != kNodeLiftUnit) {
        ExpandNode(node);
        return nullptr;
    }
    m_Chosen = node;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const int commands[3] = {kUnitControl, kStationConsole, kUnitConsole};
    for (int i = 0; i < 3; ++i) {
        if (i == 1)
            menu->addSeparator();
        QAction* action = menu->addAction(QString::fromStdString(LoadResString(commands[i])));
        action->setData(commands[i]);
        const int command = commands[i];
        connect(action, &QAction::triggered, this, [this, command] {
            QMetaObject::invokeMethod(
                this, [this, command] { OnUnitCommand(command); }, Qt::QueuedConnection);
        });
    }
    return menu;
}

void CTreeNode::ContextAt(const QPoint& viewportPos, const QPoint& globalPos)
{
    if (QMenu* menu = MenuForNodeAt(viewportPos))
        ui::PopupOnScreen(*menu, globalPos);
}

void CTreeNode::OnUnitCommand(int command)
{
    if (m_Chosen == nullptr)
        return;
    const CRemotNode& unit = *m_Chosen;
    CPocketaDev* device =
        m_Owner.Core().Disp().FindDevice(unit.m_Subnet, unit.m_NodeNumber, unit.m_Slot, unit.m_Address);
    if (device == nullptr)
        return;
    m_Owner.Runner().Run(command, *device, window());
}

// --- CFormNode --------------------------------------------------------------------------

CFormNode::CFormNode(CPocketaCore& core, CUnitDialogRunner& runner, FormServices services, FormTiming timing,
                     QWidget* parent)
    : QWidget(parent), m_Core(core), m_Runner(runner), m_Services(std::move(services)), m_Timing(timing),
      m_Receiver(std::make_unique<CPostingReceiver>(this)), m_SendLamp(new CIndicator(kSendLampColour, this)),
      m_ReceiveLamp(new CIndicator(kReceiveLampColour, this)), m_Tree(new CTreeNode(*this, this)),
      m_Total(new CAllButton(core.m_TreeComplete, this)), m_Faulty(new CTextButton(this)),
      m_Calls(new CTextButton(this))
{
    setObjectName("136");
    m_SendLamp->setObjectName("1014");
    m_ReceiveLamp->setObjectName("1018");
    m_Total->setObjectName("1020");
    m_Faulty->setObjectName("1021");
    m_Calls->setObjectName("1022");
    QPalette red = m_Calls->palette();
    red.setColor(QPalette::WindowText, console::FromColorRef(0x0000FF));
    m_Calls->setPalette(red);
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(m_Total), static_cast<QAbstractButton*>(m_Faulty),
                               static_cast<QAbstractButton*>(m_Calls)})
        b->setFocusPolicy(Qt::NoFocus);
    connect(m_Total, &QAbstractButton::clicked, this, &CFormNode::OnShowDiagram);
    connect(m_Faulty, &QAbstractButton::clicked, this, &CFormNode::OnShowFaulty);
    connect(m_Calls, &QAbstractButton::clicked, this, &CFormNode::OnShowCalls);

    m_SendTimer.setSingleShot(true);
    m_ReceiveTimer.setSingleShot(true);
    connect(&m_SendTimer, &QTimer::timeout, m_SendLamp, &CIndicator::Off);
    connect(&m_ReceiveTimer, &QTimer::timeout, m_ReceiveLamp, &CIndicator::Off);
    connect(&m_ConfigTimer, &QTimer::timeout, this, &CFormNode::OnConfigTimer);
    connect(&m_StateTimer, &QTimer::timeout, this, &CFormNode::OnStateTimer);
    Layout();
}

CFormNode::~CFormNode()
{
    if (m_Core.ActiveReceiver() == m_Receiver.get())
        m_Core.SetActiveReceiver(nullptr);
}

IMessageReceiver* CFormNode::Receiver() const { return m_Receiver.get(); }

void CFormNode::OnInitialUpdate()
{
    m_Core.SetActiveReceiver(m_Receiver.get());
    m_Tree->Init();
    m_ConfigTimer.start(m_Timing.configPollMs);
    m_StateTimer.start(m_Timing.statePollMs);
}

void CFormNode::OnConfigTimer()
{
    CRoot& root = m_Core.Root();
    if (CRemotNode* next = root.FindNextToAsk()) {
        if (m_Services.requestConfig)
            m_Services.requestConfig(next->m_Number);
        if (m_Services.postToApp)
            m_Services.postToApp(platform::AppEvent::PacketSent);
        next->m_Asked = true;
        return;
    }
    if (root.HasPending()) {
        root.ClearAsked();
        return;
    }
    m_ConfigTimer.stop();
    m_Core.m_TreeComplete = true;
    m_Total->update();
}

void CFormNode::OnStateTimer()
{
    PocketaDisp& disp = m_Core.Disp();
    if (CPocketaDev* dev = disp.FindNextUnasked()) {
        for (const bus::PollRequest& request : bus::IdentificationRequests())
            SendPollRequest(*dev, request);
        dev->Flush();
        if (CParDev* par = dev->Par())
            par->m_Asked = true;
        return;
    }
    if (m_Core.Root().HasPending()) {
        if (disp.HasNoDataDevice())
            disp.ClearAskedMarks();
        return;
    }
    m_StateTimer.stop();
    if (disp.HasNoDataDevice()) {
        disp.ClearAskedMarks();
        m_StateTimer.start(m_Timing.stateSlowMs);
    }
}

void CFormNode::OnMessagesQueued()
{
    PocketaDisp& disp = m_Core.Disp();
    CPack pack;
    while (m_Core.Queue().TryPop(pack)) {
        disp.ApplyPack(pack);
    }
}

void CFormNode::OnPacketSent()
{
    m_SendLamp->On();
    m_SendTimer.start(m_Timing.lampMs);
}

void CFormNode::OnPacketReceived()
{
    m_ReceiveLamp->On();
    m_ReceiveTimer.start(m_Timing.lampMs);
}

void CFormNode::OnNodeAdded(int number)
{
    // The node may have gone with its tree while the message was on its way.
    CRemotNode* node = m_Core.Root().FindNode(number);
    if (node == nullptr)
        return;
    m_Tree->LoadNode(node, node->JoinPieces(), false);
}

void CFormNode::OnCountersChanged()
{
    const LiftCounters counters = m_Core.Counters();
    m_Total->SetCount(counters.total);
    m_Faulty->SetCount(counters.faulty);
    m_Calls->SetCount(counters.calling);
}

void CFormNode::OnShowDiagram()
{
    if (m_Core.Counters().total > 0 && m_Services.showDiagram)
        m_Services.showDiagram(window());
}

void CFormNode::OnShowFaulty()
{
    if (m_Core.Counters().faulty > 0 && m_Services.showList)
        m_Services.showList(0, window());
}

void CFormNode::OnShowCalls()
{
    if (m_Core.Counters().calling > 0 && m_Services.showList)
        m_Services.showList(1, window());
}

bool CFormNode::event(QEvent* event)
{
    switch (static_cast<platform::AppEvent>(event->type())) {
    case platform::AppEvent::MessagesQueued:
        OnMessagesQueued();
        return true;
    case platform::AppEvent::PacketSent:
        OnPacketSent();
        return true;
    case platform::AppEvent::PacketReceived:
        OnPacketReceived();
        return true;
    case platform::AppEvent::NodeAdded: {
        const auto* e = static_cast<const CAppEvent*>(event);
        OnNodeAdded(static_cast<int>(e->WParam()));
        return true;
    }
    case platform::AppEvent::CountersChanged:
        OnCountersChanged();
        return true;
    case platform::AppEvent::VoiceStarted:
    case platform::AppEvent::VoiceRefused:
    case platform::AppEvent::VoiceEnded:
    case platform::AppEvent::VoiceSent:
    case platform::AppEvent::VoiceReceived:
        return true;
    default:
        return QWidget::event(event);
    }
}

void CFormNode::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

void CFormNode::Layout()
{
    // The counters and lamps in one row at the top, the tree below; the same in both
    // orientations, the row's height from the font and the screen's size.
    const int w = width();
    const int h = height();
    const int row = qMax(fontMetrics().height() + 10, qMin(w, h) / 10);
    const int lamp = row / 2;
    const int gap = 4;
    const int lampsWidth = 2 * lamp + 3 * gap;
    const int buttons = qMax(0, w - lampsWidth - 2 * gap);
    const int bw = buttons / 3;
    int x = gap;
    m_Total->setGeometry(x, gap, bw - gap, row);
    x += bw;
    m_Faulty->setGeometry(x, gap, bw - gap, row);
    x += bw;
    m_Calls->setGeometry(x, gap, bw - gap, row);
    x += bw;
    m_SendLamp->setGeometry(x, gap + (row - lamp) / 2, lamp, lamp);
    m_ReceiveLamp->setGeometry(x + lamp + gap, gap + (row - lamp) / 2, lamp, lamp);
    const int top = row + 2 * gap;
    m_Tree->setGeometry(0, top, w, qMax(0, h - top));
}

} // namespace pocketa::app
