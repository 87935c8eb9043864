#include "kvintor/ui/param_eth.h"
#include "core/shell/title_fit.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include "core/bus/pack.h"
#include "kvintor/link/kv_tree.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

using namespace kvparams;

// --- Address edit --------------------------------------------------------------------------

CIpEdit::CIpEdit(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new QRegularExpressionValidator(QRegularExpression("([0-9]{1,3}\\.){0,3}[0-9]{0,3}"), this));
    setMinimumWidth(110);
}

void CIpEdit::SetAddress(const Ipv4Address& a)
{
    setText(QString("%1.%2.%3.%4").arg(a.bytes[0]).arg(a.bytes[1]).arg(a.bytes[2]).arg(a.bytes[3]));
}

bool CIpEdit::Address(Ipv4Address& a) const
{
    const QStringList parts = text().split('.');
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const QString p = parts[i].trimmed();
        const int v = p.isEmpty() ? 0 : p.toInt(&ok);
        if ((!p.isEmpty() && !ok) || v < 0 || v > 255)
            return false;
        a.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
    }
    return true;
}

// --- Alternatives button -------------------------------------------------------------------

CToAlterIP::CToAlterIP(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setToolTip(kvintor::Text(kvintor::ids::kAlternativeAddressesTip));
}

void CToAlterIP::SetRow(KvSlotEntry* row)
{
    m_Row = row;
    update();
}

bool CToAlterIP::Red() const { return m_Row != nullptr && (m_Row->m_IpDop1.IsSet() || m_Row->m_IpDop2.IsSet()); }

void CToAlterIP::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!isEnabled() || m_Row == nullptr) {
        p.fillRect(rect(), palette().window());
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    const int w = width(), h = height();
    const QPointF tri[3] = {{0.0, h / 4.0}, {static_cast<double>(w), h / 4.0}, {w / 2.0, h * 3.0 / 4.0}};
    const QColor c = Red() ? QColor(255, 0, 0) : QColor(0, 0, 0);
    p.setPen(c);
    p.setBrush(c);
    p.drawPolygon(tri, 3);
}

// --- Alternatives dialog -------------------------------------------------------------------

CAlterIP::CAlterIP(KvSlotEntry& row, CMessageBoxService& boxes, QWidget* parent)
    : QDialog(parent), m_Row(row), m_Boxes(boxes), m_First(new CIpEdit), m_Second(new CIpEdit)
{
    shell::KeepTitleReadable(*this);
    setObjectName("302");
    const bool own = row.m_Number == 0;
    setWindowTitle(own ? kvintor::Text(kvintor::ids::kAlternativeGatewaysTitle)
                       : QString(kvintor::Text(kvintor::ids::kAlternativeAddressesTitle)).arg(row.m_Number));
    m_First->setObjectName("1289");
    m_Second->setObjectName("1290");
    m_First->SetAddress(row.m_IpDop1);
    m_Second->SetAddress(row.m_IpDop2);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(own ? kvintor::Text(kvintor::ids::kFirstAlternativeGateway)
                                   : kvintor::Text(kvintor::ids::kFirstAlternativeAddress)),
                    0, 0);
    grid->addWidget(m_First, 0, 1);
    grid->addWidget(new QLabel(own ? kvintor::Text(kvintor::ids::kSecondAlternativeGateway)
                                   : kvintor::Text(kvintor::ids::kSecondAlternativeAddress)),
                    1, 0);
    grid->addWidget(m_Second, 1, 1);
    auto* ok = new QPushButton(kvintor::Text(kvintor::ids::kSaveButton));
    auto* cancel = new QPushButton(kvintor::Text(kvintor::ids::kCancelButton));
    grid->addWidget(ok, 2, 0);
    grid->addWidget(cancel, 2, 1);
    connect(ok, &QPushButton::clicked, this, &CAlterIP::accept);
    connect(cancel, &QPushButton::clicked, this, &CAlterIP::reject);
}

void CAlterIP::accept()
{
    Ipv4Address a = m_Row.m_IpDop1, b = m_Row.m_IpDop2;
    if (!m_First->Address(a) || !m_Second->Address(b)) {
        m_Boxes.Show(kvintor::Text(kvintor::ids::kByteRangeHint), BoxButtons::Ok, BoxIcon::Warning);
        return;
    }
    if (a.bytes == m_Row.m_IpDop1.bytes && b.bytes == m_Row.m_IpDop2.bytes) {
        done(Rejected);
        return;
    }
    switch (m_Boxes.Show(kvintor::Text(kvintor::ids::kAskSaveChanges), BoxButtons::YesNoCancel, BoxIcon::Question)) {
    case BoxAnswer::Yes:
        m_Row.m_IpDop1 = a;
        m_Row.m_IpDop2 = b;
        done(Accepted);
        break;
    case BoxAnswer::No:
        done(Rejected);
        break;
    default:
        break;
    }
}

// --- Ethernet dialog -----------------------------------------------------------------------

namespace {

QLineEdit* IntEdit(int id, int width = 45)
{
    auto* e = new QLineEdit;
    e->setObjectName(QString::number(id));
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), e));
    e->setMaximumWidth(width);
    return e;
}

template <class W> W* Named(W* w, int id)
{
    w->setObjectName(QString::number(id));
    return w;
}

} // namespace

CParamETH::CParamETH(CKvintorApp& app, KvSlot& slot, QWidget* parent) : CSlotToolDlg(app, slot, parent), m_Model(slot)
{
    setObjectName("300");
    setWindowTitle(kvintor::Text(kvintor::ids::kEthernetLinksTitle));
    auto* grid = new QGridLayout;
    const char* heads[] = {"",
                           kvintor::Text(kvintor::ids::kModuleColumn),
                           kvintor::Text(kvintor::ids::kSlotColumn),
                           kvintor::Text(kvintor::ids::kDeviceAddressColumn),
                           "",
                           kvintor::Text(kvintor::ids::kSubnetMaskColumn),
                           kvintor::Text(kvintor::ids::kGatewayColumn),
                           kvintor::Text(kvintor::ids::kMacAddressColumn),
                           kvintor::Text(kvintor::ids::kDataPortColumn),
                           kvintor::Text(kvintor::ids::kSoundPortColumn)};
    for (int c = 0; c < 10; ++c)
        grid->addWidget(new QLabel(heads[c]), 0, c);
    for (int k = 0; k < EthParams::kRows; ++k) {
        const EthRowIds ids = EthIds(k);
        RowControls& r = m_Rows[static_cast<std::size_t>(k)];
        if (k == 0) {
            grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kOwnRow)), 1, 0);
        } else {
            r.enable = Named(new QCheckBox(QString(kvintor::Text(kvintor::ids::kLinkRow)).arg(k)), ids.enable);
            grid->addWidget(r.enable, k + 1, 0);
            connect(r.enable, &QCheckBox::toggled, this, [this, k] { ApplyRowRule(k); });
        }
        r.module = IntEdit(ids.module);
        r.slot = IntEdit(ids.slot, 30);
        r.ip = Named(new CIpEdit, ids.ip);
        r.alternatives = Named(new CToAlterIP, ids.alternatives);
        r.alternatives->SetRow(&m_Model.Row(k));
        r.mask = Named(new CIpEdit, ids.mask);
        r.gtw = Named(new CIpEdit, ids.gtw);
        r.mac = Named(new QLineEdit, ids.mac);
        r.mac->setMaxLength(12);
        r.mac->setMinimumWidth(100);
        r.dataPort = IntEdit(ids.dataPort, 55);
        r.voicePort = IntEdit(ids.voicePort, 55);
        QWidget* cells[] = {r.module, r.slot, r.ip, r.alternatives, r.mask, r.gtw, r.mac, r.dataPort, r.voicePort};
        for (int c = 0; c < 9; ++c)
            grid->addWidget(cells[c], k + 1, c + 1);
        connect(r.alternatives, &CToAlterIP::clicked, this, [this, k] {
            CAlterIP dlg(m_Model.Row(k), m_App.Boxes(), this);
            runAlternatives(dlg);
            RedrawAlternatives();
        });
        if (k == 0) {
            r.module->setEnabled(false);
            r.slot->setEnabled(false);
        } else {
            r.mask->setEnabled(false);
            r.gtw->setEnabled(false);
            r.mac->setEnabled(false);
        }
    }

    m_Repeats = IntEdit(1060);
    m_AckWait = IntEdit(1018);
    m_AutoDog = IntEdit(1309);
    m_RestartWait = IntEdit(1310);
    m_Sensitivity = SoundSlider(1267, 1274, m_SensText);
    m_Volume = SoundSlider(1268, 1275, m_VolText);
    auto* timing = new QGridLayout;
    timing->addWidget(new QLabel(kvintor::Text(kvintor::ids::kEthernetRetries)), 0, 0);
    timing->addWidget(m_Repeats, 0, 1);
    timing->addWidget(new QLabel(kvintor::Text(kvintor::ids::kEthernetAckWait)), 1, 0);
    timing->addWidget(m_AckWait, 1, 1);
    timing->addWidget(new QLabel("AutoDog"), 2, 0);
    timing->addWidget(m_AutoDog, 2, 1);
    timing->addWidget(new QLabel(kvintor::Text(kvintor::ids::kEthernetRestartWait)), 3, 0);
    timing->addWidget(m_RestartWait, 3, 1);
    timing->addWidget(new QLabel(kvintor::Text(kvintor::ids::kInputSensitivity)), 0, 2);
    timing->addWidget(m_Sensitivity, 0, 3);
    timing->addWidget(m_SensText, 0, 4);
    timing->addWidget(new QLabel(kvintor::Text(kvintor::ids::kOutputVolume)), 1, 2);
    timing->addWidget(m_Volume, 1, 3);
    timing->addWidget(m_VolText, 1, 4);

    m_SaveButton = Named(new QPushButton(kvintor::Text(kvintor::ids::kSaveButton)), 1265);
    m_ReadButton = Named(new QPushButton(kvintor::Text(kvintor::ids::kReadButton)), 1266);
    m_DefaultsButton = Named(new QPushButton(kvintor::Text(kvintor::ids::kDefaultsButton)), 1058);
    auto* cancel = new QPushButton(kvintor::Text(kvintor::ids::kCancelButton));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_ReadButton);
    buttons->addWidget(m_DefaultsButton);
    buttons->addStretch();
    buttons->addWidget(m_SaveButton);
    buttons->addWidget(cancel);
    connect(m_SaveButton, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(m_ReadButton, &QPushButton::clicked, this, [this] { RequestBlocks(); });
    connect(m_DefaultsButton, &QPushButton::clicked, this, [this] { OnDefaults(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addLayout(timing);
    all->addLayout(buttons);
    runAlternatives = [](CAlterIP& dlg) { return dlg.exec(); };
    ShowValues();
}

void CParamETH::RequestBlocks()
{
    setCursor(Qt::WaitCursor);
    const auto groups = EthReadGroups();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].nodeInfo)
            SendPaced({{[](KvSlot& slot) { slot.SendRaw(kMemoryKind, PackCommand::NodeInfoRequest); }, {}}});
        ReadPaced(groups[g].reads, g + 1 < groups.size() ? readPause : std::chrono::milliseconds(0));
    }
}

void CParamETH::OnDefaults()
{
    m_Repeats->setText("5");
    m_AckWait->setText("2");
    m_AutoDog->setText("10");
    m_RestartWait->setText("0");
}

void CParamETH::ShowValues()
{
    const EthValues v = m_Model.Shown();
    for (int k = 0; k < EthParams::kRows; ++k) {
        RowControls& r = m_Rows[static_cast<std::size_t>(k)];
        const EthRow& e = k == 0 ? v.own : v.links[static_cast<std::size_t>(k - 1)];
        const bool shown = m_Model.RowRead(k) && (k == 0 || e.enabled);
        auto num = [&](QLineEdit* edit, int value) { edit->setText(shown ? QString::number(value) : QString()); };
        num(r.module, e.module);
        num(r.slot, e.slot);
        num(r.dataPort, e.dataPort);
        num(r.voicePort, e.voicePort);
        r.ip->SetAddress(e.ip);
        r.mask->SetAddress(e.mask);
        r.gtw->SetAddress(e.gtw);
        r.mac->setText(QString::fromStdString(e.mac));
        if (r.enable != nullptr) {
            const QSignalBlocker block(r.enable);
            r.enable->setChecked(e.enabled);
            r.enable->setEnabled(m_Model.RowRead(k));
        }
    }
    // Save once every row is in and the alternatives after them too.
    const bool all = m_Model.AllRowsRead() && !Requesting();
    m_SaveButton->setEnabled(all && !Saving());
    m_DefaultsButton->setEnabled(all);
    for (QLineEdit* e : {m_Repeats, m_AckWait, m_AutoDog, m_RestartWait})
        e->setEnabled(all);
    m_Repeats->setText(QString::number(v.repeats));
    m_AckWait->setText(QString::number(v.ackWait));
    m_AutoDog->setText(QString::number(v.autoDog));
    m_RestartWait->setText(QString::number(v.restartWait));
    m_Sensitivity->setValue(v.sensitivity);
    m_Volume->setValue(v.volume);
    m_SensText->setText(QString("(%1)").arg(v.sensitivity));
    m_VolText->setText(QString("(%1)").arg(v.volume));
    m_Rows[0].alternatives->setEnabled(m_Model.AlternativesAllowed());
    for (int k = 1; k < EthParams::kRows; ++k)
        ApplyRowRule(k);
    RedrawAlternatives();
}

void CParamETH::ApplyRowRule(int k)
{
    RowControls& r = m_Rows[static_cast<std::size_t>(k)];
    const bool on = r.enable->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{r.module, r.slot, r.ip, r.dataPort, r.voicePort})
        w->setEnabled(on);
    r.alternatives->setEnabled(on && m_Model.AlternativesAllowed());
}

void CParamETH::RedrawAlternatives()
{
    for (RowControls& r : m_Rows)
        r.alternatives->update();
}

std::optional<EthValues> CParamETH::Gather()
{
    EthValues v = m_Model.m_Values;
    for (int k = 0; k < EthParams::kRows; ++k) {
        RowControls& r = m_Rows[static_cast<std::size_t>(k)];
        EthRow& e = k == 0 ? v.own : v.links[static_cast<std::size_t>(k - 1)];
        e.enabled = r.enable != nullptr && r.enable->isChecked();
        for (CIpEdit* ip : {r.ip, r.mask, r.gtw}) {
            Ipv4Address a;
            if (!ip->Address(a)) {
                m_App.Tell(kvintor::Text(kvintor::ids::kByteRangeHint));
                ip->setFocus();
                return std::nullopt;
            }
            (ip == r.ip ? e.ip : ip == r.mask ? e.mask : e.gtw) = a;
        }
        e.mac = r.mac->text().toStdString();
        e.module = IntOf(r.module);
        e.slot = IntOf(r.slot);
        e.dataPort = IntOf(r.dataPort);
        e.voicePort = IntOf(r.voicePort);
    }
    v.sensitivity = m_Sensitivity->value();
    v.volume = m_Volume->value();
    v.repeats = IntOf(m_Repeats);
    v.ackWait = IntOf(m_AckWait);
    v.autoDog = IntOf(m_AutoDog);
    v.restartWait = IntOf(m_RestartWait);
    return v;
}

void CParamETH::OnSave()
{
    const auto v = Gather();
    if (!v)
        return;
    SaveFlow flow;
    flow.check = m_Model.Validate(*v);
    flow.writes = [this, &v](const CIdeaKey*) { return m_Model.Save(*v); };
    // The fields keep what was typed: the device's own values come back after its restart.
    if (SaveAndRestart(flow))
        OnSaveEnded();
}

void CParamETH::OnSaveEnded() { m_SaveButton->setEnabled(m_Model.AllRowsRead() && !Requesting() && !Saving()); }

void CParamETH::OnSlotPack(const CPack& pack)
{
    if (IsRestartNotice(pack)) {
        m_Model.OnRestartNotice();
        ShowValues();
        RequestBlocks();
        return;
    }
    if (const auto answer = TakeMemoryAnswer(pack)) {
        m_Model.OnMemory(*answer);
        ShowValues();
    }
}
