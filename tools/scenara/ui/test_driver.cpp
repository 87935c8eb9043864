#include "tools/scenara/ui/test_driver.h"

#include "tools/scenara/ui/scenara_dlg.h"

#include <QPushButton>
#include <QTimer>

namespace {
constexpr int kPollMs = 20;
}

CScenaraTestDriver::CScenaraTestDriver(QDialog& window, const std::vector<std::string>& actions)
    : QObject(&window), m_Window(window), m_Timer(new QTimer(this))
{
    for (const std::string& a : actions)
        if (!a.empty())
            m_Actions << QString::fromStdString(a);
    m_Timer->setInterval(kPollMs);
    connect(m_Timer, &QTimer::timeout, this, &CScenaraTestDriver::Step);
    m_Timer->start();
}

void CScenaraTestDriver::Step()
{
    auto* dialog = qobject_cast<CScenaraDlg*>(&m_Window);
    if (m_Actions.isEmpty() || dialog == nullptr || !m_Window.isVisible())
        return;
    const QString action = m_Actions.front();
    if (action == QLatin1String("wait-idle")) {
        if (!dialog->ExecuteButton()->isEnabled())
            return;
    } else if (action == QLatin1String("execute")) {
        dialog->ExecuteButton()->click();
    } else if (action == QLatin1String("abort")) {
        dialog->AbortButton()->click();
    } else if (action.startsWith(QLatin1String("screenshot "))) {
        m_Window.grab().save(action.mid(11));
    } else if (action == QLatin1String("close")) {
        m_Actions.pop_front();
        m_Window.close();
        return;
    }
    m_Actions.pop_front();
}
