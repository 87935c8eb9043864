#include "tools/vocalis/ui/test_driver.h"

#include "tools/vocalis/ui/level_ggs.h"
#include "tools/vocalis/ui/vocalis_dlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <cstdio>
#include <fstream>

namespace {

constexpr int kTickMs = 20;
constexpr int kMaxTries = 30 * 1000 / kTickMs;

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

std::string VocalisStateLine(const CVocalisDlg& dialog)
{
    const auto flag = [](bool on) { return on ? "1" : "0"; };
    const auto edit = [&dialog](int id) { return dialog.Edit(id)->text().toStdString(); };
    const vocalis::View& v = dialog.Session().GetView();
    std::string line = "criterion=" + edit(CVocalisDlg::kCriterionEdit);
    line += "|measured=" + edit(CVocalisDlg::kMeasuredEdit);
    line += "|average=" + edit(CVocalisDlg::kAverageEdit);
    line += "|attempts=" + edit(CVocalisDlg::kAttemptsEdit);
    line += std::string("|enabled=") + flag(dialog.EnableCheck()->isChecked());
    line += std::string("|check=") + flag(dialog.EnableCheck()->isEnabled());
    line += std::string("|read=") + flag(dialog.Button(CVocalisDlg::kReadButton)->isEnabled());
    line += std::string("|measure=") + flag(dialog.Button(CVocalisDlg::kMeasureButton)->isEnabled());
    line += std::string("|save=") + flag(dialog.Button(CVocalisDlg::kSaveButton)->isEnabled());
    line += std::string("|valid=") + flag(v.criterionValid);
    line += std::string("|pending=") + flag(dialog.Session().WritesPending());
    // Last: the spinner puts a '|' into the title.
    line += "|title=" + dialog.windowTitle().toStdString();
    return line;
}

CVocalisTestDriver::CVocalisTestDriver(CVocalisDlg& dialog, std::vector<std::string> actions)
    : QObject(&dialog), m_Dialog(&dialog)
{
    for (const std::string& line : actions) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto blank = line.find(' ');
        m_Script.push_back({line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1)});
    }
    connect(&m_Ticker, &QTimer::timeout, this, &CVocalisTestDriver::OnTick);
    m_Ticker.start(kTickMs);
}

void CVocalisTestDriver::OnTick()
{
    if (!m_Dialog || m_At >= m_Script.size()) {
        m_Ticker.stop();
        return;
    }
    if (Perform(m_Script[m_At])) {
        ++m_At;
        m_Tries = 0;
    } else if (++m_Tries > kMaxTries) {
        std::fprintf(stderr, "test driver: no \"%s %s\"\n", m_Script[m_At].verb.c_str(),
                     m_Script[m_At].argument.c_str());
        m_Ticker.stop();
        m_Dialog->reject();
    }
}

bool CVocalisTestDriver::Perform(const Action& action)
{
    CVocalisDlg& dialog = *m_Dialog;
    const std::string& verb = action.verb;
    if (verb == "wait") {
        const std::string line = "|" + VocalisStateLine(dialog) + "|";
        return line.find("|" + action.argument + "|") != std::string::npos;
    }
    if (verb == "state") {
        std::ofstream(action.argument, std::ios::app) << VocalisStateLine(dialog) << '\n';
        return true;
    }
    if (verb == "read" || verb == "measure" || verb == "save") {
        const int id = verb == "read" ? CVocalisDlg::kReadButton
            : verb == "measure"       ? CVocalisDlg::kMeasureButton
                                      : CVocalisDlg::kSaveButton;
        QPushButton* button = dialog.Button(id);
        if (!button->isEnabled())
            return false;
        button->click();
        return true;
    }
    if (verb == "check" || verb == "uncheck") {
        QCheckBox* box = dialog.EnableCheck();
        if (!box->isEnabled() || box->isChecked() == (verb == "check"))
            return false;
        box->click();
        return true;
    }
    if (verb == "drag") {
        CLevelGGS* scale = dialog.Scale();
        if (!scale->GetValues().valid)
            return false;
        const vocalis::ScaleArea area = scale->Area();
        const int y = (area.top + area.bottom) / 2;
        const QPoint from(vocalis::PercentX(area, scale->GetValues().criterion), y);
        const QPoint to(vocalis::PercentX(area, std::atoi(action.argument.c_str())), y);
        SendMouse(scale, QEvent::MouseButtonPress, from, Qt::LeftButton);
        SendMouse(scale, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        SendMouse(scale, QEvent::MouseMove, to, Qt::LeftButton);
        SendMouse(scale, QEvent::MouseButtonRelease, to, Qt::NoButton);
        return true;
    }
    if (verb == "screenshot") {
        dialog.grab().save(QString::fromStdString(action.argument), "PNG");
        return true;
    }
    if (verb == "close") {
        dialog.reject();
        return true;
    }
    std::fprintf(stderr, "test driver: unknown action \"%s\"\n", verb.c_str());
    return true;
}
