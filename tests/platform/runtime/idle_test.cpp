#include "platform/runtime/idle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/clock.h"

namespace {

TEST(Idle, HooksRunOnEveryWaitAndCanBeRemoved) {
    UseInstantIdle(true);
    int runs = 0;
    const int id = AddIdleHook([&] { ++runs; });
    IdleWait();
    IdleWait();
    RemoveIdleHook(id);
    IdleWait();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(IdleWaitCount(), 3);
    UseInstantIdle(false);
}

TEST(Idle, HookMayRemoveItselfWhileRunning) {
    UseInstantIdle(true);
    int runs = 0;
    int id = 0;
    id = AddIdleHook([&] {
        ++runs;
        RemoveIdleHook(id);
    });
    IdleWait();
    IdleWait();
    EXPECT_EQ(runs, 1);
    UseInstantIdle(false);
}

// Waiting input ends the wait at once; the byte stays for its reader.
TEST(Idle, ReadyDescriptorEndsTheWaitAtOnce) {
    UseRealClock();
    UseInstantIdle(false);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "k", 1), 1);
    AddIdleDescriptor(fds[0]);
    int serviced = 0;
    const int id = AddIdleHook([&] { ++serviced; });
    for (int i = 0; i < 100; ++i) IdleWait();
    EXPECT_EQ(serviced, 100);
    char byte = 0;
    EXPECT_EQ(read(fds[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'k');
    RemoveIdleHook(id);
    RemoveIdleDescriptor(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

// The wake hooks learn whether the wait ended with every descriptor quiet (its time was
// up), so that they may spare a look; input waiting, or a delay, is never quiet.
TEST(Idle, AWakeIsQuietOnlyWhenTheWaitsTimeRanOutOnQuietDescriptors) {
    UseRealClock();
    UseInstantIdle(false);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    AddIdleDescriptor(fds[0]);
    std::vector<bool> seen;
    const int id = AddWakeHook([&] { seen.push_back(IdleWakeFoundQuiet()); });
    WakeIdleWithin(1);
    IdleWait();
    ASSERT_EQ(write(fds[1], "k", 1), 1);
    WakeIdleWithin(1000);
    IdleWait();
    IdleDelay(1);
    EXPECT_EQ(seen, (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(IdleWakeFoundQuiet()) << "outside the wake hooks";
    RemoveWakeHook(id);
    RemoveIdleDescriptor(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

// A wait blocks only as long as it was allowed and the preparations need: a time slice
// given in passing only looks, the key wait's limit holds, the nearest limit wins.
TEST(Idle, TheNearestLimitOfTheWaitAndItsPreparationsHolds) {
    UseInstantIdle(true);
    int prepared = 0;
    int preparationLimit = kIdleNoLimit;
    const int id = AddIdlePreparation([&] {
        ++prepared;
        return preparationLimit;
    });
    struct Case {
        bool asked;
        int askedLimit;
        int preparation;
        int expected;
    };
    const Case cases[] = {
        {false, 0, kIdleNoLimit, 0},
        {true, kIdleNoLimit, kIdleNoLimit, kIdleNoLimit},
        {true, 700, kIdleNoLimit, 700},
        {true, kIdleNoLimit, 100, 100},
        {true, 700, 100, 100},
        {true, 50, 100, 50},
    };
    for (const Case& c : cases) {
        preparationLimit = c.preparation;
        if (c.asked) WakeIdleWithin(c.askedLimit);
        IdleWait();
        EXPECT_EQ(LastIdleLimit(), c.expected) << c.askedLimit << " " << c.preparation;
    }
    // The limit was for one wait only.
    preparationLimit = kIdleNoLimit;
    IdleWait();
    EXPECT_EQ(LastIdleLimit(), 0);
    EXPECT_EQ(prepared, 7);
    RemoveIdlePreparation(id);
    UseInstantIdle(false);
}

// A delay prepares (output to the lines, the terminal refreshed) and wakes (input taken
// in) like a wait, but the scripts that act when the door idles do not run.
TEST(Idle, ADelayPreparesAndWakesButIsNoIdleWait) {
    UseFakeClock(TimeOfDay{});
    std::string order;
    const int preparation = AddIdlePreparation([&] {
        order += "p";
        return kIdleNoLimit;
    });
    const int wake = AddWakeHook([&] { order += "w"; });
    const int idle = AddIdleHook([&] { order += "i"; });
    Delay(250);
    EXPECT_EQ(order, "pw");
    EXPECT_EQ(MonotonicMs(), 250u);
    RemoveIdlePreparation(preparation);
    RemoveWakeHook(wake);
    RemoveIdleHook(idle);
    UseRealClock();
}

// Without a limit the wait sleeps until input comes, however long that is.
TEST(Idle, AWaitWithoutLimitSleepsUntilInput) {
    UseRealClock();
    UseInstantIdle(false);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    AddIdleDescriptor(fds[0]);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        (void)!write(fds[1], "k", 1);
    });
    WakeIdleWithin(kIdleNoLimit);
    IdleWait();
    writer.join();
    EXPECT_EQ(LastIdleLimit(), kIdleNoLimit);
    char byte = 0;
    EXPECT_EQ(read(fds[0], &byte, 1), 1);
    RemoveIdleDescriptor(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
