// The store and the settings against what goes wrong around them: empty files left by a
// full disk or a kill, a rewrite that dies half-way, a file-size limit, a lock that
// another program keeps, and files the door may only read.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/record_files.h"
#include "common/records.h"
#include "record_fixture.h"

namespace {

template <typename Record>
Bytes BytesOf(const Record& record) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(&record);
    return Bytes(data, data + sizeof record);
}

Bytes DefaultStoreBytes() { return BytesOf(DefaultLinerStore()); }

Bytes StoreAfterAdd(const Bytes& before, std::string_view liner, std::string_view author) {
    LinerStore store;
    std::memcpy(&store, before.data(), sizeof store);
    PushLiner(store, DefaultWallSettings(), liner, author);
    return BytesOf(store);
}

void PutWord(Bytes& bytes, std::uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(word >> shift));
}

std::uint32_t Crc(const Bytes& bytes) {
    return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

std::uint64_t InodeOf(const char* name) {
    struct stat info {};
    stat(name, &info);
    return info.st_ino;
}

// A journal as a rewrite of LINERS.DAT leaves it: the new record, the bytes it replaces,
// the file's inode number, the count of bytes replaced, the record's length and the
// CRC-32 of all before it, each word least significant byte first.
Bytes Journal(const Bytes& record, const Bytes& replaced, std::uint64_t inode = InodeOf("LINERS.DAT")) {
    Bytes journal = record;
    journal.insert(journal.end(), replaced.begin(), replaced.end());
    PutWord(journal, static_cast<std::uint32_t>(inode));
    PutWord(journal, static_cast<std::uint32_t>(inode >> 32));
    PutWord(journal, static_cast<std::uint32_t>(replaced.size()));
    PutWord(journal, static_cast<std::uint32_t>(record.size()));
    PutWord(journal, Crc(journal));
    return journal;
}

// The journal an earlier release wrote: the record, its length and its CRC-32.
Bytes EarlierJournal(const Bytes& record) {
    Bytes journal = record;
    PutWord(journal, static_cast<std::uint32_t>(record.size()));
    PutWord(journal, Crc(record));
    return journal;
}

// The bytes of a store that a power loss tore half-way through its rewrite.
Bytes Torn(const Bytes& before, const Bytes& after) {
    Bytes torn = before;
    std::copy(after.begin(), after.begin() + 512, torn.begin());
    return torn;
}

// Runs fn in a child process (locks belong to a process) and gives its exit code, or
// -1 when a signal ended it.
int InChild(const std::function<int()>& fn) {
    const pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using EmptyFileTest = RecordDirectoryTest;

// A full disk on the first run, a kill while the file was made, or a node that looked
// between another's creation and its lock: the file is there and empty.
TEST_F(EmptyFileTest, AnEmptyFileIsTheMissingFile) {
    const Bytes defaultStore = DefaultStoreBytes();
    const Bytes defaultSettings = BytesOf(DefaultWallSettings());
    struct Case {
        const char* name;
        const char* file;
        std::function<void()> operation;
        Bytes expected;
    } cases[] = {
        {"the wall is loaded", "LINERS.DAT",
         [] {
             LinerStore store;
             LoadLinerStore(store);
             EXPECT_EQ(store.authors[0], "Zorp");
         },
         defaultStore},
        {"the door creates it", "LINERS.DAT", [] { EnsureLinerStore(); }, defaultStore},
        {"a liner is added", "LINERS.DAT", [] { EXPECT_EQ(AddLiner(DefaultWallSettings(), "hi", "Ann"), StoreChange::Made); },
         StoreAfterAdd(defaultStore, "hi", "Ann")},
        {"the editor creates the settings", "MURVANE.CFG", [] { EnsureWallSettings(); }, defaultSettings},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(c.file, {});
        EXPECT_EQ(CatchHalt(c.operation), std::nullopt) << runErrorText;
        EXPECT_EQ(ReadBytes(c.file), c.expected);
        std::filesystem::remove(c.file);
    }
}

TEST_F(EmptyFileTest, EmptySettingsLoadAsMissing) {
    WriteBytes("MURVANE.CFG", {});
    WallSettings settings = DefaultWallSettings();
    settings.addX = 77;
    EXPECT_FALSE(LoadWallSettings(settings));
    EXPECT_EQ(settings.addX, 77);
    EnsureWallSettings();
    EXPECT_TRUE(LoadWallSettings(settings));
    EXPECT_EQ(BytesOf(settings), BytesOf(DefaultWallSettings()));
}

TEST_F(EmptyFileTest, FilesThatHoldARecordAreNotRefilled) {
    Bytes store = StoreAfterAdd(DefaultStoreBytes(), "kept", "Ann");
    WriteBytes("LINERS.DAT", store);
    Bytes settings = BytesOf(DefaultWallSettings());
    settings[1026] = 33;
    WriteBytes("MURVANE.CFG", settings);
    EnsureLinerStore();
    EnsureWallSettings();
    EXPECT_EQ(ReadBytes("LINERS.DAT"), store);
    EXPECT_EQ(ReadBytes("MURVANE.CFG"), settings);
}

using JournalTest = RecordDirectoryTest;

// What a power loss or a kill leaves: the store torn or not yet touched, and the journal
// whole or torn. Whoever looks next sees the old store or the new one, whole. A journal
// that no longer fits the store (a backup the sysop restored, another file renamed in
// its place, a journal that does not say what it replaces) is never applied: the store
// the sysop put there stays, and the journal is set aside.
TEST_F(JournalTest, AnUnfinishedRewriteIsFinishedOrForgotten) {
    const Bytes before = StoreAfterAdd(DefaultStoreBytes(), "old entry", "Ann");
    const Bytes after = StoreAfterAdd(before, "new entry", "Bob");
    const Bytes backup = StoreAfterAdd(DefaultStoreBytes(), "from the backup", "Sysop");
    const auto torn = [&] {
        Bytes journal = Journal(after, before);
        journal[700] ^= 0x55;
        return journal;
    };
    struct Case {
        const char* name;
        Bytes store;
        std::function<Bytes()> journal;  // made once the store is in place
        Bytes seen;                      // what the wall shows
        bool setAside;
    } cases[] = {
        {"killed before the store was touched", before, [&] { return Journal(after, before); }, after, false},
        {"power lost in the store's rewrite", Torn(before, after), [&] { return Journal(after, before); }, after,
         false},
        {"killed after the store was rewritten", after, [&] { return Journal(after, before); }, after, false},
        {"killed while the store was first filled", {}, [&] { return Journal(DefaultStoreBytes(), {}); },
         DefaultStoreBytes(), false},
        {"power lost in the journal's write", before, torn, before, false},
        {"journal cut short", before, [&] {
             const Bytes whole = torn();
             return Bytes(whole.begin(), whole.begin() + 600);
         }, before, false},
        {"a backup restored over the store", backup, [&] { return Journal(after, before); }, backup, true},
        {"another file in the store's place", before,
         [&] { return Journal(after, before, InodeOf("LINERS.DAT") + 1); }, before, true},
        {"a journal that does not say what it replaces", before, [&] { return EarlierJournal(after); }, before,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes("LINERS.DAT", c.store);
        const Bytes journal = c.journal();
        WriteBytes("LINERS.NEW", journal);

        LinerStore shown;
        LoadLinerStore(shown);
        EXPECT_EQ(BytesOf(shown), c.seen);
        EXPECT_TRUE(std::filesystem::exists("LINERS.NEW")) << "a reader leaves the journal";

        TakeStderrNotes();
        EXPECT_EQ(AddLiner(DefaultWallSettings(), "next", "Cy"), StoreChange::Made);
        EXPECT_EQ(ReadBytes("LINERS.DAT"), StoreAfterAdd(c.seen, "next", "Cy"));
        EXPECT_FALSE(std::filesystem::exists("LINERS.NEW"));
        const std::vector<std::string> notes = TakeStderrNotes();
        if (c.setAside) {
            EXPECT_EQ(ReadBytes("LINERS.REJ"), journal);
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_EQ(notes[0],
                      "LINERS.NEW was written for another LINERS.DAT than the one there now: set aside as LINERS.REJ");
        } else {
            EXPECT_FALSE(std::filesystem::exists("LINERS.REJ"));
            EXPECT_TRUE(notes.empty());
        }
        std::filesystem::remove("LINERS.REJ");
    }
}

// A journal copied in from DOS or written by an older door may be spelled in any case:
// the one look-up of a change still finds it, a reader sees its wall, and the next add
// finishes it and writes its own journal beside the store as always.
TEST_F(JournalTest, AJournalOfAnyCaseIsFinished) {
    const Bytes before = StoreAfterAdd(DefaultStoreBytes(), "old entry", "Ann");
    const Bytes after = StoreAfterAdd(before, "new entry", "Bob");
    for (const char* name : {"LINERS.NEW", "liners.new", "Liners.New"}) {
        SCOPED_TRACE(name);
        WriteBytes("LINERS.DAT", Torn(before, after));
        WriteBytes(name, Journal(after, before));
        LinerStore shown;
        LoadLinerStore(shown);
        EXPECT_EQ(BytesOf(shown), after);
        EXPECT_EQ(AddLiner(DefaultWallSettings(), "next", "Cy"), StoreChange::Made);
        EXPECT_EQ(ReadBytes("LINERS.DAT"), StoreAfterAdd(after, "next", "Cy"));
        EXPECT_FALSE(std::filesystem::exists(name));
        EXPECT_EQ(AddLiner(DefaultWallSettings(), "again", "Di"), StoreChange::Made);
        EXPECT_EQ(ReadBytes("LINERS.DAT"), StoreAfterAdd(StoreAfterAdd(after, "next", "Cy"), "again", "Di"));
        for (const char* left : {"LINERS.NEW", "liners.new", "Liners.New"})
            EXPECT_FALSE(std::filesystem::exists(left)) << left;
    }
}

// True once a process waits for a lock another holds, as /proc/locks shows it.
bool SomeoneWaitsForALock() {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line))
        if (line.find("->") != std::string::npos) return true;
    return false;
}

// A node killed in its rewrite while another waited for the lock: the journal it left
// appeared after the waiter began waiting, and the waiter still finishes it, also where
// another spelling of the journal's name stood before the wait and is gone since.
TEST_F(JournalTest, AJournalLeftDuringTheWaitIsFinished) {
    const Bytes before = StoreAfterAdd(DefaultStoreBytes(), "old entry", "Ann");
    const Bytes after = StoreAfterAdd(before, "new entry", "Bob");
    for (const char* standingBefore : {"", "liners.new"}) {
        SCOPED_TRACE(standingBefore);
        WriteBytes("LINERS.DAT", before);
        if (*standingBefore) WriteBytes(standingBefore, {1, 2, 3});  // torn: no journal to finish
        // An open-file-description lock, which no other descriptor's close in this process
        // lets go.
        const int held = open("LINERS.DAT", O_RDWR);
        ASSERT_GE(held, 0);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
        const pid_t waiter = fork();
        if (waiter == 0) {
            close(held);  // the lock goes with the parent's last descriptor of it
            const auto halted = CatchHalt([] {
                if (AddLiner(DefaultWallSettings(), "next", "Cy") != StoreChange::Made) _exit(98);
            });
            _exit(halted.value_or(0));
        }
        for (int tries = 0; tries < 5000 && !SomeoneWaitsForALock(); ++tries) usleep(1000);
        EXPECT_TRUE(SomeoneWaitsForALock());
        if (*standingBefore) std::filesystem::remove(standingBefore);
        WriteBytes("LINERS.DAT", Torn(before, after));
        WriteBytes("LINERS.NEW", Journal(after, before));
        close(held);
        int status = 0;
        ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(ReadBytes("LINERS.DAT"), StoreAfterAdd(after, "next", "Cy"));
        EXPECT_FALSE(std::filesystem::exists("LINERS.NEW"));
    }
}

// Every add builds on the store as it is on the disk at that moment: another program's
// change between two adds is kept.
TEST_F(JournalTest, AnAddKeepsWhatAnotherWroteSinceTheLast) {
    CreateDefaultLinerStore();
    EXPECT_EQ(AddLiner(DefaultWallSettings(), "first", "Ann"), StoreChange::Made);
    const Bytes other = StoreAfterAdd(ReadBytes("LINERS.DAT"), "from elsewhere", "Bob");
    ASSERT_EQ(InChild([&] {
                  WriteBytes("LINERS.DAT", other);
                  return 0;
              }),
              0);
    EXPECT_EQ(AddLiner(DefaultWallSettings(), "second", "Cy"), StoreChange::Made);
    EXPECT_EQ(ReadBytes("LINERS.DAT"), StoreAfterAdd(other, "second", "Cy"));
}

// Under the journal's name stands something no rewrite made: a FIFO would hold the
// rewrite's open for ever under the exclusive lock, a link would lead the journal into
// another file. It is removed and the add goes through; a directory refuses the add.
TEST_F(JournalTest, WhatIsNoJournalUnderItsNameIsRemoved) {
    struct Case {
        const char* name;
        std::function<void()> make;
        std::optional<int> halt;
    } cases[] = {
        {"a FIFO", [] { ASSERT_EQ(mkfifo("LINERS.NEW", 0644), 0); }, std::nullopt},
        {"a link to another file", [] { ASSERT_EQ(symlink("OTHER.DAT", "LINERS.NEW"), 0); }, std::nullopt},
        {"a link to /dev/zero", [] { ASSERT_EQ(symlink("/dev/zero", "LINERS.NEW"), 0); }, std::nullopt},
        {"a dangling link", [] { ASSERT_EQ(symlink("NOWHERE.DAT", "LINERS.NEW"), 0); }, std::nullopt},
        {"a directory", [] { ASSERT_EQ(mkdir("LINERS.NEW", 0755), 0); }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CreateDefaultLinerStore();
        WriteBytes("OTHER.DAT", {1, 2, 3});
        c.make();
        std::optional<int> halted = CatchHalt([] { AddLiner(DefaultWallSettings(), "through", "Ann"); });
        EXPECT_EQ(halted, c.halt) << runErrorText;
        EXPECT_EQ(ReadBytes("OTHER.DAT"), Bytes({1, 2, 3}));
        if (!c.halt) {
            EXPECT_EQ(ReadBytes("LINERS.DAT"), StoreAfterAdd(DefaultStoreBytes(), "through", "Ann"));
            struct stat info {};
            EXPECT_NE(lstat("LINERS.NEW", &info), 0);
        } else {
            EXPECT_EQ(ReadBytes("LINERS.DAT"), DefaultStoreBytes());
            EXPECT_EQ(runErrorText, "Runtime error 5: LINERS.NEW is no regular file");
        }
        std::filesystem::remove_all("LINERS.NEW");
    }
}

TEST_F(JournalTest, ARewriteLeavesNoJournalAndKeepsHardLinks) {
    CreateDefaultLinerStore();
    ASSERT_EQ(link("LINERS.DAT", "OTHER.DAT"), 0);
    EXPECT_EQ(AddLiner(DefaultWallSettings(), "shared", "Ann"), StoreChange::Made);
    const Bytes expected = StoreAfterAdd(DefaultStoreBytes(), "shared", "Ann");
    EXPECT_EQ(ReadBytes("LINERS.DAT"), expected);
    EXPECT_EQ(ReadBytes("OTHER.DAT"), expected);
    EXPECT_FALSE(std::filesystem::exists("LINERS.NEW"));
}

// A directory the door may not write to takes no journal: the store is then written in
// place, as it always was there.
TEST_F(JournalTest, AClosedDirectoryStillTakesTheAdd) {
    CreateDefaultLinerStore();
    chmod("LINERS.DAT", 0666);
    chmod(".", 0555);
    // Root writes into any directory: the add runs as nobody there.
    const int code = InChild([] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 99;
        bool stored = false;
        const auto halted = CatchHalt([&] { stored = AddLiner(DefaultWallSettings(), "in place", "Ann") == StoreChange::Made; });
        return halted ? *halted : stored ? 0 : 98;
    });
    chmod(".", 0755);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadBytes("LINERS.DAT"), StoreAfterAdd(DefaultStoreBytes(), "in place", "Ann"));
    EXPECT_FALSE(std::filesystem::exists("LINERS.NEW"));
}

using FailedWriteTest = RecordDirectoryTest;

// Under a 512-byte file-size limit the write fails half-way: not the signal, and the
// store the others see stays as it was. An add says so and the program goes on; the
// first creation, which nothing can report, is a run-time error.
TEST_F(FailedWriteTest, AFileSizeLimitIsAWriteErrorAndTheStoreStays) {
    const Bytes before = StoreAfterAdd(DefaultStoreBytes(), "before", "Ann");
    struct Case {
        const char* name;
        Bytes store;
        std::function<void()> operation;
        int code;
    } cases[] = {
        {"an add", before,
         [] {
             std::string why;
             if (AddLiner(DefaultWallSettings(), "lost", "Bob", &why) != StoreChange::NotWritten) Halt(98);
             if (why != "cannot write LINERS.NEW: File too large") Halt(97);
         },
         0},
        {"the first creation", {}, [] { EnsureLinerStore(); }, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes("LINERS.DAT", c.store);
        const int code = InChild([&] {
            InstallSignalHandlers();
            const rlimit limit{512, 512};
            setrlimit(RLIMIT_FSIZE, &limit);
            return CatchHalt(c.operation).value_or(0);
        });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(ReadBytes("LINERS.DAT"), c.store);
        EXPECT_FALSE(std::filesystem::exists("LINERS.NEW"));
        LinerStore store;
        LoadLinerStore(store);
        EXPECT_EQ(BytesOf(store), c.store.empty() ? DefaultStoreBytes() : c.store);
    }
}

// Where the directory takes no journal, a record cut short by the file-size limit is
// taken back: the old bytes go back in place and the file keeps its old length.
TEST_F(FailedWriteTest, AnInPlaceRewriteCutShortPutsTheOldRecordBack) {
    const Bytes before = StoreAfterAdd(DefaultStoreBytes(), "before", "Ann");
    struct Case {
        const char* name;
        Bytes store;
    } cases[] = {
        {"a whole store", before},
        {"a store shorter than the limit", Bytes(before.begin(), before.begin() + 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes("LINERS.DAT", c.store);
        chmod("LINERS.DAT", 0666);
        chmod(".", 0555);
        const int code = InChild([] {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 99;
            InstallSignalHandlers();
            const rlimit limit{512, 512};
            setrlimit(RLIMIT_FSIZE, &limit);
            RecordFile file;
            RecordOpen(file, "LINERS.DAT");
            const LinerStore store = DefaultLinerStore();
            std::string why;
            const RewriteOutcome outcome = RecordTryRewrite(file, &store, sizeof store, why);
            RecordClose(file);
            if (outcome != RewriteOutcome::NotWritten) return 98;
            return why == "cannot write LINERS.DAT: File too large" ? 0 : 97;
        });
        chmod(".", 0755);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(ReadBytes("LINERS.DAT"), c.store);
        EXPECT_FALSE(std::filesystem::exists("LINERS.NEW"));
    }
}

using LockPatienceTest = RecordDirectoryTest;

// Another program keeps the file locked: the wait ends after the patience, the add says
// the liner was not stored, loads and saves stop with a message that names the file.
TEST_F(LockPatienceTest, ALockKeptTooLongEndsTheWait) {
    CreateDefaultLinerStore();
    CreateDefaultWallSettings();
    struct Case {
        const char* name;
        const char* file;
        std::function<void()> operation;
        std::string message;  // empty: returns
    } cases[] = {
        {"an add", "LINERS.DAT", [] { if (AddLiner(DefaultWallSettings(), "x", "y") != StoreChange::Busy) Halt(98); }, ""},
        {"the wall", "LINERS.DAT",
         [] {
             LinerStore store;
             LoadLinerStore(store);
         },
         "Runtime error 5: LINERS.DAT stayed locked by another program for 10 seconds"},
        {"the settings saved", "MURVANE.CFG", [] { SaveWallSettings(DefaultWallSettings()); },
         "Runtime error 5: MURVANE.CFG stayed locked by another program for 10 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes before = ReadBytes(c.file);
        RecordFile held;
        RecordOpen(held, c.file);
        ASSERT_TRUE(RecordLock(held, LockKind::Exclusive));
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const int code = InChild([&] {
            SetLockPatience(200);
            std::string text;
            SetRunErrorWriter([&](const char* t) { text = t; });
            const int halted = CatchHalt(c.operation).value_or(0);
            (void)!write(report[1], text.data(), text.size());
            return halted;
        });
        close(report[1]);
        char text[200] = {};
        (void)!read(report[0], text, sizeof text - 1);
        close(report[0]);
        EXPECT_EQ(code, c.message.empty() ? 0 : 5);
        EXPECT_EQ(std::string(text), c.message);
        RecordClose(held);
        EXPECT_EQ(ReadBytes(c.file), before);
    }
}

using ReadOnlyTest = RecordDirectoryTest;

// A root-owned 0644 MURVANE.CFG, or files marked read-only: the door reads them; only
// writing needs write access.
TEST_F(ReadOnlyTest, TheDoorReadsWhatItMayNotWrite) {
    CreateDefaultLinerStore();
    CreateDefaultWallSettings();
    chmod("LINERS.DAT", 0444);
    chmod("MURVANE.CFG", 0444);
    LinerStore store;
    WallSettings settings;
    EXPECT_EQ(CatchHalt([&] {
                  LoadLinerStore(store);
                  EXPECT_TRUE(LoadWallSettings(settings));
              }),
              std::nullopt)
        << runErrorText;
    EXPECT_EQ(BytesOf(store), DefaultStoreBytes());
    EXPECT_EQ(CatchHalt([] { AddLiner(DefaultWallSettings(), "x", "y"); }), 5);
    chmod("LINERS.DAT", 0644);
    chmod("MURVANE.CFG", 0644);
}

}  // namespace
