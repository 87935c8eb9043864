#pragma once

// Test-only: plays a file of user actions against the main window, one a line:
//   wait <field>=<value>  until the window's state shows that value (fields as in "state")
//   state <path>          appends the window's state as one line:
//                         criterion=..|measured=..|average=..|attempts=..|enabled=0/1|check=0/1|
//                         read=0/1|measure=0/1|save=0/1|valid=0/1|pending=0/1|title=..
//   read | measure | save press the button (once it is enabled)
//   check | uncheck       click the check box (once it can be used and is not so already)
//   drag <percent>        press the mouse on the scale's marker, move to the percent, release
//   screenshot <path>     the window as a PNG
//   close                 close the window
// A step that cannot be done yet is tried again every 20 ms, for at most 30 s; then the
// window closes.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <string>
#include <vector>

class CVocalisDlg;

// The window's state as the "state" action writes it.
std::string VocalisStateLine(const CVocalisDlg& dialog);

class CVocalisTestDriver final : public QObject {
public:
    CVocalisTestDriver(CVocalisDlg& dialog, std::vector<std::string> actions);

private:
    struct Action {
        std::string verb;
        std::string argument;
    };
    void OnTick();
    bool Perform(const Action& action);

    QPointer<CVocalisDlg> m_Dialog;
    std::vector<Action> m_Script;
    std::size_t m_At = 0;
    int m_Tries = 0;
    QTimer m_Ticker;
};
