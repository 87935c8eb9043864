// Blokver: the remote console of a lift unit's service tool, through the dispatch server.

#include "consoles/blokver/blokver_dlg.h"
#include "consoles/common/ui/console_program.h"

int main(int argc, char** argv)
{
    ConsoleProgramInfo program{"Blokver", ConsoleVariant::Unit, true,
                               [](IConsoleLink& link, CMessageBoxService& boxes, ConsoleTiming timing) {
                                   return std::make_unique<CBlokverDlg>(link, boxes, timing);
                               }};
    return RunConsoleProgram(program, argc, argv);
}
