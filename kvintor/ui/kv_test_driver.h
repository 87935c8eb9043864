#pragma once

// Test-only: plays a file of user actions against Kvintor's windows, one a line, always on
// the topmost modal window (the main dialog or the tool dialog it runs):
//   type <object> <text>       the text into the combo box or edit of that object name
//   click <object>             press the button of that name once it is enabled
//   wait-text <object> <text>  until the button, edit or cell of that name shows the text
//   slot <n> <item>            the slot menu's item (its id) for slot n, once the slot is known
//   image <path>               the file the firmware window's open dialog will answer
//   screenshot <path>          the window as a PNG
//   close                      close the window
// Each step waits in real time (polling) and gives up after a bound, closing the main
// window. Each step done is written to stderr as "test driver: done <line>".

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <string>
#include <vector>

class CKvintorDlg;
class QWidget;

class CKvintorTestDriver final : public QObject {
public:
    CKvintorTestDriver(CKvintorDlg& dialog, std::vector<std::string> actions);

private:
    void Tick();
    bool Step(const std::string& action, const std::string& argument);
    QWidget* Window() const;

    QPointer<CKvintorDlg> m_Dialog;
    std::vector<std::string> m_Actions;
    std::size_t m_Next = 0;
    int m_Ticks = 0;
    std::string m_Image;
    QTimer m_Timer;
};
