#include "core/shell/about_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

CAboutDlg::CAboutDlg(QWidget* parent, const QString& caption, const QIcon& icon, const QString& line,
                     const ProductVersion& version)
    : QDialog(parent), m_Icon(new QLabel(this)), m_Version(new QLineEdit(this))
{
    setWindowTitle(caption);
    setObjectName(QStringLiteral("about"));
    const QIcon shown = icon.isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : icon;
    m_Icon->setObjectName(QStringLiteral("icon"));
    m_Icon->setPixmap(shown.pixmap(32, 32));
    auto* text = new QLabel(line, this);
    text->setObjectName(QStringLiteral("line"));
    m_Version->setObjectName(QStringLiteral("version"));
    m_Version->setReadOnly(true);
    m_Version->setText(QString::fromStdString(FormatProductVersion(version)));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_Icon, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(text, 0, 1);
    layout->addWidget(m_Version, 1, 1);
    layout->addWidget(buttons, 0, 2, 2, 1, Qt::AlignTop);
    setWindowIcon(shown);
}

QString CAboutDlg::VersionText() const { return m_Version->text(); }
