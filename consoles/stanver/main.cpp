// Stanver: the remote console of a lift control station's service tool, through the dispatch
// server.

#include "consoles/common/ui/console_program.h"
#include "consoles/stanver/stanver_dlg.h"

int main(int argc, char** argv)
{
    ConsoleProgramInfo program{"Stanver", ConsoleVariant::Station, false,
                               [](IConsoleLink& link, CMessageBoxService& boxes, ConsoleTiming timing) {
                                   return std::make_unique<CStanverDlg>(link, boxes, timing);
                               }};
    return RunConsoleProgram(program, argc, argv);
}
