#include "kvintor/ui/find_port.h"
#include "core/shell/title_fit.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include "kvintor/ui/kv_app.h"

#include <QApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

CFindPort::CFindPort(CKvintorApp& app, std::vector<std::string> ports, QWidget* parent)
    : QDialog(parent), m_App(app), m_Search(app.Services(), std::move(ports))
{
    shell::KeepTitleReadable(*this);
    setWindowTitle(kvintor::Text(kvintor::ids::kPortSearchTitle));
    setObjectName("4132");
    auto* busy = new QProgressBar;
    busy->setObjectName("4016");
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    m_Port = new QLineEdit;
    m_Port->setObjectName("4017");
    m_Port->setReadOnly(true);
    m_Speed = new QLineEdit;
    m_Speed->setObjectName("4018");
    m_Speed->setReadOnly(true);
    auto* cancel = new QPushButton(kvintor::Text(kvintor::ids::kCancelButton));
    auto* form = new QFormLayout;
    form->addRow(kvintor::Text(kvintor::ids::kPortLabel), m_Port);
    form->addRow(kvintor::Text(kvintor::ids::kSpeedLabel), m_Speed);
    auto* all = new QVBoxLayout(this);
    all->addWidget(busy);
    all->addLayout(form);
    all->addWidget(cancel, 0, Qt::AlignRight);
    connect(cancel, &QPushButton::clicked, this, &CFindPort::reject);
    m_Timer = new QTimer(this);
    m_Timer->setInterval(kStepPeriod);
    connect(m_Timer, &QTimer::timeout, this, &CFindPort::Step);
}

CFindPort::~CFindPort() = default;

QString CFindPort::PortText() const { return m_Port->text(); }
QString CFindPort::SpeedText() const { return m_Speed->text(); }

void CFindPort::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Start();
}

void CFindPort::Start(bool timed)
{
    if (m_Started)
        return;
    m_Started = true;
    if (m_Search.Begin() == PortSearch::Result::NotFound) {
        QTimer::singleShot(0, this, [this] { Finish(kNotFound); });
        return;
    }
    if (!timed)
        return;
    QTimer::singleShot(1, this, &CFindPort::Step);
    m_Timer->start();
}

void CFindPort::Step()
{
    if (m_Done)
        return;
    const PortSearch::Result r = m_Search.Step();
    m_Port->setText(QString::fromStdString(m_Search.CurrentPort()));
    m_Speed->setText(QString::number(m_Search.CurrentSpeed()));
    if (r == PortSearch::Result::Found)
        Finish(kFound);
    else if (r == PortSearch::Result::NotFound)
        Finish(kNotFound);
}

void CFindPort::Finish(int result)
{
    if (m_Done)
        return;
    m_Done = true;
    m_Timer->stop();
    QApplication::beep();
    done(result);
}

void CFindPort::reject()
{
    if (!m_Done) {
        m_Done = true;
        m_Timer->stop();
        m_Search.Cancel();
    }
    done(kNotFound);
}
