#pragma once

// Test-only: performs user actions on the main window from a list, one a line:
//   execute            press "Исполнить"
//   wait-idle          wait until no run goes on and "Исполнить" is enabled again
//   abort              press "Отменить"
//   screenshot <path>  save the window as a PNG
//   close              close the window
// Each action waits for the one before; the driver deletes itself with the window.

#include <QObject>
#include <QStringList>

class QDialog;
class QTimer;

class CScenaraTestDriver final : public QObject {
    Q_OBJECT

public:
    CScenaraTestDriver(QDialog& window, const std::vector<std::string>& actions);

private:
    void Step();

    QDialog& m_Window;
    QStringList m_Actions;
    QTimer* m_Timer;
};
