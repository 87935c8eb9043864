#include "kvintor/ui/par_slot.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include "core/bus/pack.h"
#include "core/text/kind_names.h"
#include "kvintor/link/kv_tree.h"
#include "kvintor/params/slot_params.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

using namespace kvparams;

CBinByte::CBinByte(QWidget* parent) : QLineEdit(parent)
{
    setMaxLength(8);
    setValidator(new QRegularExpressionValidator(QRegularExpression("[01]{0,8}"), this));
}

CHexByte::CHexByte(QWidget* parent) : QLineEdit(parent)
{
    setMaxLength(2);
    setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9A-F]{0,2}"), this));
}

namespace {

QLineEdit* ReadOnly(int id)
{
    auto* e = new QLineEdit;
    e->setObjectName(QString::number(id));
    e->setReadOnly(true);
    return e;
}

QString Version(int major, int minor) { return QString::asprintf("V %02d.%02d", major, minor); }

} // namespace

CParSlot::CParSlot(CKvintorApp& app, KvSlot& slot, QWidget* parent) : CSlotToolDlg(app, slot, parent)
{
    setObjectName("305");
    setWindowTitle(kvintor::Text(kvintor::ids::kSlotParamsTitle));
    m_Type = ReadOnly(1115);
    m_Firmware = ReadOnly(1107);
    m_Api = ReadOnly(1108);
    m_AdminModule = ReadOnly(1340);
    m_AdminSlot = ReadOnly(1341);
    m_Table = new QPlainTextEdit;
    m_Table->setObjectName("1032");
    m_Table->setReadOnly(true);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_Table->setFont(fixed);
    m_Table->setMinimumSize(QFontMetrics(fixed).horizontalAdvance(QString(52, 'X')),
                            QFontMetrics(fixed).lineSpacing() * 9);
    m_Address = new QLineEdit("2");
    m_Address->setObjectName("1009");
    m_LowBin = new CBinByte;
    m_LowBin->setObjectName("1012");
    m_HighBin = new CBinByte;
    m_HighBin->setObjectName("1013");
    m_LowHex = new CHexByte;
    m_LowHex->setObjectName("1014");
    m_HighHex = new CHexByte;
    m_HighHex->setObjectName("1015");
    m_Speed = new QComboBox;
    m_Speed->setObjectName("1048");

    auto button = [this](int id, const char* text, void (CParSlot::*handler)()) {
        auto* b = new QPushButton(text);
        b->setObjectName(QString::number(id));
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    auto* grid = new QGridLayout;
    int row = 0;
    auto line = [&](const char* label, QWidget* w) {
        grid->addWidget(new QLabel(label), row, 0);
        grid->addWidget(w, row++, 1, 1, 3);
    };
    line(kvintor::Text(kvintor::ids::kDeviceType), m_Type);
    line(kvintor::Text(kvintor::ids::kFirmwareVersion), m_Firmware);
    line(kvintor::Text(kvintor::ids::kApiVersion), m_Api);
    line(kvintor::Text(kvintor::ids::kAdminModule), m_AdminModule);
    line(kvintor::Text(kvintor::ids::kAdminSlot), m_AdminSlot);
    grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kNvramContents)), row++, 0);
    grid->addWidget(m_Table, row++, 0, 1, 4);
    grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kWordAddress)), row, 0);
    grid->addWidget(m_Address, row++, 1);
    grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kLowByte)), row, 0);
    grid->addWidget(m_LowBin, row, 1);
    grid->addWidget(m_LowHex, row++, 2);
    grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kHighByte)), row, 0);
    grid->addWidget(m_HighBin, row, 1);
    grid->addWidget(m_HighHex, row++, 2);
    grid->addWidget(button(1011, kvintor::Text(kvintor::ids::kReadWordButton), &CParSlot::OnReadWord), row, 1);
    grid->addWidget(button(1008, kvintor::Text(kvintor::ids::kWriteWordButton), &CParSlot::OnWriteWord), row++, 2);
    grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kSlotBusSpeed)), row, 0);
    grid->addWidget(m_Speed, row, 1);
    m_SaveSpeed = button(1058, kvintor::Text(kvintor::ids::kSaveSpeedButton), &CParSlot::OnSaveSpeed);
    grid->addWidget(m_SaveSpeed, row++, 2);
    grid->addWidget(button(1007, kvintor::Text(kvintor::ids::kRestartButton), &CParSlot::OnRestart), row, 0);
    grid->addWidget(button(1019, kvintor::Text(kvintor::ids::kRereadNvramButton), &CParSlot::OnRereadAll), row, 1);
    grid->addWidget(button(1339, kvintor::Text(kvintor::ids::kRereadTypeButton), &CParSlot::OnRereadType), row++, 2);
    auto* close = new QPushButton(kvintor::Text(kvintor::ids::kCloseButton));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    grid->addWidget(close, row, 3);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);

    connect(m_Address, &QLineEdit::textChanged, this, [this] { ShowWord(); });
    Pair(m_LowBin, m_LowHex);
    Pair(m_HighBin, m_HighHex);
    std::uint8_t low = 0;
    if (m_Slot.m_Words.GetLow(13, low))
        m_SpeedIndex = low;
    OnRereadType();
    ShowValues();
}

void CParSlot::Pair(CBinByte* bin, CHexByte* hex)
{
    connect(bin, &QLineEdit::textEdited, this, [bin, hex] {
        const int v = ParseBinary(bin->text().toStdString());
        if (v >= 0 && v != ParseHex(hex->text().toStdString()))
            hex->setText(QString::asprintf("%02X", v));
    });
    connect(hex, &QLineEdit::textEdited, this, [bin, hex] {
        const int v = ParseHex(hex->text().toStdString());
        if (v >= 0 && v != ParseBinary(bin->text().toStdString()))
            bin->setText(QString::fromStdString(BinaryText(v)));
    });
}

QString CParSlot::TableText() const { return m_Table->toPlainText(); }

void CParSlot::OnRereadType()
{
    m_Slot.SendRaw(60, PackCommand::NodeInfoRequest);
    m_Slot.Flush();
}

void CParSlot::ShowWord()
{
    bool ok = false;
    const int n = m_Address->text().trimmed().toInt(&ok);
    std::uint8_t low = 0, high = 0;
    const bool inRange = ok && n >= 0 && n <= 63;
    const bool haveLow = inRange && m_Slot.m_Words.GetLow(n, low);
    const bool haveHigh = inRange && m_Slot.m_Words.GetHigh(n, high);
    auto show = [](CBinByte* bin, CHexByte* hex, bool have, int v) {
        bin->setText(have ? QString::fromStdString(BinaryText(v)) : "????????");
        hex->setText(have ? QString::asprintf("%02X", v) : "??");
        bin->setReadOnly(!have);
        hex->setReadOnly(!have);
    };
    show(m_LowBin, m_LowHex, haveLow, low);
    show(m_HighBin, m_HighHex, haveHigh, high);
}

void CParSlot::ShowValues()
{
    m_Type->setText(QString::fromStdString(GetNodeTypeName(m_Slot.m_NodeKind)));
    m_Firmware->setText(Version(m_Slot.m_NodeInfo[0], m_Slot.m_NodeInfo[1]));
    m_Api->setText(Version(m_Slot.m_NodeInfo[2], m_Slot.m_NodeInfo[3]));
    m_AdminModule->setText(QString::number(m_AdminU));
    m_AdminSlot->setText(QString::number(m_AdminS));
    m_Table->setPlainText(QString::fromStdString(WordTable(m_Slot.m_Words)));
    const SpeedRules rules = SlotSpeedRules(m_Slot.m_NodeKind, m_Slot.m_NodeInfo[0], m_Slot.m_NodeInfo[1]);
    {
        const QSignalBlocker block(m_Speed);
        m_Speed->clear();
        for (const std::string& s : rules.speeds)
            m_Speed->addItem(QString::fromStdString(s));
        m_Speed->setCurrentIndex(m_SpeedIndex < m_Speed->count() ? m_SpeedIndex : -1);
    }
    m_Speed->setEnabled(rules.enabled);
    m_SaveSpeed->setEnabled(rules.enabled);
    m_Speed->setVisible(!rules.hidden);
    ShowWord();
}

void CParSlot::OnReadWord()
{
    bool ok = false;
    const int n = m_Address->text().trimmed().toInt(&ok);
    if (!ok || n < 0 || n > 63) {
        m_App.Tell(kvintor::Text(kvintor::ids::kBadWordAddress), BoxIcon::Error);
        return;
    }
    m_Slot.SendShort(0, PackCommand::ParameterWord, n);
    m_Slot.Flush();
    ShowWord();
}

void CParSlot::OnWriteWord()
{
    bool ok = false;
    const int n = m_Address->text().trimmed().toInt(&ok);
    if (!ok || n < 0 || n > 63) {
        m_App.Tell(kvintor::Text(kvintor::ids::kBadWordAddress), BoxIcon::Error);
        return;
    }
    if (m_HighHex->isReadOnly()) {
        m_App.Tell(kvintor::Text(kvintor::ids::kWordNotRead), BoxIcon::Error);
        return;
    }
    const int low = ParseHex(m_LowHex->text().toStdString());
    const int high = ParseHex(m_HighHex->text().toStdString());
    if (low < 0 || high < 0) {
        m_App.Tell(kvintor::Text(kvintor::ids::kEnterByteValue), BoxIcon::Error);
        return;
    }
    if (m_App.Ask(kvintor::Text(kvintor::ids::kAskWriteWord)) != BoxAnswer::Yes)
        return;
    const auto value = static_cast<std::uint16_t>(high * 256 + low);
    MemoryWrites writes;
    writes.words.push_back({n, value});
    // Acknowledged: the device holds it, and its answer to the read confirms it.
    SaveThenRestart(writes, false, [this, n, value] {
        m_Slot.m_Words.Set(n, value);
        m_Slot.SendShort(0, PackCommand::ParameterWord, n);
        m_Slot.Flush();
    });
}

void CParSlot::OnSaveEnded() { ShowValues(); }

void CParSlot::OnRestart()
{
    if (m_App.Ask(kvintor::Text(kvintor::ids::kAskRestart)) != BoxAnswer::Yes)
        return;
    SendRestartReported();
}

void CParSlot::OnRereadAll()
{
    // One step: a device that does not take its first frame ends the read there.
    SendPaced({{[](KvSlot& slot) { slot.RequestAllParameters(); }, {}}});
    ShowValues();
}

void CParSlot::OnSaveSpeed()
{
    if (!m_Speed->isEnabled())
        return;
    const int index = m_Speed->currentIndex();
    std::uint16_t w13 = 0;
    if (!m_Slot.m_Words.Get(13, w13)) {
        m_App.Tell(kvintor::Text(kvintor::ids::kNvramNotRead), BoxIcon::Warning);
        return;
    }
    if ((w13 & 0xFF) == index) {
        m_App.Tell(kvintor::Text(kvintor::ids::kSpeedUnchanged), BoxIcon::Warning);
        return;
    }
    if (index < 0 || m_App.Ask(kvintor::Text(kvintor::ids::kAskSaveSpeedAndRestart)) != BoxAnswer::Yes)
        return;
    MemoryWrites writes;
    writes.words.push_back({13, static_cast<std::uint16_t>((w13 & 0xFF00) | index)});
    static constexpr int kSpeeds[] = {9600, 19200, 38400};
    const int speed = kSpeeds[index];
    // The restart goes out once the word was acknowledged; then the port follows the device.
    SaveThenRestart(writes, true, [this, speed] {
        m_App.SetSpeed(speed);
        setCursor(Qt::WaitCursor);
        QTimer::singleShot(speedPause, this, [this] {
            unsetCursor();
            accept();
        });
    });
}

void CParSlot::OnSlotPack(const CPack& pack)
{
    if (IsRestartNotice(pack)) {
        ShowValues();
        OnRereadType();
        return;
    }
    switch (static_cast<PackCommand>(pack.m_Command)) {
    case PackCommand::ParameterReply: {
        int n = 0;
        std::uint16_t v = 0;
        if (pack.GetNodeWord(n, v)) {
            m_Slot.m_Words.Set(n, v);
            if (n == 13)
                m_SpeedIndex = v & 0xFF;
        }
        ShowValues();
        break;
    }
    case PackCommand::NodeInfo: {
        const auto [u, s] = AdministratorAddress(pack.GetByte(0), pack.GetByte(1));
        m_AdminU = u;
        m_AdminS = s;
        ShowValues();
        break;
    }
    default:
        break;
    }
}
