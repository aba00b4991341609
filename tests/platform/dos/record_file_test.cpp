#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "platform/dos/files.h"
#include "platform/dos/text_write.h"
#include "platform/runtime/halt.h"
#include "support/program_state.h"
#include "support/temp_dir.h"

namespace {

class RecordFileTest : public ProgramTest {
protected:
    void SetUp() override { SetRunErrorWriter([this](const char* text) { reported = text; }); }
    void TearDown() override {
        RecordClose(file);
    }
    TempDir dir;
    RecordFile file;
    std::string reported;
};

TEST_F(RecordFileTest, CreateWriteReadRoundTrip) {
    const std::array<char, 5> record{'a', 'b', 'c', 'd', 'e'};
    RecordCreate(file, "LINERS.DAT");
    RecordWrite(file, record.data(), record.size());
    RecordFlush(file);
    RecordClose(file);
    EXPECT_EQ(dir.Read("LINERS.DAT"), "abcde");

    std::array<char, 5> back{};
    // The lower-case name finds the file created as LINERS.DAT, because names are matched without
    // regard to case.
    RecordOpen(file, "liners.dat");
    RecordRead(file, back.data(), back.size());
    EXPECT_EQ(back, record);
}

TEST_F(RecordFileTest, CreateTruncatesTheFileItFindsCaseBlind) {
    // With 2000 bytes before and 2 after, old data left behind by the create would show in the
    // final read.
    dir.Write("liners.dat", std::string(2000, 'z'));
    RecordCreate(file, "LINERS.DAT");
    RecordWrite(file, "ab", 2);
    RecordClose(file);
    EXPECT_EQ(dir.Read("liners.dat"), "ab");
    EXPECT_FALSE(std::filesystem::exists(dir.path / "LINERS.DAT"));
}

TEST_F(RecordFileTest, WriteLeavesBytesBeyondTheRecord) {
    // The file holds 14 bytes and the record covers the first 10, so opening for writing must not
    // truncate: "TAIL" has to survive.
    dir.Write("liners.dat", std::string(10, 'o') + "TAIL");
    RecordOpen(file, "LINERS.DAT");
    RecordWrite(file, "0123456789", 10);
    RecordClose(file);
    EXPECT_EQ(dir.Read("liners.dat"), "0123456789TAIL");
}

TEST_F(RecordFileTest, ShortFileIsError100AndLeavesTheRecordAlone) {
    dir.Write("murvane.cfg", std::string(1000, 'c'));
    // The record is 92 bytes longer than the file. Although 1000 bytes could be read, none may
    // reach the caller's buffer, so a failed read never leaves a half-filled record.
    std::string record(1092, '-');
    RecordOpen(file, "MURVANE.CFG");
    EXPECT_EQ(CatchHalt([&] { RecordRead(file, record.data(), record.size()); }), 100);
    EXPECT_EQ(reported, "Runtime error 100");
    EXPECT_EQ(record, std::string(1092, '-'));
}

struct OpenFailure {
    const char* label;
    const char* name;
    int code;
};

// Error 2 means the file is missing, 3 that the path to it is no directory or does not exist, and
// 5 that access is refused, which covers directories too.
TEST_F(RecordFileTest, OpenFailuresGiveDosErrorNumbers) {
    dir.Write("readonly.dat", "x");
    chmod((dir.path / "readonly.dat").c_str(), 0444);
    std::filesystem::create_directories(dir.path / "somedir");
    const OpenFailure cases[] = {
        {"missing file", "NOPE.DAT", 2},
        {"missing directory", "NODIR\\NOPE.DAT", 3},
        {"a file used as a directory", "READONLY.DAT\\X.DAT", 3},
        {"read-only file", "READONLY.DAT", 5},
        {"directory", "SOMEDIR", 5},
    };
    for (const OpenFailure& c : cases) {
        EXPECT_EQ(CatchHalt([&] { RecordOpen(file, c.name); }), c.code) << c.label;
        // A failed open must leave the descriptor at -1, so that later calls see the file as not
        // open.
        EXPECT_EQ(file.fd, -1) << c.label;
    }
    EXPECT_EQ(CatchHalt([&] { RecordCreate(file, "READONLY.DAT"); }), 5);
    EXPECT_EQ(CatchHalt([&] { RecordCreate(file, "NODIR\\NEW.DAT"); }), 3);
    // The refused create must not have truncated the file on its way to the error.
    EXPECT_EQ(dir.Read("readonly.dat"), "x");
}

TEST_F(RecordFileTest, OperationsOnAFileNotOpenAreError103) {
    char byte = 0;
    EXPECT_EQ(CatchHalt([&] { RecordRead(file, &byte, 1); }), 103);
    EXPECT_EQ(CatchHalt([&] { RecordWrite(file, &byte, 1); }), 103);
    EXPECT_EQ(CatchHalt([&] { RecordFlush(file); }), 103);
    EXPECT_EQ(CatchHalt([&] { RecordClose(file); }), std::nullopt);
}

TEST_F(RecordFileTest, AFullDiskIsError101) {
    // No device opens as a record file: the open file's descriptor is made /dev/full's.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    dir.Write("full.dat", "");
    RecordOpen(file, "FULL.DAT");
    ASSERT_GE(dup2(full, file.fd), 0);
    close(full);
    EXPECT_EQ(CatchHalt([&] { RecordWrite(file, "abc", 3); }), 101);
}

// An exclusive lock held by one process keeps another out until it is released.
TEST_F(RecordFileTest, ExclusiveLockExcludesAnotherProcess) {
    dir.Write("liners.dat", "x");
    RecordOpen(file, "LINERS.DAT");
    RecordLock(file, LockKind::Exclusive);

    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);
        RecordFile other;
        RecordOpen(other, "LINERS.DAT");
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        const bool heldElsewhere = fcntl(other.fd, F_SETLK, &probe) != 0;
        (void)!write(fromChild[1], heldElsewhere ? "h" : "-", 1);
        char go;
        (void)!read(toChild[0], &go, 1);
        RecordLock(other, LockKind::Shared);  // waits until the parent unlocks
        (void)!write(fromChild[1], "s", 1);
        // What woke the wait is gone with it: a blocking read after it is not cut short.
        const bool readWhole = read(toChild[0], &go, 1) == 1;
        (void)!write(fromChild[1], readWhole ? "r" : "i", 1);
        _exit(0);
    }
    char got[3] = {};
    ASSERT_EQ(read(fromChild[0], &got[0], 1), 1);
    EXPECT_EQ(got[0], 'h');
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    usleep(300000);  // the child is waiting for the lock by now, or soon after
    RecordUnlock(file);
    ASSERT_EQ(read(fromChild[0], &got[1], 1), 1);
    EXPECT_EQ(got[1], 's');
    usleep(500000);  // the child's read blocks meanwhile
    ASSERT_EQ(write(toChild[1], "m", 1), 1);
    ASSERT_EQ(read(fromChild[0], &got[2], 1), 1);
    EXPECT_EQ(got[2], 'r');
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
}

// A hang-up while the door waits for another node's lock ends the door (through its exit
// chain, code 0) at once, not when the lock comes free or the patience runs out.
TEST_F(RecordFileTest, AHangUpEndsAWaitForTheLock) {
    dir.Write("liners.dat", "x");
    RecordOpen(file, "LINERS.DAT");
    ASSERT_TRUE(RecordLock(file, LockKind::Exclusive));
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);
        close(report[0]);
        InstallSignalHandlers();
        PushExitHandler([&] { (void)!write(report[1], "x", 1); });
        RecordFile other;
        RecordOpen(other, "LINERS.DAT");
        (void)!write(report[1], "w", 1);
        const bool locked = RecordLock(other, LockKind::Exclusive);
        (void)!write(report[1], locked ? "l" : "b", 1);
        _exit(3);
    }
    close(report[1]);
    char got[4] = {};
    ASSERT_EQ(read(report[0], &got[0], 1), 1);
    EXPECT_EQ(got[0], 'w');
    usleep(300000);  // into the wait
    kill(child, SIGHUP);
    EXPECT_EQ(read(report[0], &got[1], sizeof got - 2), 1);
    EXPECT_STREQ(got, "wx");
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(report[0]);
}

// Where the lock is polled, doors that began waiting together must not try together:
// each pause lies within half to one and a half of its length, and two processes, even
// children of one parent that drew before, draw different pauses.
TEST_F(RecordFileTest, PollingWaitersDrawTheirOwnPauses) {
    constexpr long kLength = 50000000L;
    constexpr int kDraws = 8;
    long lowest = kLength * 2;
    long highest = 0;
    for (int n = 0; n < 1000; ++n) {
        const long pause = DrawLockPause(kLength);
        lowest = std::min(lowest, pause);
        highest = std::max(highest, pause);
    }
    EXPECT_GE(lowest, kLength / 2);
    EXPECT_LT(highest, kLength * 3 / 2);
    EXPECT_LT(lowest, kLength * 6 / 10);
    EXPECT_GT(highest, kLength * 14 / 10);
    std::array<std::array<long, kDraws>, 2> drawn{};
    for (auto& pauses : drawn) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (long& pause : pauses) pause = DrawLockPause(kLength);
            (void)!write(report[1], pauses.data(), sizeof pauses);
            _exit(0);
        }
        close(report[1]);
        ASSERT_EQ(read(report[0], pauses.data(), sizeof pauses), static_cast<ssize_t>(sizeof pauses));
        close(report[0]);
        waitpid(child, nullptr, 0);
    }
    std::array<long, kDraws> parents{};
    for (long& pause : parents) pause = DrawLockPause(kLength);
    EXPECT_NE(drawn[0], drawn[1]);
    EXPECT_NE(drawn[0], parents);
}

// A program that waited for the lock of a file which another renamed a new file over (or
// removed and made anew) meanwhile holds a lock nobody else looks at: it opens the file
// its name stands for now, locks that, and reads it.
TEST_F(RecordFileTest, ALockOnAReplacedFileMovesToTheNewFile) {
    struct Case {
        const char* label;
        void (*open)(RecordFile&, std::string_view);
        LockKind kind;
    } cases[] = {
        {"reader", RecordOpenForReading, LockKind::Shared},
        {"writer", RecordOpen, LockKind::Exclusive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dir.Write("LINERS.DAT", "old!");
        c.open(file, "LINERS.DAT");
        dir.Write("fresh", "new!");
        // After the rename the open descriptor still refers to the old file with "old!", while the
        // name leads to the new one. Only a lock call that opens the name again can make the read
        // below return "new!".
        ASSERT_EQ(rename("fresh", "LINERS.DAT"), 0);
        ASSERT_TRUE(RecordLock(file, c.kind));
        char got[4] = {};
        RecordRead(file, got, sizeof got);
        EXPECT_EQ(std::string(got, 4), "new!");
        RecordClose(file);
    }
}

// Under one lock the file is read once; what is read under the next lock, or after this
// program wrote, truncated or rewrote the file, comes from the file as it is then.
TEST_F(RecordFileTest, WhatIsReadComesFromTheFileAsItIsNow) {
    const auto readFour = [this] {
        char got[4] = {};
        if (!RecordReadUnlessEmpty(file, got, sizeof got)) return std::string("(empty)");
        return std::string(got, 4);
    };
    const struct {
        const char* label;
        std::function<void(RecordFile&)> between;  // under the lock, after a first read
        bool relock;                               // and the lock let go and taken again
        std::string expected;
    } cases[] = {
        {"another writer between two locks", [this](RecordFile&) { dir.Write("LINERS.DAT", "news"); }, true, "news"},
        {"another writer that emptied it", [this](RecordFile&) { dir.Write("LINERS.DAT", ""); }, true, "(empty)"},
        {"this program's write", [](RecordFile& f) { RecordWrite(f, "mine", 4); }, false, "mine"},
        {"this program's truncation", [](RecordFile& f) { RecordTruncate(f, 0); }, false, "(empty)"},
        {"this program's rewrite", [](RecordFile& f) { RecordRewrite(f, "redo", 4); }, false, "redo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        dir.Write("LINERS.DAT", "old!");
        RecordOpen(file, "LINERS.DAT");
        ASSERT_TRUE(RecordLock(file, LockKind::Exclusive));
        EXPECT_EQ(readFour(), "old!");
        if (c.relock) RecordUnlock(file);
        c.between(file);
        if (c.relock) {
            ASSERT_TRUE(RecordLock(file, LockKind::Exclusive));
        }
        EXPECT_EQ(readFour(), c.expected);
        RecordClose(file);
    }
}

TEST_F(RecordFileTest, ReadingOnlyOpensReadOnlyFilesButNoDirectory) {
    dir.Write("readonly.dat", "abc");
    chmod((dir.path / "readonly.dat").c_str(), 0444);
    std::filesystem::create_directories(dir.path / "somedir");
    RecordOpenForReading(file, "READONLY.DAT");
    ASSERT_TRUE(RecordLock(file, LockKind::Shared));
    char got[3] = {};
    RecordRead(file, got, sizeof got);
    EXPECT_EQ(std::string(got, 3), "abc");
    // A file opened only for reading can be locked and read, but rewriting it gives error 5, the
    // same number as opening a read-only file for writing.
    EXPECT_EQ(CatchHalt([&] { RecordRewrite(file, "xyz", 3); }), 5);
    EXPECT_EQ(CatchHalt([&] { RecordOpenForReading(file, "SOMEDIR"); }), 5);
    EXPECT_EQ(CatchHalt([&] { RecordOpenForReading(file, "NOPE.DAT"); }), 2);
}

// A BBS that runs its doors with umask 077 (Synchronet) leaves what they create to its own
// user. In a directory with the set-group-ID bit the group gets the owner's read and
// write, whichever way the file comes to be; elsewhere, and for a file that was there
// already, the mode stays what it was.
TEST_F(RecordFileTest, FilesCreatedInASetgidDirectoryAreSharedWithItsGroup) {
    struct Umask {
        mode_t before = umask(077);
        ~Umask() { umask(before); }
    } bbsUmask;
    struct Case {
        const char* label;
        std::function<void()> create;
    } cases[] = {
        {"whole record", [] { ASSERT_TRUE(RecordCreateWhole("LINERS.DAT", "abcd", 4)); }},
        {"open or create", [this] { RecordOpenOrCreate(file, "LINERS.DAT"); RecordClose(file); }},
        {"create", [this] { RecordCreate(file, "LINERS.DAT"); RecordClose(file); }},
        {"text file", [] { TextWriteWhole("MURVANE.DAT", "BBSTYPE DOOR32\r\n"); }},
    };
    for (const bool setgid : {false, true}) {
        ASSERT_EQ(chmod(dir.path.c_str(), setgid ? 02770 : 0700), 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (setgid ? ", setgid" : ""));
            std::filesystem::remove_all(dir.path / "LINERS.DAT");
            std::filesystem::remove_all(dir.path / "MURVANE.DAT");
            c.create();
            const std::string made = std::string(c.label) == "text file" ? "MURVANE.DAT" : "LINERS.DAT";
            struct stat info {};
            ASSERT_EQ(stat(made.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, setgid ? 0660u : 0600u);
        }
    }
    // A store that is there keeps its mode when it is rewritten, setgid or not.
    ASSERT_TRUE(RecordCreateWhole("LINERS.DAT", "abcd", 4));
    ASSERT_EQ(chmod("LINERS.DAT", 0600), 0);
    RecordOpen(file, "LINERS.DAT");
    RecordRewrite(file, "wxyz", 4);
    RecordClose(file);
    struct stat info {};
    ASSERT_EQ(stat("LINERS.DAT", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
