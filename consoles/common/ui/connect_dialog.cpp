#include "consoles/common/ui/connect_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QValidator>

#include <cerrno>

#include "consoles/common/console_protocol.h"
#include "consoles/common/password_store.h"
#include "platform/hresult.h"
#include "core/app/message_box.h"
#include "core/bus/error_xml.h"
#include "core/text/text_format.h"
#include "platform/codepage.h"
#include "platform/qt/screen_fit.h"
#include "platform/qt/text_fit.h"

namespace {

// Dialog units of the template to pixels (8-point dialog font).
QRect Dlu(int x, int y, int w, int h) { return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8); }

// Texts the link key can carry: every character has a windows-1251 byte.
class CCp1251Validator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        return platform::Utf8ToCp1251(input.toStdString()).Clean() ? Acceptable : Invalid;
    }
};

} // namespace

CConnectDlg::CConnectDlg(ConnectionParams& params, std::filesystem::path paramFile, const CPasswordStore& passwords,
                         CMessageBoxService& boxes, Hooks hooks, QWidget* parent)
    : QDialog(parent), m_Params(params), m_ParamFile(std::move(paramFile)), m_Passwords(passwords), m_Boxes(boxes),
      m_Hooks(std::move(hooks))
{
    setObjectName("connect");
    setWindowTitle("Подключение");
    const QSize designed = Dlu(0, 0, 156, 114).size() + QSize(6, 6);
    setFixedSize(designed);
    platform::qt::KeepOnHandheldScreen(*this, designed, platform::qt::ScreenFill::DesignedAtMost);

    const auto label = [this](const char* text, int x, int y, int w = 60) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setGeometry(Dlu(x, y, w, 10));
    };
    auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
    auto* cp1251 = new CCp1251Validator(this);
    struct FieldPlace {
        int id, x, y, w, maxLength;
        bool number;
    };
    const FieldPlace places[] = {{1001, 36, 12, 64, ParamLimits::kAddressChars, false},
                                 {1005, 36, 23, 28, 5, true},
                                 {1011, 120, 12, 36, ParamLimits::kUserChars, false},
                                 {1012, 120, 23, 36, ParamLimits::kPasswordChars, false},
                                 {1006, 56, 52, 28, 5, true},
                                 {1007, 56, 63, 16, 3, true},
                                 {1008, 56, 74, 16, 2, true},
                                 {1009, 56, 85, 16, 2, true}};
    label("Параметры подключения:", 4, 0, 100);
    label("IP адрес", 4, 12, 32);
    label("IP порт", 8, 24, 28);
    label("Имя", 104, 12, 16);
    label("Пароль", 92, 27, 28);
    label("Адрес ЛБ в сети \"Ирвень\":", 4, 40, 120);
    label("Подсеть", 24, 52, 32);
    label("УМ", 40, 64, 16);
    label("Слот", 36, 76, 20);
    label("Адрес на ЛШ", 8, 88, 48);
    for (const FieldPlace& p : places) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString("field%1").arg(p.id));
        edit->setGeometry(Dlu(p.x, p.y, p.w, 12));
        edit->setMaxLength(p.maxLength);
        if (p.number)
            edit->setValidator(digits);
        else if (p.id == 1011 || p.id == 1012)
            edit->setValidator(cp1251);
        m_Fields[p.id] = edit;
    }
    m_Fields[1012]->setEchoMode(QLineEdit::Password);

    auto* connectButton = new QPushButton("Подключиться", this);
    connectButton->setObjectName("connectButton");
    connectButton->setGeometry(Dlu(4, 100, 55, 14));
    connectButton->setDefault(true);
    auto* cancel = new QPushButton("Отменить", this);
    cancel->setObjectName("cancelButton");
    cancel->setGeometry(Dlu(96, 100, 55, 14));
    connect(connectButton, &QPushButton::clicked, this, &CConnectDlg::OnConnect);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(m_Fields[1001], m_Fields[1005]);
    platform::qt::FitTextsToWidgets(*this);

    try {
        CParamDocument::LoadResult loaded = m_Document.Load(m_ParamFile);
        const bool read = static_cast<bool>(loaded);
        // A value that does not read makes the file a damaged one: the values that read are
        // shown, the file is kept aside, one box says which value and what it should be.
        const std::string refused = LoadConnectionParams(m_Document.Root(), m_Params, m_Passwords);
        if (read && !refused.empty()) {
            loaded.outcome = XmlFileLoad::Outcome::Damaged;
            loaded.reason = refused;
            // The refusal names the value and what it should be: no system code goes with it.
            loaded.error = 0;
        }
        if ((!read || !refused.empty()) && loaded.outcome != XmlFileLoad::Outcome::Missing)
            ReportFailedLoad(loaded);
        Fill();
    } catch (const ErrorXML& error) {
        // The fields keep their constructed values.
        if (!error.Text().empty() && m_Hooks.report)
            m_Hooks.report(error);
    }
}

void CConnectDlg::ReportFailedLoad(const CParamDocument::LoadResult& loaded)
{
    m_Kept = KeepDamagedAside(m_ParamFile, loaded);
    const KeptAside& kept = m_Kept;
    if (!kept.dropped.empty() && m_Hooks.logLine)
        m_Hooks.logLine(DroppedCopyLine(kept.dropped));
    // A damaged file that could not be put aside keeps its name: the save is refused later.
    if (kept.stuck) {
        if (m_Hooks.report)
            m_Hooks.report(StuckDamagedFileError(m_ParamFile, kept));
        return;
    }
    // A file put aside is said once, in words, whatever refused it: the reason names the value
    // or the size, so no system text follows it.
    if (!kept.aside.empty()) {
        const std::string text =
            WithBlocker(WithDroppedCopy(FormatText(OwnConsoleTexts().Text(ConsoleText::kParamsKeptAside),
                                                   {loaded.reason, kept.aside.string()}),
                                        kept.dropped),
                        kept);
        if (m_Hooks.logLine)
            m_Hooks.logLine(text);
        m_Boxes.Show(text, BoxButtons::Ok, BoxIcon::Warning);
        return;
    }
    // A file that could not be read at all: its reason holds the system's text already.
    if (m_Hooks.report)
        m_Hooks.report(ErrorXML(loaded.reason, 0));
}

void CConnectDlg::Fill()
{
    m_Fields[1001]->setText(QString::fromStdString(FormatIpText(m_Params.serverAddress)));
    m_Fields[1005]->setText(QString::number(m_Params.serverPort));
    m_Fields[1011]->setText(QString::fromStdString(m_Params.user));
    m_Fields[1012]->setText(QString::fromStdString(m_Params.password));
    m_Fields[1006]->setText(QString::number(m_Params.subnet));
    m_Fields[1007]->setText(QString::number(m_Params.um));
    m_Fields[1008]->setText(QString::number(m_Params.slot));
    m_Fields[1009]->setText(QString::number(m_Params.address));
}

bool CConnectDlg::TakeNumber(int id, int low, int high, int& value)
{
    bool ok = false;
    const int number = m_Fields[id]->text().toInt(&ok);
    if (ok && number >= low && number <= high) {
        value = number;
        return true;
    }
    m_Boxes.Show(IntegerRangePrompt(low, high), BoxButtons::Ok, BoxIcon::Warning);
    m_Fields[id]->setFocus();
    m_Fields[id]->selectAll();
    return false;
}

void CConnectDlg::OnConnect()
{
    namespace L = ParamLimits;
    int port = 0, subnet = 0, um = 0, slot = 0, address = 0;
    if (!TakeNumber(1005, L::kPortMin, L::kPortMax, port) || !TakeNumber(1006, L::kSubnetMin, L::kSubnetMax, subnet) ||
        !TakeNumber(1007, L::kUmMin, L::kUmMax, um) || !TakeNumber(1008, L::kSlotMin, L::kSlotMax, slot) ||
        !TakeNumber(1009, L::kLineAddressMin, L::kLineAddressMax, address))
        return;
    try {
        m_Params.serverAddress = ParseIpText(m_Fields[1001]->text().toStdString());
        m_Params.serverPort = static_cast<std::uint16_t>(port);
        m_Params.user = m_Fields[1011]->text().toStdString();
        m_Params.password = m_Fields[1012]->text().toStdString();
        m_Params.subnet = subnet;
        m_Params.um = um;
        m_Params.slot = slot;
        m_Params.address = address;
        m_Document.Store(0, "", m_Params, m_Passwords);
        if (m_Kept.stuck)
            throw StuckDamagedFileError(m_ParamFile, m_Kept);
        m_Document.Save(m_ParamFile);
    } catch (const ErrorXML& error) {
        if (!error.Text().empty() && m_Hooks.report)
            m_Hooks.report(error);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool connected = m_Hooks.connect && m_Hooks.connect();
    QApplication::restoreOverrideCursor();
    if (connected)
        accept();
}

void CConnectDlg::closeEvent(QCloseEvent* e)
{
    // The title bar's OK cancels.
    reject();
    e->accept();
}
