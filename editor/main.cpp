// kestrim: the sysop's configuration editor for the Murvane door. Run it in the door's
// directory; it takes no parameters of its own.
#include <cstdio>
#include <string>

#include "console/console.h"
#include "editor/editor_main.h"
#include "platform/command_line.h"
#include "platform/halt.h"
#include "platform/intr.h"
#include "platform/stdout_terminal.h"

namespace {

const char* const kUsage =
    "Usage: kestrim\n"
    "\n"
    "The configuration editor of the Murvane door. Run it in the door's directory on the\n"
    "sysop's terminal (80 x 25). It reads and writes:\n"
    "  MURVANE.CFG  the settings record: colours of new liners and authors, the three\n"
    "               prompts and their positions, every liner's and author's position, and\n"
    "               the drop-file path (created with its defaults when missing)\n"
    "  MURVANE.DAT  the control file: kestrim writes BBSTYPE, BBSNAME, LOCKBAUD, COMPORT\n"
    "               or a PORTn line, and MONO; every other line you wrote by hand is kept\n"
    "               (created when missing)\n"
    "Nothing is written until Q (Save & Quit); X quits without saving.\n"
    "\n"
    "  --help     this text          --version  the version\n";

// The platform's own options; returns an exit code when the program should stop now.
int TakePlatformOptions() {
    for (int i = 1; i <= ParamCount(); ++i) {
        const std::string p = ParamStr(i);
        if (p.rfind("--", 0) != 0) continue;
        if (p == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (p == "--version") {
            std::puts("kestrim 1.0");
            return 0;
        }
        std::fprintf(stderr, "kestrim: unknown option %s (see --help)\n", p.c_str());
        return 2;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    SetCommandLine(argc, argv);
    if (int code = TakePlatformOptions(); code >= 0) return code;

    InstallSignalHandlers();
    InstallPcServices();
    if (StdoutIsTerminal())
        ConsoleStartTerminal();
    else
        ConsoleStartHeadless();
    EditorMain();
}
