#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/dos/files.h"
#include "platform/dos/open_file.h"
#include "support/program_state.h"
#include "support/temp_dir.h"

namespace {

// A BBS tree written on Linux, in lower case, with a few odd spellings.
class DosPathTest : public ProgramTest {
protected:
    void SetUp() override {
        dir.Write("bbs/node1/door.sys", "x");
        dir.Write("murvane.cfg", "x");
        dir.Write("Liners.dat", "exact-less");
        dir.Write("LINERS.DAT.bak", "x");
        dir.Write("Header.ANS", "upper");
        dir.Write("header.ans", "lower");
        dir.Write("HEADER.ANS", "exact");
        std::filesystem::create_directories(dir.path / "Drop");
    }
    TempDir dir;
};

struct PathCase {
    const char* dosName;
    const char* expected;
};

TEST_F(DosPathTest, ResolvesRelativeNames) {
    const PathCase cases[] = {
        {"BBS\\NODE1\\DOOR.SYS", "bbs/node1/door.sys"},
        {"C:BBS\\NODE1\\DOOR.SYS", "bbs/node1/door.sys"},
        {"bbs/Node1/Door.Sys", "bbs/node1/door.sys"},
        {"MURVANE.CFG", "murvane.cfg"},
        {"liners.dat", "Liners.dat"},
        // Exact spelling beats every case-blind match.
        {"HEADER.ANS", "HEADER.ANS"},
        {"header.ans", "header.ans"},
        // Otherwise the first case-blind match in byte order ("HEADER" < "Header" < "header").
        {"Header.ans", "HEADER.ANS"},
        // Nothing matches: the spelling stays, so a created file is named as the program spells it.
        {"NEW.DAT", "NEW.DAT"},
        {"MISSING\\NODE1\\DOOR.SYS", "MISSING/NODE1/DOOR.SYS"},
        {"BBS\\NODE9\\DOOR.SYS", "bbs/NODE9/DOOR.SYS"},
        {"BBS\\\\NODE1\\DOOR.SYS", "bbs/node1/door.sys"},
        {"DROP\\", "Drop/"},
        {".\\BBS\\..\\MURVANE.CFG", "./bbs/../murvane.cfg"},
        {"", ""},
        {"C:", "."},
    };
    for (const PathCase& c : cases) EXPECT_EQ(ResolveDosPath(c.dosName), c.expected) << c.dosName;
}

TEST_F(DosPathTest, ResolvesAbsoluteNamesWithDrive) {
    std::string upper = dir.path.string();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : upper)
        if (c == '/') c = '\\';
    EXPECT_EQ(ResolveDosPath("C:" + upper + "\\BBS\\NODE1\\DOOR.SYS"),
              dir.path.string() + "/bbs/node1/door.sys");
    EXPECT_EQ(ResolveDosPath(dir.path.string() + "\\MURVANE.CFG"), dir.path.string() + "/murvane.cfg");
}

TEST_F(DosPathTest, FileFoundSearchesTheDirectory) {
    EXPECT_TRUE(FileFound("BBS\\NODE1\\DOOR.SYS"));
    EXPECT_TRUE(FileFound("MURVANE.CFG"));
    EXPECT_FALSE(FileFound("NEW.DAT"));
    EXPECT_FALSE(FileFound("MISSING\\DOOR.SYS"));
    EXPECT_FALSE(FileFound(""));
    // A directory is not a file.
    EXPECT_FALSE(FileFound("DROP"));
}

TEST_F(DosPathTest, FileFoundDoesNotNeedToOpenTheFile) {
    chmod((dir.path / "murvane.cfg").c_str(), 0);
    EXPECT_TRUE(FileFound("MURVANE.CFG"));
}

// The look-up a change makes once for its journal says whether anything stood under the
// name, and gives the mode of the directory it listed (so that a file made there is
// shared with the directory's group without another look); only the last component's
// directory counts, and a name found as spelled lists nothing.
TEST_F(DosPathTest, ALookUpSaysWhatItFoundAndTheDirectoryItListed) {
    chmod((dir.path / "bbs/node1").c_str(), 02750);
    struct stat here {}, node {};
    ASSERT_EQ(stat(".", &here), 0);
    ASSERT_EQ(stat("bbs/node1", &node), 0);
    const struct {
        const char* dosName;
        const char* path;
        bool found;
        unsigned directoryMode;
    } cases[] = {
        {"HEADER.ANS", "HEADER.ANS", true, 0},
        {"liners.DAT", "Liners.dat", true, here.st_mode},
        {"NEW.DAT", "NEW.DAT", false, here.st_mode},
        {"BBS\\NODE1\\DOOR.SYS", "bbs/node1/door.sys", true, node.st_mode},
        {"BBS\\NODE1\\NEW.DAT", "bbs/node1/NEW.DAT", false, node.st_mode},
        {"BBS\\NODE9\\DOOR.SYS", "bbs/NODE9/DOOR.SYS", false, 0},
        {"bbs/node1/door.sys", "bbs/node1/door.sys", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dosName);
        const DosPathLookup lookup = LookUpDosPath(c.dosName);
        EXPECT_EQ(lookup.path, c.path);
        EXPECT_EQ(lookup.path, ResolveDosPath(c.dosName));
        EXPECT_EQ(lookup.found, c.found);
        EXPECT_EQ(lookup.directoryMode, c.directoryMode);
    }
}

// A directory that may be searched but not read (mode 0711) lists nothing, yet still
// finds a name spelled as it stands, also where the look-up lists it at once.
TEST_F(DosPathTest, ADirectoryThatCannotBeReadStillFindsTheExactName) {
    dir.Write("closed/LINERS.NEW", "x");
    chmod(dir.path.c_str(), 0755);
    chmod((dir.path / "closed").c_str(), 0711);
    const pid_t child = fork();
    if (child == 0) {
        // Root reads any directory: the look-up runs as nobody.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        const DosPathLookup seldom = LookUpSeldomName("CLOSED\\LINERS.NEW");
        const DosPathLookup usual = LookUpDosPath("closed/LINERS.NEW");
        const DosPathLookup other = LookUpSeldomName("closed/liners.new");
        _exit(seldom.found && seldom.path == "closed/LINERS.NEW" && usual.found && !other.found ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The file a name stands for, as the resolution picks it: the exact spelling before any
// case-blind match, and a link followed.
TEST_F(DosPathTest, StatFindsTheFileTheResolutionPicks) {
    ASSERT_EQ(symlink("murvane.cfg", (dir.path / "LINK.CFG").c_str()), 0);
    const struct {
        const char* dosName;
        const char* file;  // nullptr: nothing found
    } cases[] = {
        {"HEADER.ANS", "HEADER.ANS"}, {"Header.ans", "HEADER.ANS"}, {"header.ans", "header.ans"},
        {"LINERS.DAT", "Liners.dat"}, {"BBS\\NODE1\\DOOR.SYS", "bbs/node1/door.sys"},
        {"link.cfg", "murvane.cfg"},  {"NEW.DAT", nullptr}, {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dosName);
        struct stat info {};
        const bool found = StatDosPath(c.dosName, info);
        ASSERT_EQ(found, c.file != nullptr);
        if (!found) continue;
        struct stat expected {};
        ASSERT_EQ(stat(c.file, &expected), 0);
        EXPECT_EQ(info.st_ino, expected.st_ino);
    }
}

}  // namespace
