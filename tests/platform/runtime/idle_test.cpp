#include "platform/runtime/idle.h"

#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
