#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/runtime/clock.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/idle.h"
#include "support/program_state.h"

namespace {

struct ChildResult {
    int status = 0;
    std::string report;  // what the child wrote to its pipe
};

// Runs body in a child that reports on the pipe it is given; once the child has written
// "r" the parent sends it the signal (0: none). An alarm ends a child that hangs.
template <typename Body>
ChildResult RunChild(int signalNumber, Body body) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        alarm(10);
        ExitChainReset();
        UseRealClock();
        UseInstantIdle(false);
        body(fds[1]);
        _exit(99);
    }
    close(fds[1]);
    ChildResult result;
    char buffer[16];
    bool signalled = false;
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
        result.report.append(buffer, static_cast<std::size_t>(n));
        if (!signalled && signalNumber != 0 && result.report.find('r') != std::string::npos) {
            kill(child, signalNumber);
            signalled = true;
        }
    }
    close(fds[0]);
    waitpid(child, &result.status, 0);
    return result;
}

class SignalEnd : public ProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalEnd, DuringIdleWaitEndsWithCodeZeroAfterTheExitChain) {
    const ChildResult result = RunChild(GetParam(), [](int out) {
        InstallSignalHandlers();
        PushExitHandler([out] { (void)!write(out, "x", 1); });
        (void)!write(out, "r", 1);
        for (;;) IdleWait();
    });
    ASSERT_TRUE(WIFEXITED(result.status)) << "child did not exit normally";
    EXPECT_EQ(WEXITSTATUS(result.status), 0);
    EXPECT_EQ(result.report, "rx");
}

// A wait that nothing else would end (the key wait with the status line off) sleeps
// with no time-out at all; the signal alone ends it.
TEST_P(SignalEnd, DuringAWaitWithoutLimitEndsIt) {
    const ChildResult result = RunChild(GetParam(), [](int out) {
        InstallSignalHandlers();
        PushExitHandler([out] { (void)!write(out, "x", 1); });
        (void)!write(out, "r", 1);
        for (;;) {
            WakeIdleWithin(kIdleNoLimit);
            IdleWait();
            (void)!write(out, "w", 1);
        }
    });
    ASSERT_TRUE(WIFEXITED(result.status)) << "child did not exit normally";
    EXPECT_EQ(WEXITSTATUS(result.status), 0);
    EXPECT_EQ(result.report, "rx");
}

INSTANTIATE_TEST_SUITE_P(EveryEndingSignal, SignalEnd,
                         ::testing::Values(SIGHUP, SIGTERM, SIGINT, SIGQUIT));

TEST(Signals, CutALongDelayShort) {
    const ChildResult result = RunChild(SIGTERM, [](int out) {
        InstallSignalHandlers();
        PushExitHandler([out] { (void)!write(out, "x", 1); });
        (void)!write(out, "r", 1);
        Delay(60000);
        _exit(3);
    });
    ASSERT_TRUE(WIFEXITED(result.status)) << "child did not exit normally";
    EXPECT_EQ(WEXITSTATUS(result.status), 0);
    EXPECT_EQ(result.report, "rx");
}

TEST(Signals, WriteToAClosedPipeIsAnErrorNotAnEnd) {
    const ChildResult result = RunChild(0, [](int out) {
        InstallSignalHandlers();
        int dead[2];
        if (pipe(dead) != 0) _exit(2);
        close(dead[0]);
        const bool refused = write(dead[1], "z", 1) < 0 && errno == EPIPE;
        (void)!write(out, refused ? "p" : "?", 1);
        _exit(0);
    });
    ASSERT_TRUE(WIFEXITED(result.status));
    EXPECT_EQ(result.report, "p");
}

// Beyond the file-size limit a write fails with EFBIG instead of killing the program,
// so the failure reaches the code that reports it.
TEST(Signals, AWriteBeyondTheFileSizeLimitFails) {
    const ChildResult result = RunChild(0, [](int out) {
        InstallSignalHandlers();
        const rlimit limit{512, 512};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        char name[] = "/tmp/murvane-fsize-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) _exit(2);
        unlink(name);
        const std::string block(1024, 'x');
        const bool refused = write(fd, block.data(), 512) == 512 &&
                             write(fd, block.data(), block.size()) < 0 && errno == EFBIG;
        (void)!write(out, refused ? "f" : "?", 1);
        _exit(0);
    });
    ASSERT_TRUE(WIFEXITED(result.status)) << "killed by signal " << WTERMSIG(result.status);
    EXPECT_EQ(result.report, "f");
}

// While the exit chain runs after a signal, waits for a line know to give up.
TEST(Signals, TheEndOnASignalIsKnownToTheExitChain) {
    const ChildResult result = RunChild(0, [](int out) {
        InstallSignalHandlers();
        (void)!write(out, EndingOnSignal() ? "?" : "-", 1);
        PushExitHandler([out] { (void)!write(out, EndingOnSignal() ? "e" : "?", 1); });
        raise(SIGINT);
        (void)!write(out, EndingOnSignal() ? "p" : "?", 1);
        PollSignals();
        _exit(3);
    });
    ASSERT_TRUE(WIFEXITED(result.status));
    EXPECT_EQ(WEXITSTATUS(result.status), 0);
    EXPECT_EQ(result.report, "-pe");
}

// A signal only sets the flag; the end happens where the main flow polls.
TEST(Signals, FlagWaitsForPollSignals) {
    const ChildResult result = RunChild(0, [](int out) {
        InstallSignalHandlers();
        raise(SIGTERM);
        (void)!write(out, SignalPending() ? "f" : "-", 1);
        const std::optional<int> code = CatchHalt([] { PollSignals(); });
        (void)!write(out, code == 0 ? "0" : "?", 1);
        (void)!write(out, SignalPending() ? "?" : "c", 1);
        _exit(0);
    });
    ASSERT_TRUE(WIFEXITED(result.status));
    EXPECT_EQ(result.report, "f0c");
}

}  // namespace
