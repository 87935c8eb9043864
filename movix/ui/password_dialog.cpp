#include "movix/ui/password_dialog.h"

#include <QFont>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>

#include "movix/model/movix_strings.h"

namespace {

constexpr int kPasswordDialogId = 5192;

// Dialog units of the dialog's font to pixels.
struct DialogUnits {
    int baseX;
    int baseY;
    int X(int du) const { return du * baseX / 4; }
    int Y(int du) const { return du * baseY / 8; }
};

} // namespace

CPassWD::CPassWD(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("passwordDialog"));
    setWindowTitle(QString::fromStdString(movix::LoadString(kPasswordDialogId)));
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    const QFontMetrics metrics(font());
    const DialogUnits du{std::max(1, metrics.averageCharWidth()), std::max(1, metrics.height())};
    setFixedSize(du.X(186), du.Y(42));

    m_Edit = new QLineEdit(this);
    m_Edit->setObjectName(QStringLiteral("password"));
    m_Edit->setEchoMode(QLineEdit::Password);
    m_Edit->setGeometry(du.X(5), du.Y(5), du.X(120), du.Y(14));

    auto* proceed = new QPushButton(QStringLiteral("Продолжить"), this);
    proceed->setObjectName(QStringLiteral("accept"));
    proceed->setGeometry(du.X(130), du.Y(5), du.X(50), du.Y(15));
    proceed->setDefault(true);
    proceed->setAutoDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отменить"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setGeometry(du.X(130), du.Y(20), du.X(50), du.Y(14));
    cancel->setAutoDefault(false);

    connect(proceed, &QPushButton::clicked, this, [this] {
        DoDataExchange();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_Edit->setFocus();
}

CPassWD::~CPassWD() { std::fill(m_strPassword.begin(), m_strPassword.end(), '\0'); }

void CPassWD::DoDataExchange() { m_strPassword = m_Edit->text().toStdString(); }

std::optional<std::string> CPassWD::Ask(QWidget* parent)
{
    CPassWD dialog(parent);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    std::optional<std::string> typed = dialog.m_strPassword;
    dialog.m_Edit->clear();
    return typed;
}
