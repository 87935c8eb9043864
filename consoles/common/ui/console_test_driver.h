#pragma once

// Test hook of the console programs: runs a script of steps against their windows, one step
// per 50 ms, and writes what it saw to the record file. Steps, one a line:
//   connect IP PORT USER PASSWORD SUBNET UM SLOT ADDRESS   fill the connection dialog, connect
//   wait TEXT         until the console's display has held TEXT (lines joined by "|") since the
//                     step before; 30 s at most. The display is sampled after every event;
//                     the unit's bit view reads "channel <letter>".
//   key ID            click a console key
//   shot PATH W H     the console at W x H pixels into a PNG file
//   ok                the console's OK (exit message, close)
// A wait that runs out writes "timeout TEXT shown <display>" and ends the script.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <string>
#include <vector>

class CConsoleTestDriver final : public QObject {
public:
    CConsoleTestDriver(const std::string& actionsFile, std::string recordFile);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Step();
    void Sample();
    void Write(const std::string& line) const;

    std::vector<std::string> m_Lines;
    std::size_t m_Next = 0;
    std::string m_Record;
    QTimer m_Timer;
    bool m_Waiting = false;
    std::vector<std::string> m_Seen; // display texts since the last step
    std::chrono::steady_clock::time_point m_WaitStart;
};
