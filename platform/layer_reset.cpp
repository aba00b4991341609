/*
 * Runs the platform modules' resets one after another, then installs the int 14h driver again,
 * because a starting program finds it resident.
 */
#include "platform/layer_reset.h"

#include <string>
#include <vector>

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

void ResetPlatformState() {
    WiringReset();

    SetCommandLine(std::vector<std::string>{});
    ExitChainReset();
    SetRunErrorWriter(nullptr);
    UseRealClock();
    IdleReset();
    RecordFilesReset();

    IntrReset();
    FarMemoryReset();
    MachineReset();
    // Comes after IntrReset and MachineReset, so that the driver is installed on the interrupt
    // table and machine they leave behind.
    Int14Install();
}
