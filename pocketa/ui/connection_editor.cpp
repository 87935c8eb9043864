#include "pocketa/ui/connection_editor.h"

#include "consoles/common/connection_params.h"

#include "platform/qt/screen_fit.h"
#include "platform/qt/text_fit.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace pocketa::ui {

std::uint32_t ParseIp(const QString& text)
{
    std::uint32_t ip = 0;
    const QStringList parts = text.split('.');
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint v = i < parts.size() ? parts[i].trimmed().toUInt(&ok) : 0;
        ip = (ip << 8) | ((ok ? v : 0) & 0xFF);
    }
    return ip;
}

QString FormatIp(std::uint32_t ip)
{
    return QStringLiteral("%1.%2.%3.%4").arg(ip >> 24).arg((ip >> 16) & 0xFF).arg((ip >> 8) & 0xFF).arg(ip & 0xFF);
}

namespace {
// A field narrower than the 240-pixel screen leaves for it still shows an address whole.
constexpr int kFieldMinimum = 90;
} // namespace

CParDisp::CParDisp(ConnectionFields& connection, bool editMode, QStringList otherNames, CMessageBoxService& boxes,
                   QWidget* parent)
    : QDialog(parent), m_Connection(connection), m_EditMode(editMode), m_OtherNames(std::move(otherNames)),
      m_Boxes(boxes)
{
    setObjectName("138");
    setWindowTitle(QStringLiteral("Подключение"));
    auto* form = new QFormLayout;
    // Each label beside its field: on either screen shape all rows show without scrolling.
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setContentsMargins(0, 0, 0, 0);
    form->setVerticalSpacing(3);
    const auto edit = [&](const char* id, const QString& label, const QString& value) {
        auto* e = new QLineEdit(value, this);
        e->setObjectName(id);
        e->setMinimumWidth(kFieldMinimum);
        form->addRow(label, e);
        connect(e, &QLineEdit::textChanged, this, [this] { m_Changed = true; });
        return e;
    };
    m_Name = edit("1003", QStringLiteral("Наименование"), connection.name);
    // A connection still without its server shows an empty field, not an address to refuse.
    m_Address =
        edit("1001", QStringLiteral("IP адрес"), connection.serverIp != 0 ? FormatIp(connection.serverIp) : QString());
    m_Address->setMaxLength(15);
    const auto digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
    m_DataPort = edit("1005", QStringLiteral("UPD порт данных"), QString::number(connection.dataPort));
    m_DataPort->setValidator(digits);
    m_VoicePort = edit("1013", QStringLiteral("UDP порт голоса"), QString::number(connection.voicePort));
    m_VoicePort->setValidator(digits);
    m_User = edit("1011", QStringLiteral("Имя"), connection.user);
    m_User->setMaxLength(16);
    m_Password = edit("1012", QStringLiteral("Пароль"), connection.password);
    m_Password->setMaxLength(16);
    m_Password->setEchoMode(QLineEdit::Password);
    m_Ring = new QCheckBox(QStringLiteral("Озвучивать вызов диспечера"), this);
    m_Ring->setObjectName("1024");
    m_Ring->setChecked(connection.onRingIn);
    connect(m_Ring, &QCheckBox::clicked, this, [this] { m_Changed = true; });
    form->addRow(m_Ring);
    // Setting the texts above came before the connections: nothing is changed yet.
    m_Changed = false;

    auto* save = new QPushButton(QStringLiteral("Сохранить"), this);
    save->setObjectName("1");
    save->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отменить"), this);
    cancel->setObjectName("2");
    connect(save, &QPushButton::clicked, this, &CParDisp::OnOK);
    connect(cancel, &QPushButton::clicked, this, &CParDisp::OnOK);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(save);
    buttons->addWidget(cancel);

    auto* inner = new QWidget;
    inner->setLayout(form);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setWidget(inner);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(scroll);
    layout->addLayout(buttons);
    platform::qt::KeepOnHandheldScreen(*this, platform::qt::kHandheldScreen);
}

void CParDisp::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    platform::qt::FitTextsToWidgets(*this);
}

BoxAnswer CParDisp::Box(const QString& text, BoxButtons buttons, BoxIcon icon)
{
    return m_Boxes.Show(text.toStdString(), buttons, icon);
}

bool CParDisp::Exchange()
{
    const auto port = [this](QLineEdit* e, std::uint16_t& out) {
        bool ok = false;
        const int v = e->text().toInt(&ok);
        if (!ok || v < 5000 || v > 63000) {
            Box(QString::fromStdString(IntegerRangePrompt(5000, 63000)), BoxButtons::Ok, BoxIcon::Warning);
            e->setFocus();
            e->selectAll();
            return false;
        }
        out = static_cast<std::uint16_t>(v);
        return true;
    };
    return port(m_DataPort, m_DataValue) && port(m_VoicePort, m_VoiceValue);
}

bool IsServerAddressText(const QString& text)
{
    const QStringList parts = text.trimmed().split('.');
    if (parts.size() != 4)
        return false;
    std::uint32_t ip = 0;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); }))
            return false;
        const uint v = part.toUInt();
        if (v > 255)
            return false;
        ip = (ip << 8) | v;
    }
    return ip != 0;
}

bool CParDisp::Store()
{
    const QString name = m_Name->text();
    if (m_OtherNames.contains(name, Qt::CaseSensitive)) {
        Box(QStringLiteral("Подключение с указанным именем уже заведено"), BoxButtons::Ok, BoxIcon::Warning);
        return false;
    }
    // A typed address is one the link can send to; an empty field is a connection still
    // without its server (refused when it connects).
    if (!m_Address->text().trimmed().isEmpty() && !IsServerAddressText(m_Address->text())) {
        Box(QStringLiteral("Неверный IP адрес сервера: нужны четыре числа от 0 до 255 через точку, не 0.0.0.0"),
            BoxButtons::Ok, BoxIcon::Warning);
        m_Address->setFocus();
        m_Address->selectAll();
        return false;
    }
    if (m_DataValue == m_VoiceValue) {
        Box(QStringLiteral("Порт данных не может быть равен порту звука"), BoxButtons::Ok, BoxIcon::Warning);
        return false;
    }
    m_Connection.name = name;
    m_Connection.serverIp = ParseIp(m_Address->text());
    m_Connection.dataPort = m_DataValue;
    m_Connection.voicePort = m_VoiceValue;
    m_Connection.user = m_User->text();
    m_Connection.password = m_Password->text();
    m_Connection.onRingIn = m_Ring->isChecked();
    return true;
}

void CParDisp::OnOK()
{
    if (m_Ending)
        return;
    if (m_EditMode && !m_Changed) {
        m_Ending = true;
        done(2);
        return;
    }
    switch (Box(QStringLiteral("Сохранить ?"), BoxButtons::YesNoCancel, BoxIcon::Question)) {
    case BoxAnswer::Yes:
        if (Exchange() && Store()) {
            m_Ending = true;
            done(1);
        }
        return;
    case BoxAnswer::No:
        m_Ending = true;
        done(2);
        return;
    default:
        return;
    }
}

void CParDisp::closeEvent(QCloseEvent* event)
{
    if (m_Ending) {
        event->accept();
        return;
    }
    event->ignore();
    OnOK();
}

void CMainFrame::SetDesignedSize(QSize size) { platform::qt::KeepOnHandheldScreen(*this, size); }

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("128");
    setWindowTitle(QStringLiteral("Pocketa"));
    platform::qt::KeepOnHandheldScreen(*this, platform::qt::kHandheldScreen);
    QMenu* menu = menuBar()->addMenu(QStringLiteral("Меню"));
    QMenu* modes = menu->addMenu(QStringLiteral("Режимы"));
    m_Exit = modes->addAction(QStringLiteral("Выход"));
    m_Exit->setData(kCmdExit);
    QMenu* help = menu->addMenu(QStringLiteral("Помощь"));
    m_About = help->addAction(QStringLiteral("О Pocketa..."));
    m_About->setData(kCmdAbout);
    connect(m_Exit, &QAction::triggered, this, &QWidget::close);
}

} // namespace pocketa::ui
