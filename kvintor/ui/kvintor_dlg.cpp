#include "kvintor/ui/kvintor_dlg.h"
#include "core/shell/title_fit.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include "core/bus/pack.h"
#include "core/shell/drawn_icon.h"
#include "kvintor/link/bus_logs.h"
#include "kvintor/link/kv_tree.h"
#include "kvintor/ui/find_port.h"
#include "kvintor/ui/kv_cells.h"
#include "kvintor/ui/kv_tools.h"
#include "platform/qt/app_event.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

bool OneOf(int kind, std::initializer_list<int> kinds)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Menu items are their string ids.
const char* ItemText(int item) { return kvintor::Text(item); }

} // namespace

QIcon KvintorIcon()
{
    // A node module on its serial line.
    return shell::DrawnIcon([](QPainter& p, qreal s) {
        p.setPen(QPen(QColor(40, 40, 40), 1.5 * s));
        p.setBrush(QColor(70, 130, 70));
        p.drawRoundedRect(QRectF(4 * s, 4 * s, 24 * s, 16 * s), 2 * s, 2 * s);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 200, 0));
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF((10 + i * 6) * s, 12 * s), 2 * s, 2 * s);
        p.setPen(QPen(QColor(30, 90, 160), 2.2 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(16 * s, 20 * s), QPointF(16 * s, 24 * s), QPointF(4 * s, 24 * s),
                                  QPointF(4 * s, 28 * s), QPointF(28 * s, 28 * s)}));
    });
}

CKvintorDlg::CKvintorDlg(CKvintorApp& app, QWidget* parent) : QDialog(parent), m_App(app)
{
    shell::KeepTitleReadable(*this);
    setWindowTitle(kvintor::Text(kvintor::ids::kMainTitle));
    setObjectName("4102");
    setWindowIcon(KvintorIcon());

    m_PortBox = new QComboBox;
    m_PortBox->setObjectName("4000");
    m_PortBox->setEditable(true); // /dev/serial/by-id/... names too
    m_PortBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_PortBox->setMinimumContentsLength(12);
    m_PortBox->setToolTip(kvintor::Text(kvintor::ids::kPortTip));
    m_SpeedBox = new QComboBox;
    m_SpeedBox->setObjectName("4001");
    m_SpeedBox->addItems({"9600", "19200", "38400"});
    m_SpeedBox->setToolTip(kvintor::Text(kvintor::ids::kSpeedTip));
    m_Connect = new QPushButton(kvintor::Text(kvintor::ids::kConnectButton));
    m_Connect->setObjectName("4002");
    m_Connect->setToolTip(kvintor::Text(kvintor::ids::kConnectTip));
    m_Search = new QToolButton;
    m_Search->setObjectName("4015");
    m_Search->setText(kvintor::Text(kvintor::ids::kSearchButton));
    m_Search->setToolTip(kvintor::Text(kvintor::ids::kSearchTip));
    m_Search->setPopupMode(QToolButton::MenuButtonPopup);
    m_SearchPorts = new QMenu(m_Search);
    m_Search->setMenu(m_SearchPorts);
    m_Survey = new QPushButton(kvintor::Text(kvintor::ids::kSurveyButton));
    m_Survey->setObjectName("4003");
    m_Survey->setToolTip(kvintor::Text(kvintor::ids::kSurveyTip));
    auto* about = new QToolButton;
    about->setText("?");
    about->setToolTip(kvintor::Text(kvintor::ids::kAboutButton));

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(kvintor::Text(kvintor::ids::kPortLabel)));
    top->addWidget(m_PortBox, 1);
    top->addWidget(new QLabel(kvintor::Text(kvintor::ids::kSpeedLabel)));
    top->addWidget(m_SpeedBox);
    top->addWidget(m_Connect);
    top->addWidget(m_Search);
    top->addWidget(m_Survey);
    top->addWidget(about);

    m_Node = new CMMI;
    m_Node->setToolTip(kvintor::Text(kvintor::ids::kNodeTip));
    auto* slotColumn = new QVBoxLayout;
    for (int i = 0; i < 8; ++i) {
        auto* cell = new CSlotMMI(m_App.Subnet(), i);
        cell->onPress = [this](CSlotMMI& c, QPoint at) { OnSlotPress(c, at); };
        m_Slots[static_cast<std::size_t>(i)] = cell;
        slotColumn->addWidget(cell);
    }
    auto* body = new QHBoxLayout;
    body->addWidget(m_Node);
    body->addLayout(slotColumn, 1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(body, 1);

    connect(m_Connect, &QPushButton::clicked, this, [this] { OnConnect(); });
    connect(m_Search, &QToolButton::clicked, this, [this] { OnAutoSearch(); });
    connect(m_Survey, &QPushButton::clicked, this, [this] { OnSurvey(); });
    connect(about, &QToolButton::clicked, this,
            [this] { m_App.Tell(kvintor::Text(kvintor::ids::kAboutText), BoxIcon::Information); });

    for (const std::string& port : m_App.Services().m_PortList) {
        m_PortBox->addItem(Q(port));
        AddSearchPort(Q(port));
    }
    if (m_PortBox->count() == 0)
        m_PortBox->setEditText(Q(m_App.Services().m_PortName));
    const int speed = m_SpeedBox->findText(QString::number(m_App.Services().m_Speed));
    m_SpeedBox->setCurrentIndex(speed >= 0 ? speed : 0);
    EnableConnectionControls(true);

    chooseMenu = [](QMenu& menu, QPoint at) {
        QAction* chosen = menu.exec(at);
        return chosen != nullptr ? chosen->data().toInt() : 0;
    };
    runTool = [this](IFrameReceiver& receiver, QDialog& dialog) { return RunActive(m_App, receiver, dialog); };
    runSearch = [](QDialog& dialog) { return dialog.exec(); };
    m_App.SetActiveDialog(this);
}

CKvintorDlg::~CKvintorDlg()
{
    if (m_App.ActiveDialog() == this)
        m_App.SetActiveDialog(nullptr);
}

void CKvintorDlg::AddSearchPort(const QString& port)
{
    for (QAction* a : m_SearchPorts->actions())
        if (a->text() == port)
            return;
    QAction* tick = m_SearchPorts->addAction(port);
    tick->setCheckable(true);
    tick->setChecked(true);
}

std::vector<std::string> CKvintorDlg::SearchPorts() const
{
    std::vector<std::string> ports;
    for (QAction* a : m_SearchPorts->actions())
        if (a->isChecked())
            ports.push_back(a->text().toStdString());
    return ports;
}

void CKvintorDlg::EnableConnectionControls(bool enable)
{
    m_Search->setEnabled(enable);
    m_PortBox->setEnabled(enable);
    m_SpeedBox->setEnabled(enable);
    m_Survey->setEnabled(!enable);
}

void CKvintorDlg::SetConnected(bool connected)
{
    m_Connect->setText(connected ? kvintor::Text(kvintor::ids::kDisconnectButton)
                                 : kvintor::Text(kvintor::ids::kConnectButton));
    EnableConnectionControls(!connected);
}

void CKvintorDlg::ClearNode()
{
    m_Node->SetAnswered(false);
    m_Node->SetModule(m_App.Subnet().m_OwnModule);
    RepaintCells();
}

void CKvintorDlg::RepaintCells()
{
    m_Node->update();
    for (CSlotMMI* cell : m_Slots)
        cell->update();
}

void CKvintorDlg::OnConnect()
{
    KvintorServices& s = m_App.Services();
    if (s.IsOpen()) {
        s.Close();
        SetConnected(false);
        return;
    }
    s.m_PortName = m_PortBox->currentText().trimmed().toStdString();
    s.m_Speed = m_SpeedBox->currentText().toInt();
    OpenPort();
}

void CKvintorDlg::OnReconnect()
{
    KvintorServices& s = m_App.Services();
    s.Close();
    SetConnected(false);
    const int speed = m_SpeedBox->findText(QString::number(s.m_Speed));
    if (speed >= 0)
        m_SpeedBox->setCurrentIndex(speed);
    OpenPort();
}

void CKvintorDlg::OpenPort()
{
    KvintorServices& s = m_App.Services();
    int code = 0;
    std::string message;
    if (!s.Open(code, message)) {
        m_App.ReportError(message, code);
        return;
    }
    SetConnected(true);
    s.ConnectTail();
    ClearNode();
}

void CKvintorDlg::OnSurvey()
{
    if (m_App.Ask(kvintor::Text(kvintor::ids::kAskSurvey)) != BoxAnswer::Yes)
        return;
    m_App.Subnet().SendIdentifyAll();
}

void CKvintorDlg::OnAutoSearch()
{
    CBusSubnet& subnet = m_App.Subnet();
    subnet.m_OwnModule = 0;
    subnet.Rebuild();
    ClearNode();
    // A port typed in the box (a pty, a /dev/serial/by-id name) is searched too, ticked.
    const QString typed = m_PortBox->currentText().trimmed();
    if (!typed.isEmpty())
        AddSearchPort(typed);
    CFindPort search(m_App, SearchPorts(), this);
    const bool found = runSearch(search) == CFindPort::kFound;
    for (const std::string& gone : search.VanishedPorts())
        DropPort(Q(gone));
    const std::string unopened = search.UnopenedText();
    if (found) {
        KvintorServices& s = m_App.Services();
        if (m_PortBox->findText(Q(s.m_PortName)) < 0)
            m_PortBox->addItem(Q(s.m_PortName));
        m_PortBox->setCurrentText(Q(s.m_PortName));
        m_SpeedBox->setCurrentText(QString::number(s.m_Speed));
        SetConnected(true);
        if (!unopened.empty())
            m_App.Tell(unopened, BoxIcon::Warning);
    } else {
        SetConnected(m_App.Services().IsOpen());
        std::string text = kvintor::LoadString(kvintor::ids::kEquipmentNotFound);
        if (!unopened.empty())
            text += "\n" + unopened;
        m_App.Tell(text, BoxIcon::Warning);
    }
}

void CKvintorDlg::DropPort(const QString& port)
{
    for (QAction* a : m_SearchPorts->actions())
        if (a->text() == port) {
            m_SearchPorts->removeAction(a);
            delete a;
        }
    const int item = m_PortBox->findText(port);
    if (item >= 0)
        m_PortBox->removeItem(item);
    auto& list = m_App.Services().m_PortList;
    list.erase(std::remove(list.begin(), list.end(), port.toStdString()), list.end());
}

bool CKvintorDlg::event(QEvent* e)
{
    if (CAppEvent::As(e, platform::AppEvent::Reconnect) != nullptr) {
        OnReconnect();
        return true;
    }
    return QDialog::event(e);
}

// --- Receive loop --------------------------------------------------------------------------

void CKvintorDlg::FirstAnswer(const CPack& pack)
{
    if (m_Node->Answered())
        return;
    CBusSubnet& subnet = m_App.Subnet();
    if (pack.m_SrcModule != subnet.m_OwnModule) {
        subnet.m_OwnModule = pack.m_SrcModule;
        subnet.Rebuild();
    }
    m_Node->SetModule(subnet.m_OwnModule);
    m_Node->SetAnswered(true);
    m_App.Services().m_AnswerSeen = true;
}

void CKvintorDlg::OnReceivedIdent(const CPack& pack)
{
    FirstAnswer(pack);
    CBusSubnet& subnet = m_App.Subnet();
    KvSlot* slot = subnet.FindOrCreateSlot(pack.m_SrcModule, pack.m_SrcSlot);
    if (slot == nullptr)
        return;
    subnet.CreateParameterHolders();
    slot->m_NodeKind = pack.GetByte(2);
    for (int i = 0; i < 4; ++i)
        slot->m_NodeInfo[static_cast<std::size_t>(i)] = pack.GetByte(3 + i);
    slot->m_Value4 = pack.GetByte(8) & 0x0F;
    slot->m_Value8 = ((pack.GetByte(8) & 0x30) << 2) | pack.GetByte(9);
    slot->m_AdminFirst = pack.GetByte(0);
    slot->m_AdminSecond = pack.GetByte(1);
    if (slot->IsLocalBusController())
        for (int unit = 1; unit <= 31; ++unit)
            if (slot->FindDevice(unit) == nullptr)
                slot->CreateDevice(unit);
    if (pack.m_SrcSlot >= 0 && pack.m_SrcSlot <= 7)
        m_Slots[static_cast<std::size_t>(pack.m_SrcSlot)]->update();
}

void CKvintorDlg::OnFramePack(const CPack& pack)
{
    CBusSubnet& subnet = m_App.Subnet();
    switch (static_cast<PackCommand>(pack.m_Command)) {
    case PackCommand::NodeInfo:
        if (pack.m_Reserved == 0)
            OnReceivedIdent(pack);
        break;
    case PackCommand::SlotReport:
        if (pack.m_Reserved != 0)
            break;
        FirstAnswer(pack);
        if (subnet.FindSlot(pack.m_SrcModule, pack.m_SrcSlot) == nullptr) {
            CPackFrame frame;
            frame.InitHeader(CBusSubnet::kOwnBusAddress, pack.m_SrcSlot & 0x0F, CPackFrame::kNoKind);
            CPack ask;
            ask.BuildRaw(pack.m_SrcModule, pack.m_SrcSlot, subnet.m_OwnModule, CBusSubnet::kOwnBusAddress,
                         PackCommand::NodeInfoRequest);
            frame.AddPack(ask);
            m_App.Services().Root().SendPack(&subnet, &frame);
        }
        break;
    case PackCommand::Notice:
        if (pack.NoticeCode() == CPack::kNoticeRestart)
            if (KvSlot* slot = subnet.FindSlot(pack.m_SrcModule, pack.m_SrcSlot)) {
                slot->SendRaw(0, PackCommand::NodeInfoRequest);
                slot->Flush();
            }
        break;
    default:
        break;
    }
}

// --- Menus ---------------------------------------------------------------------------------

std::vector<int> CKvintorDlg::SlotMenuItems(const KvSlot& slot) const
{
    const int kind = slot.m_NodeKind;
    std::vector<int> items{kCommonParams};
    if (slot.IsLocalBusController()) {
        items.push_back(kBusControllerParams);
        items.push_back(kFrontPanel);
    }
    if (OneOf(kind, {37, 53}))
        items.push_back(kGsmLinks);
    if (OneOf(kind, {39, 50}))
        items.push_back(kEthernetLinks);
    if (OneOf(kind, {38, 41, 51, 52}))
        items.push_back(kRadioParams);
    if (kind != 5 && kind != 6)
        items.push_back(kFirmware);
    if (OneOf(kind, {37, 38, 39, 41, 50, 51, 52, 53}))
        items.push_back(kNvram);
    return items;
}

void CKvintorDlg::OnSlotPress(CSlotMMI& cell, QPoint global)
{
    if (!m_App.Services().IsOpen())
        return;
    KvSlot* slot = m_App.Subnet().FindSlot(m_App.Subnet().m_OwnModule, cell.Number());
    if (slot == nullptr)
        return;
    QMenu menu(this);
    for (int item : SlotMenuItems(*slot))
        menu.addAction(ItemText(item))->setData(item);
    const int chosen = chooseMenu(menu, global);
    if (chosen != 0)
        OnSlotCommand(chosen, cell.Number());
}

int CKvintorDlg::RunTool(IFrameReceiver& receiver, QDialog& dialog) { return runTool(receiver, dialog); }

void CKvintorDlg::OnSlotCommand(int item, int number)
{
    KvSlot* slot = m_App.Subnet().FindSlot(m_App.Subnet().m_OwnModule, number);
    if (slot == nullptr)
        return;
    switch (item) {
    case kCommonParams: {
        CParSlot dlg(m_App, *slot, this);
        if (RunTool(dlg, dlg) == QDialog::Accepted)
            QApplication::postEvent(this, new CAppEvent(platform::AppEvent::Reconnect));
        break;
    }
    case kBusControllerParams: {
        CParamZURT dlg(m_App, *slot, this);
        RunTool(dlg, dlg);
        break;
    }
    case kFrontPanel: {
        CPanelZURT dlg(m_App, *slot, this);
        dlg.onLiftUnitCommand = [this, slot](int command, int unit) { OnLiftUnitCommand(command, *slot, unit); };
        RunTool(dlg, dlg);
        break;
    }
    case kGsmLinks: {
        CParamGSM dlg(m_App, *slot, this);
        RunTool(dlg, dlg);
        break;
    }
    case kEthernetLinks: {
        CParamETH dlg(m_App, *slot, this);
        RunTool(dlg, dlg);
        break;
    }
    case kRadioParams: {
        CParamMOD dlg(m_App, *slot, this);
        RunTool(dlg, dlg);
        break;
    }
    case kFirmware: {
        CFirmwareRun run(m_App, *slot, nullptr, this);
        RunTool(run, run.Dialog());
        slot->SendRaw(0, PackCommand::NodeInfoRequest);
        slot->Flush();
        break;
    }
    case kNvram: {
        CKvNvramDlg dlg(m_App, *slot, nullptr, this);
        RunTool(dlg, dlg);
        break;
    }
    default:
        break;
    }
    RepaintCells();
}

void CKvintorDlg::OnLiftUnitCommand(int item, KvSlot& controller, int unit)
{
    auto* dev = dynamic_cast<KvDev*>(controller.FindDevice(unit));
    if (dev == nullptr)
        return;
    if (item == kFirmware) {
        CFirmwareRun run(m_App, controller, dev, this);
        RunTool(run, run.Dialog());
        // the unit's identification again, then its state
        dev->SendCommand(0, PackCommand::DeviceRequest, 0);
        dev->Flush();
    } else if (item == kNvram) {
        CKvNvramDlg dlg(m_App, controller, dev, this);
        RunTool(dlg, dlg);
    }
}
