#include "core/shell/about_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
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
    m_Line = new QLabel(line, this);
    m_Line->setObjectName(QStringLiteral("line"));
    m_Version->setObjectName(QStringLiteral("version"));
    m_Version->setReadOnly(true);
    m_Version->setText(QString::fromStdString(FormatProductVersion(version)));
    m_Buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    m_Buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(m_Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    m_Layout = new QGridLayout(this);
    Arrange(false);
    setWindowIcon(shown);
}

void CAboutDlg::Arrange(bool portrait)
{
    m_Portrait = portrait;
    for (QWidget* w : {static_cast<QWidget*>(m_Icon), static_cast<QWidget*>(m_Line), static_cast<QWidget*>(m_Version),
                       static_cast<QWidget*>(m_Buttons)})
        m_Layout->removeWidget(w);
    m_Line->setWordWrap(portrait);
    if (portrait) {
        // One above the other: the screen is narrower than high.
        m_Layout->addWidget(m_Icon, 0, 0, Qt::AlignTop);
        m_Layout->addWidget(m_Line, 0, 1);
        m_Layout->addWidget(m_Version, 1, 0, 1, 2);
        m_Layout->addWidget(m_Buttons, 2, 0, 1, 2, Qt::AlignCenter);
        m_Layout->setColumnStretch(1, 1);
        m_Layout->setRowStretch(3, 1);
    } else {
        m_Layout->addWidget(m_Icon, 0, 0, 2, 1, Qt::AlignTop);
        m_Layout->addWidget(m_Line, 0, 1);
        m_Layout->addWidget(m_Version, 1, 1);
        m_Layout->addWidget(m_Buttons, 0, 2, 2, 1, Qt::AlignTop);
        m_Layout->setColumnStretch(1, 0);
        m_Layout->setRowStretch(3, 0);
    }
}

void CAboutDlg::FollowScreen()
{
    const QScreen* shown = screen();
    const bool portrait = shown != nullptr && shown->size().width() < shown->size().height();
    if (portrait != m_Portrait)
        Arrange(portrait);
}

void CAboutDlg::showEvent(QShowEvent* event)
{
    FollowScreen();
    QDialog::showEvent(event);
}

void CAboutDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FollowScreen();
}

QString CAboutDlg::VersionText() const { return m_Version->text(); }
