// What one test leaves behind never reaches the next: the reset around every test
// undoes each module's leftovers, the ones that once made tests depend on their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/environment.h"
#include "door/comm/port.h"
#include "door/session/session_record.h"
#include "platform/pc/intr.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/command_line.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/idle.h"
#include "support/program_state.h"

namespace {

TEST(ProgramState, ResetUndoesWhatATestLeftBehind) {
    ResetProgramState();
    // A start-up test under DESQview, a chat test halfway through its idle script, ...
    environmentState.multitaskerKind = kDesqview;
    environmentState.desqviewPresent = true;
    int hookRuns = 0;
    AddIdleHook([&] { ++hookRuns; });
    UseInstantIdle(true);
    UseFakeClock(TimeOfDay{23, 59, 0, 0});
    SetCommandLine(std::vector<std::string>{"/L", "/N3"});
    bool exitHandlerRan = false;
    PushExitHandler([&] { exitHandlerRan = true; });
    bool handlerCalled = false;
    SetIntrHandler(0x2F, [&](Registers&) { handlerCalled = true; });
    commState.fossilNoInit = true;
    doorSession.localMode = true;
    ConsoleWriteText("left over");

    ResetProgramState();

    EXPECT_EQ(environmentState.multitaskerKind, kNoMultitasker);
    EXPECT_FALSE(environmentState.desqviewPresent);
    EXPECT_FALSE(FakeClockInUse());
    EXPECT_EQ(ParamCount(), 0);
    EXPECT_FALSE(commState.fossilNoInit);
    EXPECT_FALSE(doorSession.localMode);
    EXPECT_EQ(ConsoleRowText(1).find("left over"), std::string::npos);
    Registers regs;
    regs.ax = 0x1600;
    Intr(0x2F, regs);
    EXPECT_FALSE(handlerCalled);
    EXPECT_EQ(regs.al, 0x00) << "the Linux layer answers again: no Windows";
    UseInstantIdle(true);
    IdleWait();
    EXPECT_EQ(hookRuns, 0);
    EXPECT_EQ(CatchHalt([] { Halt(0); }), 0);
    EXPECT_FALSE(exitHandlerRan);
    UseInstantIdle(false);
}

}  // namespace
