// A caller who stops reading: every driver's wait for the line asks the port interface
// on each turn whether the wait is over, gives the byte up when it is, and an ending
// signal ends the program from inside the wait and cuts the exit chain's drain short.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "door/comm/digi.h"
#include "door/comm/fossil.h"
#include "door/comm/port.h"
#include "door/comm/uart.h"
#include "platform/lines/line.h"
#include "platform/lines/memory_line.h"
#include "platform/pc/far_memory.h"
#include "platform/pc/int14.h"
#include "platform/pc/intr.h"
#include "platform/pc/machine.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/idle.h"
#include "support/program_state.h"

namespace {

// A line whose peer takes nothing: everything written stays pending, and a flush sends
// none of it. The carrier stays.
class StuckLine : public MemoryLine {
public:
    StuckLine() { HoldOutput(true); }
    void Flush() override {}
};

struct SendWaitState {
    int asked = 0;
    int overAfter = 0;  // the check says "over" from this ask on
};
SendWaitState checks;

bool CountingCheck() { return ++checks.asked >= checks.overAfter; }

class SendWaitTest : public ProgramTest, public ::testing::WithParamInterface<CommDriver> {
protected:
    void SetUp() override {
        UseInstantIdle(true);
        SetIntrHandler(0x14, {});
        Int14Install();
        auto owned = std::make_unique<StuckLine>();
        line = owned.get();
        SetComLine(1, std::move(owned));
        checks = SendWaitState{};
        switch (GetParam()) {
            case CommDriver::UartDriver: SelectUart(); break;
            case CommDriver::FossilDriver: {
                std::string description;
                SelectFossil(description);
                break;
            }
            case CommDriver::DigiDriver: {
                std::string description;
                SelectDigi(description);
                break;
            }
        }
        OpenPort(1);
        ASSERT_TRUE(commState.openSucceeded);
        SetSpeed(38400);
    }
    void TearDown() override {
        ClosePort(1);
        UartCloseAll();
    }

    // Sends until the line holds this much, or the count runs out.
    void SendUntilPending(std::size_t pending, int most) {
        for (int i = 0; i < most && line->PendingOutput() < pending; ++i) SendByte('x');
    }

    StuckLine* line = nullptr;
};

// Every driver holds back what a stuck line cannot take (the UART's holding register, the
// resident driver's full buffer), so a send has to wait; the check ends each wait, and
// each later byte that would wait asks again rather than piling up on the line.
TEST_P(SendWaitTest, AWaitThatIsOverDropsTheByte) {
    checks.overAfter = 1;
    SetSendWaitCheck(CountingCheck);
    SendUntilPending(1u << 30, 200'000);
    const std::size_t held = line->PendingOutput();
    EXPECT_GT(checks.asked, 0);
    EXPECT_LT(held, 200'000u) << "the line took bytes it could not send";
    const int askedBefore = checks.asked;
    for (int i = 0; i < 100; ++i) SendByte('y');
    EXPECT_EQ(line->PendingOutput(), held);
    EXPECT_EQ(checks.asked, askedBefore + 100);
    DrainOutput();
}

// A check that is not over lets the wait go on: it is asked on every turn until it ends.
// The FOSSIL driver waits inside function 01h, out of the door's sight: the door asks once
// before it hands the byte over.
TEST_P(SendWaitTest, TheWaitAsksOnEveryTurn) {
    checks.overAfter = 1;
    SetSendWaitCheck(CountingCheck);
    SendUntilPending(1u << 30, 200'000);
    const std::size_t held = line->PendingOutput();
    checks = SendWaitState{0, 50};
    SendByte('z');
    if (GetParam() == CommDriver::FossilDriver) {
        EXPECT_EQ(checks.asked, 1);
        EXPECT_EQ(line->PendingOutput(), held + 1);
    } else {
        EXPECT_EQ(checks.asked, 50);
        EXPECT_EQ(line->PendingOutput(), held);
    }
}

// A signal that arrives while a send waits on a stuck line ends the program from the
// wait; the drain in the exit chain then gives up at once instead of waiting again.
TEST_P(SendWaitTest, AnEndingSignalEndsTheProgramFromInsideTheWait) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        alarm(10);
        InstallSignalHandlers();
        const int out = fds[1];
        PushExitHandler([out] {
            DrainOutput();
            (void)!write(out, "x", 1);
        });
        checks.overAfter = 1;
        SetSendWaitCheck(CountingCheck);
        SendUntilPending(1u << 30, 200'000);
        SetSendWaitCheck(nullptr);
        (void)!write(out, "r", 1);
        raise(SIGTERM);
        SendByte('s');
        _exit(3);
    }
    close(fds[1]);
    std::string report;
    char buffer[8];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(report, "rx");
}

INSTANTIATE_TEST_SUITE_P(EveryDriver, SendWaitTest,
                         ::testing::Values(CommDriver::UartDriver, CommDriver::FossilDriver,
                                           CommDriver::DigiDriver),
                         [](const ::testing::TestParamInfo<CommDriver>& info) {
                             switch (info.param) {
                                 case CommDriver::UartDriver: return std::string("Uart");
                                 case CommDriver::FossilDriver: return std::string("Fossil");
                                 case CommDriver::DigiDriver: return std::string("Digi");
                             }
                             return std::string("Unknown");
                         });

}  // namespace
