#pragma once

// Test hook of the console programs: runs a script of steps against their windows through
// the test-action runner (core/app/test_hooks.h) and writes what it saw to the record file.
// Steps, one a line:
//   connect IP PORT USER PASSWORD SUBNET UM SLOT ADDRESS   fill the connection dialog, connect
//   wait TEXT         until the console's display has held TEXT (lines joined by "|") since the
//                     step before. Every text the display is given counts, also one that the
//                     next pack of the same pass replaces; the unit's bit view reads
//                     "channel <letter>".
//   key ID            click a console key
//   shot PATH W H     the console at W x H pixels into a PNG file
//   ok                the console's OK (exit message, close)
// A step that gives up writes "timeout <step>" (a wait: "timeout TEXT shown <display>") and
// ends the script.

#include "core/shell/test_action_timer.h"

#include <QObject>

#include <string>
#include <vector>

class CConsoleDlg;

class CConsoleTestDriver final : public QObject {
public:
    CConsoleTestDriver(const std::string& actionsFile, std::string recordFile);

    // The console whose display the waits read, from its first text on.
    void Watch(CConsoleDlg& console);

private:
    app::TestVerbs Verbs();
    void Sample(CConsoleDlg& console);
    void Write(const std::string& line) const;

    std::string m_Record;
    std::vector<std::string> m_Seen; // display texts since the last step
    shell::TestActionTimer m_Timer;
};
