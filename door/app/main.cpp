// murvane: the door. A BBS starts it for one caller after writing a drop file.
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/environment.h"
#include "door/app/door_main.h"
#include "door/app/ibbs.h"
#include "door/app/wall_print.h"
#include "door/comm/port.h"
#include "door/comm/uart.h"
#include "platform/lines/line.h"
#include "platform/pc/int14.h"
#include "platform/pc/intr.h"
#include "platform/runtime/command_line.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/program_options.h"

namespace {

// The text of --help; the line forms and the wall formats come from their own tables.
std::string Usage() {
    // The promises made here are kept elsewhere: PrintWall returns the 0 and 1 of --print-wall,
    // the two verbs return those of the shared wall. Change the text and the code together.
    return "Usage: murvane [node] [/switches] [--com<N>=<line>[@<addr>,<irq>]]...\n"
           "       murvane " + WallOptionForm() + "\n"
           "       murvane --ibbs-import | --ibbs-check\n"
           "\n"
           "The one-liner wall door. Run it in the door's directory, which holds MURVANE.CFG\n"
           "(written by kestrim), MURVANE.DAT (the control file), LINERS.DAT (the wall, created\n"
           "when missing) and the header screen HEADER.ANS / HEADER.ASC / HEADER.MUS / HEADER.\n"
           "\n"
           "Switches (case-blind, glued to their argument):\n"
           "  /B<bps>   lock the port speed         /C<n>   COM port\n"
           "  /L        local session               /F, /H  maintenance session\n"
           "  /M<xx>    control file MURVANExx.DAT  /N<n>   node number\n"
           "  /P<dir>   drop-file directory         /R      RIP in a local session\n"
           "  /V        local screen off            /W      network time slices\n"
           "  A first parameter that is a number gives the node of a LOCAL session.\n"
           "\n"
           "Wiring (where COM<N>, N = 1 to 4, leads; the default is /dev/ttyS<N-1>):\n" +
           LineFormsHelp() +
           "  @<addr>,<irq> after the line places the UART (hexadecimal address).\n"
           "  With BBSTYPE DOOR32 the caller's line is the descriptor DOOR32.SYS names, unless a\n"
           "  --com1= option gives one.\n"
           "\n"
           "The wall outside the door: --print-wall[=FORMAT] prints LINERS.DAT to standard\n"
           "output and ends, touching no line and no terminal (it never creates the store):\n" +
           WallFormatsHelp() +
           "  An empty slot prints nothing in ansi, utf8 and html.\n"
           "  Exit code 0 when printed, 1 when LINERS.DAT is missing, damaged or unreadable or\n"
           "  the output could not be written (the reason on standard error).\n"
           "\n"
           "The wall shared with other boards (IBBS in MURVANE.DAT): --ibbs-import merges what\n"
           "arrived and sends the posts that wait; --ibbs-check shows the set-up. Exit code 0\n"
           "when all went well, 1 otherwise (the reason on standard error).\n"
           "\n"
           "Exit codes: 0 on every orderly end (the caller done, a hang-up, the time up, the\n"
           "sysop's eject, a start-up failure shown as ERROR); 2 for an unknown or malformed\n"
           "option; 2, 3, 5, 100, 101 or 103 for a file error (\"Runtime error N\").\n"
           "The manual page: man murvane (murvane(1)).\n"
           "\n"
           "  --help     this text          --version  the version\n";
}

}  // namespace

int main(int argc, char** argv) {
    // TakePlatformOptions is given neither argc nor argv, so the command line has to be stored
    // before it runs.
    SetCommandLine(argc, argv);
    // The takers are asked in turn and the first true ends the search. True means "this option is
    // mine", not "it is valid": --print-wall=xml is claimed by TakeWallOption with error filled
    // in, and the wiring parser never sees it.
    const auto takeOption = [](std::string_view option, std::string& error) {
        return TakeWallOption(option, error) || TakeIbbsOption(option, error) ||
               ParseWiringOption(option, error);
    };
    // A code of 0 or more ends the program with that code; a negative one means carry on.
    if (int code = TakePlatformOptions("murvane", Usage(), takeOption); code >= 0) return code;
    // These three return before signal handlers, PC services or a console are set up, so they
    // leave the terminal as it was. Only one runs: given together, printing goes before the import
    // and the import before the check.
    if (wallPrintState.requested) return PrintWall();
    if (ibbsVerbState.importRequested) return IbbsImportVerb();
    if (ibbsVerbState.checkRequested) return IbbsCheckVerb();

    InstallSignalHandlers();
    InstallPcServices();
    Int14Install();
    // When standard input and output are the caller's line, they cannot show the sysop's screen as
    // well, so the console starts without a terminal.
    if (StdioIsLine())
        ConsoleStartHeadless();
    else
        ConsoleStartTerminal();
    // Registered before DoorMain, so that an end from deep inside the door still closes the lines.
    PushExitHandler(CloseAllLines);
    // A line that cannot be opened, or one that waits for its caller, is reported on the
    // sysop's screen, shown at once since the wait may be long.
    SetLineReporter([](const std::string& text) {
        ConsoleWriteText(text);
        ConsoleLineEnd();
        ConsoleRefresh();
    });

    // DoorMain counts on a fresh port and environment state, so these resets stay ahead of it.
    UartReset();
    CommReset();
    EnvironmentReset();
    // If DoorMain returns, main runs off its end, which in C++ gives exit code 0.
    DoorMain();
}
