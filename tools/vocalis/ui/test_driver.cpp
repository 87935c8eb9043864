#include "tools/vocalis/ui/test_driver.h"
#include "platform/file_writer.h"

#include "core/shell/test_action_timer.h"
#include "tools/vocalis/ui/level_ggs.h"
#include "tools/vocalis/ui/vocalis_dlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <cstdlib>
#include <fstream>

namespace {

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

namespace {

app::TestVerbs VocalisVerbs(CVocalisDlg& dialog)
{
    const auto press = [&dialog](int id) {
        QPushButton* button = dialog.Button(id);
        if (!button->isEnabled())
            return false;
        button->click();
        return true;
    };
    const auto check = [&dialog](bool on) {
        QCheckBox* box = dialog.EnableCheck();
        if (!box->isEnabled() || box->isChecked() == on)
            return false;
        box->click();
        return true;
    };
    app::TestVerbs verbs;
    verbs["wait"] = [&dialog](const app::TestAction& a) {
        const std::string line = "|" + VocalisStateLine(dialog) + "|";
        return line.find("|" + a.argument + "|") != std::string::npos;
    };
    verbs["state"] = [&dialog](const app::TestAction& a) {
        return platform::AppendToFile(a.argument, VocalisStateLine(dialog) + '\n') == 0;
    };
    verbs["read"] = [press](const app::TestAction&) { return press(CVocalisDlg::kReadButton); };
    verbs["measure"] = [press](const app::TestAction&) { return press(CVocalisDlg::kMeasureButton); };
    verbs["save"] = [press](const app::TestAction&) { return press(CVocalisDlg::kSaveButton); };
    verbs["check"] = [check](const app::TestAction&) { return check(true); };
    verbs["uncheck"] = [check](const app::TestAction&) { return check(false); };
    verbs["drag"] = [&dialog](const app::TestAction& a) {
        CLevelGGS* scale = dialog.Scale();
        if (!scale->GetValues().valid)
            return false;
        const vocalis::ScaleArea area = scale->Area();
        const int y = (area.top + area.bottom) / 2;
        const QPoint from(vocalis::PercentX(area, scale->GetValues().criterion), y);
        const QPoint to(vocalis::PercentX(area, std::atoi(a.argument.c_str())), y);
        SendMouse(scale, QEvent::MouseButtonPress, from, Qt::LeftButton);
        SendMouse(scale, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        SendMouse(scale, QEvent::MouseMove, to, Qt::LeftButton);
        SendMouse(scale, QEvent::MouseButtonRelease, to, Qt::NoButton);
        return true;
    };
    verbs["close"] = [&dialog](const app::TestAction&) {
        dialog.reject();
        return true;
    };
    return verbs;
}

} // namespace

void StartVocalisTestDriver(CVocalisDlg& dialog, const std::vector<std::string>& actions)
{
    shell::StartDialogTestActions(dialog, actions, VocalisVerbs(dialog));
}
