#pragma once

// Test-only: plays a file of user actions against the main window, one a line:
//   wait-idle            until no job runs and both buttons are enabled
//   save | load          press the button (when it is enabled)
//   cancel               press the button of the running job ("Отменить")
//   wait-title <text>    until the title holds the text
//   wait-link-call       until the running job is inside a call to the server
//   screenshot <path>    the window as a PNG
//   close                close the window
// Each step waits in real time (polling) and gives up after a bound, closing the window. Each
// step done is written to stderr as "test driver: done <steady clock ms> <line>".

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <string>
#include <vector>

class CSollixDlg;

class CSollixTestDriver final : public QObject {
public:
    CSollixTestDriver(CSollixDlg& dialog, std::vector<std::string> actions);

private:
    void Tick();
    bool Step(const std::string& action, const std::string& argument);

    QPointer<CSollixDlg> m_Dialog;
    std::vector<std::string> m_Actions;
    std::size_t m_Next = 0;
    int m_Ticks = 0;
    QTimer m_Timer;
};
