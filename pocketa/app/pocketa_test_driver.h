#pragma once

// Test hook of Pocketa (only with ZORV_TEST_HOOKS=1): runs a script of steps against its
// windows through the test-action runner (core/app/test_hooks.h) and writes what it saw to a
// record file. Steps, one a line:
//   connect NAME            choose NAME in the connection list and connect
//   wait-complete           until the tree is complete (30 s at most)
//   wait-counts T F C       until the three counter buttons show T, F and C (30 s at most)
//   wait-item TEXT          until the tree shows an item TEXT (30 s at most)
//   tree                    writes "tree" and every shown item as "item <depth> <text>"
//   shot PATH W H           the main frame at W x H pixels into a PNG file
//   click ID                clicks a button of the form (1020, 1021, 1022)
//   wait-dialog ID          until a modal dialog with that id is open (30 s at most)
//   open-unit COMMAND TEXT  the tree item TEXT's menu command (32777, 32771, 32772)
//   click-dialog ID         clicks a button of the open modal dialog
//   wait-text ID TEXT       until the open dialog's button or text field ID shows TEXT (a
//                           progress bar: until its value is at least TEXT; a console's
//                           panel or display: its lines, trailing blanks cut, joined by '|')
//   grab-dialog PATH W H    the open modal dialog at W x H into a PNG file
//   dialog-rows             writes "row <text>" for every row of the open error list
//   close-dialog            closes the open modal dialog
//   ok-dialog               the open dialog's OK (a console sends its exit message)
//   wait-closed             until no modal dialog is open (30 s at most)
//   wait-sent               until everything queued toward the server has gone out (30 s at
//                           most): the program's exit drops what is still queued
//   quit                    the menu's exit
// A step that gives up writes "timeout <step>" (a text wait: "shown <text>" after it) and
// ends the script.

#include "core/shell/test_action_timer.h"

#include <QObject>

#include <string>
#include <vector>

namespace pocketa::app {

class CPocketaApp;

class CPocketaTestDriver final : public QObject {
public:
    CPocketaTestDriver(CPocketaApp& app, const std::string& actionsFile, std::string recordFile);
    // The connection list's steps run from inside its dialog.
    void Begin();

private:
    ::app::TestVerbs Verbs();
    bool WaitText(const std::vector<std::string>& words, const std::string& text);
    void Write(const std::string& line) const;

    CPocketaApp& m_App;
    std::string m_Record;
    std::string m_Shown; // what a text wait saw last
    shell::TestActionTimer m_Timer;
};

} // namespace pocketa::app
