/*
 * Checks how a program ends: Halt runs the installed exit handlers, newest first, and then ends
 * with a code. Most tests wrap the halt in CatchHalt, which hands back the code as an optional so
 * that the test process lives on. RunError goes the same way after reporting its number through a
 * writer or to stderr. The last test forks, because only a child process can really end.
 */
#include "platform/runtime/halt.h"
#include "support/program_state.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

class HaltTest : public ProgramTest {
protected:
};

// Halts from inside a stack of calls, as a Part deep down the door would.
void Deep(int depth, int code) {
    // A std::function held by reference, since a lambda cannot otherwise name itself to recurse.
    std::function<void(int)> descend = [&](int level) {
        // Halt must not return here, or the recursion would run on below level zero.
        if (level == 0) Halt(code);
        descend(level - 1);
    };
    descend(depth);
}

TEST_F(HaltTest, ChainRunsLastInstalledFirstOnceEachFromDeepInside) {
    std::string order;
    PushExitHandler([&] { order += 'a'; });
    PushExitHandler([&] { order += 'b'; });
    PushExitHandler([&] { order += 'c'; });

    EXPECT_EQ(CatchHalt([] { Deep(20, 7); }), 7);
    EXPECT_EQ(order, "cba");

    // The chain is spent: a second end runs nothing again.
    EXPECT_EQ(CatchHalt([] { Halt(0); }), 0);
    EXPECT_EQ(order, "cba");
}

TEST_F(HaltTest, HandlerThatHaltsLetsTheRestRunAndGivesItsCode) {
    std::string order;
    PushExitHandler([&] { order += 'a'; });
    PushExitHandler([&] {
        order += 'b';
        Halt(9);
    });
    PushExitHandler([&] { order += 'c'; });

    // c runs first, then b halts with 9 in place of 0, and a still gets its turn.
    EXPECT_EQ(CatchHalt([] { Halt(0); }), 9);
    EXPECT_EQ(order, "cba");
}

TEST_F(HaltTest, HandlerInstalledDuringTheChainStillRuns) {
    std::string order;
    PushExitHandler([&] { order += 'a'; });
    PushExitHandler([&] {
        order += 'b';
        PushExitHandler([&] { order += 'x'; });
    });
    EXPECT_EQ(CatchHalt([] { Halt(0); }), 0);
    // x is pushed while b runs, so it becomes the newest handler left and goes before a.
    EXPECT_EQ(order, "bxa");
}

TEST_F(HaltTest, CatchHaltGivesNothingWhenTheCodeReturnsAndNests) {
    bool ran = false;
    EXPECT_EQ(CatchHalt([&] { ran = true; }), std::nullopt);
    EXPECT_TRUE(ran);

    std::optional<int> inner;
    EXPECT_EQ(CatchHalt([&] {
                  // The inner catch takes the 4 and lets the code go on to Halt(5), which only the
                  // outer catch sees.
                  inner = CatchHalt([] { Halt(4); });
                  Halt(5);
              }),
              5);
    EXPECT_EQ(inner, 4);
}

TEST_F(HaltTest, RunErrorReportsThroughTheWriterAndEndsWithItsNumber) {
    std::string written;
    SetRunErrorWriter([&](const char* text) { written = text; });
    bool chainRan = false;
    PushExitHandler([&] { chainRan = true; });

    EXPECT_EQ(CatchHalt([] { RunError(kDiskReadError); }), 100);
    EXPECT_EQ(written, "Runtime error 100");
    EXPECT_TRUE(chainRan);
}

TEST_F(HaltTest, RunErrorWritesToStderrWithoutAWriter) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CatchHalt([] { RunError(kFileNotFound); }), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Runtime error 2\n");
}

// A real end: the process leaves with the code after the chain ran in order.
TEST_F(HaltTest, RealHaltEndsTheProcessWithTheCode) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        const int out = fds[1];
        PushExitHandler([out] { (void)!write(out, "a", 1); });
        PushExitHandler([out] { (void)!write(out, "b", 1); });
        Deep(10, 42);
        // Reached only if Halt returned; the odd code then fails the check for 42, and the child
        // never goes on into the parent's tests.
        _exit(99);
    }
    // The parent must give up its own write end, or the read loop would never see end of file
    // after the child has gone.
    close(fds[1]);
    char got[8] = {};
    std::string order;
    for (ssize_t n; (n = read(fds[0], got, sizeof got)) > 0;) order.append(got, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    EXPECT_EQ(order, "ba");
}

}  // namespace
