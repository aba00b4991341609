/*
 * Puts the process-wide state of the linked layers back to its starting values, so that one test
 * cannot influence the next. The old console is stopped first, then the runtime and the simulated
 * machine are reset, and a headless console is started on top of them. The port drivers, the door
 * session and the editor kit follow.
 */
#include "support/program_state.h"

#include <string>
#include <vector>

#include "console/ansi.h"
#include "console/console.h"
#include "console/environment.h"
#include "door/comm/digi.h"
#include "door/comm/fossil.h"
#include "door/comm/port.h"
#include "door/comm/uart.h"
#include "door/session/input.h"
#include "door/session/output.h"
#include "door/session/session_record.h"
#include "door/session/startup.h"
#include "door/session/supervision.h"
#include "editor/kit.h"
#include "platform/dos/files.h"
#include "platform/lines/line.h"
#include "platform/pc/far_memory.h"
#include "platform/pc/int14.h"
#include "platform/pc/intr.h"
#include "platform/pc/machine.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/command_line.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/idle.h"

namespace {

// ADD_FAILURE does not end the test, so it runs on after a report.
void ReportUartState(int com, const char* fault) { ADD_FAILURE() << "COM" << com << ": " << fault; }

}  // namespace

void ResetProgramState() {
    ConsoleStop();
    WiringReset();

    SetCommandLine(std::vector<std::string>{});
    ExitChainReset();
    UseRealClock();
    IdleReset();
    RecordFilesReset();

    IntrReset();
    FarMemoryReset();
    MachineReset();
    MachineCheckEveryAccess(ReportUartState);
    Int14Install();

    ConsoleStartHeadless();
    AnsiStateReset();

    UartReset();
    CommReset();
    FossilReset();
    DigiReset();
    EnvironmentReset();

    DoorSessionReset();
    StartupReset();
    OutputReset();
    InputReset();
    SupervisionReset();

    KitReset();
}
