#pragma once
// The common stage of the session tests: the headless console with the session's window
// of rows 1 to 24, a recording port on the built-in driver's slot, the settable clock,
// an idle wait that returns at once, and every session module back at its start.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "console/ansi.h"
#include "console/console.h"
#include "door/comm/port.h"
#include "door/session/input.h"
#include "door/session/output.h"
#include "door/session/session_record.h"
#include "door/session/supervision.h"
#include "platform/pc/intr.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/idle.h"
#include "support/port_double.h"
#include "support/program_state.h"

inline constexpr std::string_view kEsc = "\x1b";

class SessionTest : public ProgramTest {
protected:
    void SetUp() override {
        ConsoleSetWindow(1, kScreenRows - 1);
        port.InstallAs(CommDriver::UartDriver);
        UseFakeClock(TimeOfDay{12, 0, 0, 0});
        // The PC has no multitasker: a time slice is the idle wait.
        UseInstantIdle(true);
        doorSession.startTime = SessionTime{12, 0, 0};
        doorSession.minutesAllowed = 60;
        doorSession.graphicsMode = kAnsi;
    }

    // Steps run one at a time, each when the door next gives a time slice away, that is
    // when it has waited for a key for a while: keys for a later moment, looks at the
    // screen in the middle of a wait. When the script is used up the test has gone wrong;
    // it fails and an Esc and an Enter are offered so that the wait ends.
    void WhenIdle(std::deque<std::function<void()>> steps) {
        idleSteps = std::move(steps);
        if (idleHook != 0) return;
        idleHook = AddIdleHook([this] {
            if (idleSteps.empty()) {
                ADD_FAILURE() << "the door waited for more keys than the test gives";
                ConsoleQueueKeys("\x1b\r");
                return;
            }
            auto step = std::move(idleSteps.front());
            idleSteps.pop_front();
            step();
        });
    }

    // Lets time pass until the time of day reads `when`: the clock runs, it is not set,
    // so the session's monotonic count moves with it.
    static void ClockRunsTo(TimeOfDay when) {
        constexpr std::uint32_t kDayMs = 24u * 60 * 60 * 1000;
        const auto ms = [](const TimeOfDay& t) {
            return ((t.hour * 60u + t.minute) * 60u + t.second) * 1000u + t.hundredths * 10u;
        };
        AdvanceFakeClock((ms(when) + kDayMs - ms(GetTimeOfDay())) % kDayMs);
    }

    static std::string Row(int row) {
        std::string text = ConsoleRowText(row);
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }

    PortDouble port;
    std::deque<std::function<void()>> idleSteps;
    int idleHook = 0;
};
