#pragma once

// Test hook of the console programs: runs a script of steps against their windows through
// the test-action runner (core/app/test_hooks.h) and writes what it saw to the record file.
// Steps, one a line:
//   connect IP PORT USER PASSWORD SUBNET UM SLOT ADDRESS   fill the connection dialog, connect
//   wait TEXT         until the console's display has held TEXT (lines joined by "|") since the
//                     step before. The display is sampled after every event; the unit's bit
//                     view reads "channel <letter>".
//   key ID            click a console key
//   shot PATH W H     the console at W x H pixels into a PNG file
//   ok                the console's OK (exit message, close)
// A step that gives up writes "timeout <step>" (a wait: "timeout TEXT shown <display>") and
// ends the script.

#include "core/shell/test_action_timer.h"

#include <QObject>

#include <string>
#include <vector>

class CConsoleTestDriver final : public QObject {
public:
    CConsoleTestDriver(const std::string& actionsFile, std::string recordFile);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    app::TestVerbs Verbs();
    void Sample();
    void Write(const std::string& line) const;

    std::string m_Record;
    std::vector<std::string> m_Seen; // display texts since the last step
    shell::TestActionTimer m_Timer;
};
