// The drop-file dispatcher and the line-oriented readers, on small files of our own.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "door/config/drop_file.h"

namespace {

// Writes small drop files into a scratch directory, runs ReadDropFile on the shared session and
// compares the fields it leaves there. A test first resets or prepares the session, then sets the
// directory and node, then calls ReadAs, which picks the reader by kind and catches a halt. Tables
// hold the cases: the largest covers the text formats, others cover the minutes cap, control bytes
// in names, DOS paths and missing files. The last test walks kDropKinds itself, so a new row is
// tried without a new case here.
class DropFileTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        session.dropFileDir = dir.string() + "/";
    }
    // The result is empty when the reader returns and holds the exit code when it halts.
    // ASSERT_FALSE therefore asks whether there was a halt at all: even a halt with code 0 fails
    // it, because an optional holding 0 still counts as true.
    std::optional<int> ReadAs(std::uint8_t kind) {
        session.dropFileKind = kind;
        return CatchHalt([&] { ReadDropFile(session); });
    }
};

struct ReaderCase {
    const char* name;
    std::uint8_t kind;
    std::string fileName;
    std::string contents;
    std::function<void(const DoorSession&)> check;
    // Last and defaulted, so that a row may leave it out. It matters to the DORINFO names: node 3
    // reads DORINFO3.DEF, node 10 DORINFOA.DEF and node 36 DORINFO36.DEF, while kDorinfo1 reads
    // DORINFO1.DEF even on node 5.
    std::uint8_t node = 1;
};

// What a sysop checks first: name, minutes, port, speed, local flag, graphics.
void ExpectCaller(const DoorSession& s, const char* first, const char* last, int minutes, int port,
                  int baud, bool local, int graphics) {
    EXPECT_EQ(s.userFirstName, first);
    EXPECT_EQ(s.userLastName, last);
    EXPECT_EQ(s.minutesAllowed, minutes);
    EXPECT_EQ(s.comPort, port);
    EXPECT_EQ(s.callerBaud, baud);
    EXPECT_EQ(s.localMode, local);
    EXPECT_EQ(s.graphicsMode, graphics);
}

std::string Dorinfo(const std::string& port, const std::string& speed, const std::string& graphics) {
    return Lines(12, {{4, port}, {5, speed}, {7, "John"}, {8, "Smith"}, {10, graphics}, {12, " 45 "}});
}

TEST_F(DropFileTest, ReadersFillTheCallerAndTheLine) {
    // Where a format has one line for the whole name, the first word is the first name and the
    // rest is joined without blanks: "Jane Q Caller" gives JANE and QCALLER. In the first INFO.BBS
    // row "cut" starts at the 26th character and must be dropped, which leaves MARIALEE.
    const ReaderCase cases[] = {
        {"DORINFO remote, QUICK counts one graphics step more", kQuick, "DORINFO1.DEF",
         Dorinfo("COM2", "19200 BAUD,N,8,1", "1"),
         [](const DoorSession& s) {
             // With kQuick a graphics line of "1" gives kAnsi and "0" gives kPlainTextAsc, because
             // color1 adds a step.
             ExpectCaller(s, "JOHN", "SMITH", 45, 2, 19200, false, kAnsi);
             EXPECT_TRUE(s.color1);
         }},
        {"DORINFO1 too", kDorinfo1, "DORINFO1.DEF", Dorinfo("COM1", " 2400 BAUD,N,8,1", "1"),
         [](const DoorSession& s) { ExpectCaller(s, "JOHN", "SMITH", 45, 1, 2400, false, kAnsi); }},
        {"RBBS without COLOR1", kRbbs, "DORINFO1.DEF", Dorinfo("COM1", "2400 BAUD", "1"),
         [](const DoorSession& s) {
             // The same "1" without the extra step stops at kPlainTextAsc.
             EXPECT_EQ(s.graphicsMode, kPlainTextAsc);
             EXPECT_FALSE(s.color1);
         }},
        {"DORINFO COM0 is local", kQuick, "DORINFO1.DEF", Dorinfo("COM0", "2400 BAUD,N,8,1", "0"),
         [](const DoorSession& s) { ExpectCaller(s, "JOHN", "SMITH", 45, 0, 2400, true, kPlainTextAsc); }},
        {"DORINFO LOCAL without BAUD", kQuick, "DORINFO1.DEF", Dorinfo("COM1", "LOCAL", "1"),
         [](const DoorSession& s) {
             // The speed decides here: COM1 is a real port, yet a speed line without a number
             // leaves 0 and makes the caller local.
             EXPECT_EQ(s.callerBaud, 0);
             EXPECT_TRUE(s.localMode);
         }},
        {"DORINFO LOCAL BAUD", kQuick, "DORINFO1.DEF", Dorinfo("COM1", "local baud", "1"),
         [](const DoorSession& s) { EXPECT_TRUE(s.localMode); }},
        {"DORINFO two blanks before BAUD spoil the speed", kQuick, "DORINFO1.DEF",
         Dorinfo("COM1", "19200  BAUD,N,8,1", "1"),
         [](const DoorSession& s) {
             // The number must stand one blank before BAUD. With two, 19200 is lost, and speed 0
             // then makes the caller local.
             EXPECT_EQ(s.callerBaud, 0);
             EXPECT_TRUE(s.localMode);
         }},
        {"DORINFO speed alone, as ENiGMA writes it", kQuick, "DORINFO1.DEF", Dorinfo("COM1", "57600", "1"),
         [](const DoorSession& s) {
             // A line that is nothing but a number is taken as the speed, so BAUD is not required.
             EXPECT_EQ(s.callerBaud, 57600);
             EXPECT_FALSE(s.localMode);
         }},
        {"DORINFO short file", kQuick, "DORINFO1.DEF", "BBS\r\n",
         [](const DoorSession& s) { ExpectCaller(s, "", "", 0, 0, 0, true, 2); }},
        {"DORINFO names longer than 30 keep their first 30", kQuick, "DORINFO1.DEF",
         Lines(8, {{4, "COM1"}, {5, "2400 BAUD"}, {7, std::string(40, 'a')}, {8, "b"}}),
         [](const DoorSession& s) {
             EXPECT_EQ(s.userFirstName, std::string(30, 'A'));
             EXPECT_EQ(s.userLastName, "B");
         }},
        {"DORINFO node 3", kQuick, "DORINFO3.DEF", Dorinfo("COM1", "2400 BAUD", "1"),
         [](const DoorSession& s) { EXPECT_EQ(s.userFirstName, "JOHN"); }, 3},
        {"DORINFO node 10", kRbbs, "DORINFOA.DEF", Dorinfo("COM1", "2400 BAUD", "1"),
         [](const DoorSession& s) { EXPECT_EQ(s.userFirstName, "JOHN"); }, 10},
        {"DORINFO node 36", kQuick, "DORINFO36.DEF", Dorinfo("COM1", "2400 BAUD", "1"),
         [](const DoorSession& s) { EXPECT_EQ(s.userFirstName, "JOHN"); }, 36},
        {"DORINFO1 whatever the node", kDorinfo1, "dorinfo1.def", Dorinfo("COM1", "2400 BAUD", "1"),
         [](const DoorSession& s) { EXPECT_EQ(s.userFirstName, "JOHN"); }, 5},
        {"INFO.BBS", kPhoenix, "INFO.BBS",
         Lines(8, {{1, "anna  maria lee" + std::string(10, ' ') + "cut"}, {2, "2400"}, {3, "1"},
                   {5, "false"}, {7, "30"}, {8, "TRUE"}}),
         [](const DoorSession& s) { ExpectCaller(s, "ANNA", "MARIALEE", 30, 1, 2400, false, kAnsi); }},
        {"INFO.BBS local, graphics flag in lower case", kPhoenix, "info.bbs",
         Lines(8, {{1, "X"}, {5, "true"}, {8, "true"}}),
         [](const DoorSession& s) {
             EXPECT_TRUE(s.localMode);
             EXPECT_EQ(s.graphicsMode, kPlainText);
         }},
        {"CHAIN.TXT", kWwiv, "CHAIN.TXT",
         Lines(23, {{2, "Anna Lee"}, {14, "1"}, {15, "1"}, {16, "    3600.00"}, {20, "2400"}, {21, "2"},
                    {22, "The Board"}, {23, "Big Sysop Man"}}, "\n"),
         [](const DoorSession& s) {
             ExpectCaller(s, "ANNA", "LEE", 60, 2, 2400, false, kAnsi);
             // Board and sysop names keep their case; the caller's name is put in capitals.
             EXPECT_EQ(s.bbsName, "The Board");
             EXPECT_EQ(s.sysopFirstName, "Big");
             EXPECT_EQ(s.sysopLastName, "SysopMan");
         }},
        {"CHAIN.TXT local without ANSI", kWwiv, "chain.txt",
         Lines(20, {{2, "X"}, {14, "0"}, {15, "0"}, {16, "120"}, {20, "KB"}}),
         [](const DoorSession& s) { ExpectCaller(s, "X", "", 2, 0, 0, true, kPlainText); }},
        {"DOOR.SYS", kDoorSys, "DOOR.SYS",
         Lines(20, {{1, "COM1:"}, {5, "38400"}, {10, "Jane Q Caller"}, {19, "60"}, {20, "GR"}}),
         [](const DoorSession& s) { ExpectCaller(s, "JANE", "QCALLER", 60, 1, 38400, false, kAnsi); }},
        {"DOOR.SYS COM0: is local", kDoorSys, "door.sys", Lines(20, {{1, "COM0:"}, {20, "gr"}}),
         [](const DoorSession& s) {
             // In DOOR.SYS the port alone decides local. The row whose whole file is "COM1:" is
             // remote although its speed is 0.
             EXPECT_TRUE(s.localMode);
             EXPECT_EQ(s.graphicsMode, kPlainText);
         }},
        {"DOOR.SYS COM10: gives port 0", kDoorSys, "DOOR.SYS", Lines(20, {{1, "COM10:"}, {20, "RIP"}}),
         [](const DoorSession& s) {
             // Two digits give neither 10 nor 1 but port 0, and port 0 means local.
             EXPECT_EQ(s.comPort, 0);
             EXPECT_TRUE(s.localMode);
             EXPECT_EQ(s.graphicsMode, kRip);
         }},
        {"DOOR.SYS port without colon", kDoorSys, "DOOR.SYS", Lines(20, {{1, "COM4"}, {20, "GR "}}),
         [](const DoorSession& s) {
             EXPECT_EQ(s.comPort, 4);
             EXPECT_FALSE(s.localMode);
             EXPECT_EQ(s.graphicsMode, kPlainText);
         }},
        {"DOOR.SYS of one line", kDoorSys, "DOOR.SYS", "COM1:",
         [](const DoorSession& s) { ExpectCaller(s, "", "", 0, 1, 0, false, kPlainText); }},
        {"SFDOORS.DAT: the port decides local", kSpitfire, "SFDOORS.DAT",
         Lines(10, {{2, "omni brain"}, {5, "0"}, {6, "2"}, {7, "29"}, {10, "true"}}),
         [](const DoorSession& s) { ExpectCaller(s, "OMNI", "BRAIN", 29, 2, 0, false, kAnsi); }},
        {"SFDOORS.DAT port 0", kSpitfire, "sfdoors.dat", Lines(10, {{5, "2400"}, {6, "0"}, {10, "FALSE"}}),
         [](const DoorSession& s) {
             // A speed of 2400 does not make port 0 remote, just as speed 0 on port 2 in the row
             // above does not make it local.
             EXPECT_TRUE(s.localMode);
             EXPECT_EQ(s.graphicsMode, kPlainText);
         }},
        {"JUMPER.DAT", kTwoAm, "JUMPER.DAT",
         Lines(17, {{5, "Anna Maria"}, {6, "Lee"}, {8, "45"}, {9, "2"}, {10, "2400"}, {15, "TRUE"}, {16, "TRUE"}}),
         [](const DoorSession& s) { ExpectCaller(s, "ANNA MARIA", "LEE", 45, 2, 2400, false, kAnsi); }},
        {"JUMPER.DAT IBM graphics without ANSI", kTwoAm, "JUMPER.DAT",
         Lines(16, {{9, "1"}, {10, "0"}, {15, "TRUE"}, {16, "FALSE"}}),
         [](const DoorSession& s) {
             EXPECT_TRUE(s.localMode);
             EXPECT_EQ(s.graphicsMode, kPlainTextAsc);
         }},
        {"JUMPER.DAT neither", kTwoAm, "JUMPER.DAT", Lines(16, {{9, "0"}, {10, "2400"}, {15, "FALSE"}}),
         [](const DoorSession& s) {
             // The other way to be local in JUMPER.DAT: port 0, whatever the speed.
             EXPECT_TRUE(s.localMode);
             EXPECT_EQ(s.graphicsMode, kPlainText);
         }},
        {"TRIBBS.SYS locked at 19200", kTribbs, "TRIBBS.SYS",
         Lines(14, {{2, "John Smith"}, {6, "Y"}, {7, "60"}, {11, "4"}, {12, "2"}, {13, "2400"}, {14, "19200"}}),
         [](const DoorSession& s) {
             ExpectCaller(s, "JOHN", "SMITH", 60, 2, 19200, false, kAnsi);
             EXPECT_EQ(s.lockedBaud, 19200);
             EXPECT_EQ(s.node, 4);
         }},
        {"TRIBBS.SYS without a locked speed is local", kTribbs, "tribbs.sys",
         Lines(14, {{2, "x"}, {6, "N"}, {12, "2"}, {13, "2400"}, {14, "0"}}),
         [](const DoorSession& s) {
             EXPECT_EQ(s.callerBaud, 0);
             EXPECT_EQ(s.lockedBaud, 0);
             EXPECT_TRUE(s.localMode);
             EXPECT_EQ(s.graphicsMode, kPlainText);
         }},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // File names are found in any case, so a DOOR.SYS left by one row could be read in place
        // of the next row's door.sys.
        std::filesystem::remove_all(dir / "drop");
        std::filesystem::create_directory(dir / "drop");
        Write("drop/" + c.fileName, c.contents);
        // Without the reset, a reader that leaves a field untouched could pass on the value of the
        // row before. The directory and node are set after it for the same run.
        DoorSessionReset();
        session.dropFileDir = (dir / "drop").string() + "/";
        session.node = c.node;
        ASSERT_FALSE(ReadAs(c.kind));
        c.check(session);
    }
}

TEST_F(DropFileTest, KindsWithoutAFile) {
    // For a local logon the first argument is the node, here 3.
    SetCommandLine({"3", "/L"});
    ASSERT_FALSE(ReadAs(kLocal));
    ExpectCaller(session, "LOCAL", "", 120, 0, 0, true, kAnsi);
    EXPECT_EQ(session.node, 3);

    // None of these is a positive number, so the node is 1.
    for (const char* first : {"/L", "0", "-4", "X"}) {
        DoorSessionReset();
        SetCommandLine({first});
        ASSERT_FALSE(ReadAs(kLocal));
        EXPECT_EQ(session.node, 1) << first;
    }

    DoorSessionReset();
    // Planted so that the 0 expected below proves the old speed was cleared.
    session.callerBaud = 2400;
    ASSERT_FALSE(ReadAs(kMaintenance));
    ExpectCaller(session, "SYSTEM", "MAINTENANCE", 120, 0, 0, true, kAnsi);

    DoorSessionReset();
    session.callerBaud = 2400;
    // The speed is cleared even for a kind that has no reader, and such a kind does not halt.
    ASSERT_FALSE(ReadAs(2));  // no reader
    EXPECT_EQ(session.callerBaud, 0);
}

TEST_F(DropFileTest, MinutesAreCappedAtMaxMinutes) {
    // The cap works downwards only: 45 is cut to 30 and 20 stays. 70000, too large for 16 bits,
    // still ends at 999, and -5 passes through unchanged.
    const struct {
        const char* minutes;
        int maxMinutes;
        int expected;
    } cases[] = {{"45", 30, 30}, {"20", 30, 20}, {"70000", 999, 999}, {"-5", 30, -5}};
    for (const auto& c : cases) {
        Write("DOOR.SYS", Lines(20, {{1, "COM1:"}, {19, c.minutes}}));
        DoorSessionReset();
        session.dropFileDir = dir.string() + "/";
        session.maxMinutes = static_cast<std::uint16_t>(c.maxMinutes);
        ASSERT_FALSE(ReadAs(kDoorSys));
        EXPECT_EQ(session.minutesAllowed, c.expected) << c.minutes;
    }
}

// A drop file is the BBS's, and the BBS takes the caller's name from the caller: a
// name holding ESC, BEL, NUL or DEL would be sent as it is to every later caller from
// the wall. Each such byte of every name becomes a "."; letters of code page 437 stay.
TEST_F(DropFileTest, NamesFromADropFileAreText) {
    // Bytes are replaced before the name is split at its first blank, so "Ann", BEL, tab gives
    // "ANN..": the tab is a dot, not a separator. The NUL case passes its length of 8, as a plain
    // literal would end at the NUL. "\x9b" is closed before the 5 because a hex escape would
    // swallow that digit too.
    const struct {
        const char* name;
        std::uint8_t kind;
        const char* fileName;
        std::string contents;
        const char* first;
        const char* last;
    } cases[] = {
        {"DOOR.SYS line 10", kDoorSys, "DOOR.SYS", Lines(20, {{1, "COM1:"}, {10, "\x1b[2J \x1b[5m X"}}), ".[2J",
         ".[5MX"},
        {"a bell, a tab and DEL", kDoorSys, "DOOR.SYS", Lines(20, {{1, "COM1:"}, {10, "Ann\x07\t Lee\x7f"}}),
         "ANN..", "LEE."},
        {"a NUL in the name", kDoorSys, "DOOR.SYS", Lines(20, {{1, "COM1:"}, {10, std::string("Bo\0b Kay", 8)}}),
         "BO.B", "KAY"},
        {"DORINFO's two fields", kQuick, "DORINFO1.DEF",
         Lines(12, {{4, "COM1"}, {5, "2400 BAUD,N,8,1"}, {7, "\x1b[31mRed"}, {8, "\x9b" "5mX\x84"}}), ".[31MRED",
         "\x9b" "5MX\x84"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.fileName, c.contents);
        DoorSessionReset();
        session.dropFileDir = dir.string() + "/";
        ASSERT_FALSE(ReadAs(c.kind));
        EXPECT_EQ(session.userFirstName.Str(), c.first);
        EXPECT_EQ(session.userLastName.Str(), c.last);
    }
    // Kept apart from the table, which has no columns for the board and sysop names. These keep
    // their case, so "Sys", ESC gives "Sys.".
    Write("chain.txt", Lines(23, {{2, "Cy"}, {22, "Board\x1b[2J"}, {23, "Sys\x1b Op"}}));
    DoorSessionReset();
    session.dropFileDir = dir.string() + "/";
    ASSERT_FALSE(ReadAs(kWwiv));
    EXPECT_EQ(session.bbsName.Str(), "Board.[2J");
    EXPECT_EQ(session.sysopFirstName.Str(), "Sys.");
    EXPECT_EQ(session.sysopLastName.Str(), "Op");
}

TEST_F(DropFileTest, DosDirectoriesReachTheRealDirectory) {
    Write("bbs/node1/door.sys", Lines(20, {{1, "COM2:"}, {10, "Anna Lee"}}));
    // Builds the path as DOS would write it: /tmp/x becomes C:\TMP\X\BBS\NODE1\. The drive must be
    // dropped, the separators turned and each part matched without regard to case.
    std::string dosDir = "C:" + dir.string() + "\\BBS\\NODE1\\";
    for (char& c : dosDir) {
        if (c == '/') c = '\\';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // The mixed form: a real Linux prefix, then capitals and a closing backslash.
    std::string linuxDir = dir.string() + "/BBS/NODE1\\";
    for (const std::string& d : {dosDir, linuxDir}) {
        DoorSessionReset();
        session.dropFileDir = d;
        ASSERT_FALSE(ReadAs(kDoorSys)) << d;
        EXPECT_EQ(session.userFirstName, "ANNA") << d;
        EXPECT_EQ(session.comPort, 2) << d;
    }
}

TEST_F(DropFileTest, MissingFilesEndTheProgramWithTheReadersMessage) {
    const struct {
        std::uint8_t kind;
        const char* notice;
        const char* message;
    } cases[] = {
        {kQuick, "", "Can't open DORINFO3.DEF"},
        {kRbbs, "", "Can't open DORINFO3.DEF"},
        {kDorinfo1, "", "Can't open DORINFO1.DEF"},
        {kPhoenix, "Opening file \"info.bbs\"", "Error in opening \"info.bbs\""},
        {kWwiv, "Opening file \"Chain.txt\"", "Error in opening \"Chain.txt\""},
        {kDoorSys, "Opening \"DOOR.SYS\".", "Cannot load DOOR.SYS"},
        {kSpitfire, "Opening \"SFDOORS.DAT\".", "Cannot load SFDOORS.DAT"},
        {kTwoAm, "Opening JUMPER.DAT", "Cannot open JUMPER.DAT"},
        {kTribbs, "Opening TRIBBS.SYS", "Cannot open TRIBBS.SYS"},
        {kPcb12, "", "Can't read system file PCBOARD.SYS"},
        {kPcb14, "", "... Unable to open pcboard.sys file..."},
        {kPcb15, "", "... Unable to open pcboard.sys file..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ConsoleStartHeadless();
        // Shows which messages follow the node: kQuick and kRbbs name DORINFO3.DEF, kDorinfo1
        // still DORINFO1.DEF. The session is not reset in this loop, so the directory from SetUp
        // stays in force, and no file is ever written there.
        session.node = 3;
        EXPECT_EQ(ReadAs(c.kind), 0);
        // For kTwoAm this is "Opening JUMPER.DAT", a newline, then "ERROR: Cannot open JUMPER.DAT"
        // and a newline.
        const std::string expected = std::string(c.notice) + (*c.notice ? "\n" : "") + "ERROR: " + c.message + "\n";
        // Only the start is compared, so text after the message does not matter.
        EXPECT_EQ(Screen().substr(0, expected.size()), expected) << Screen();
    }
}

}  // namespace

// The rows a new kind is added to: each number, keyword and menu key once (Q quits
// kestrim's menu), and every reader finds the file its row names and needs no other.
TEST_F(DropFileTest, EveryRowOfTheKindTableIsReadAsItSays) {
    for (const DropKindRow& row : kDropKinds) {
        SCOPED_TRACE(row.keyword);
        for (const DropKindRow& other : kDropKinds) {
            // Rows are told apart by address, not by value, so an exact copy of a row is still
            // caught as a duplicate.
            if (&other == &row) continue;
            EXPECT_NE(other.kind, row.kind);
            // Rows without a keyword or menu key may be several, so those values are left out of
            // the uniqueness check.
            if (!row.keyword.empty()) {
                EXPECT_NE(other.keyword, row.keyword);
            }
            if (row.menuKey != 0) {
                EXPECT_NE(other.menuKey, row.menuKey);
            }
        }
        EXPECT_NE(row.menuKey, 'Q');
        // A menu key and its text come together or not at all.
        EXPECT_EQ(row.menuKey == 0, row.menuText.empty());

        std::filesystem::remove_all(dir / "drop");
        std::filesystem::create_directories(dir / "drop");
        DoorSessionReset();
        session.dropFileDir = (dir / "drop").string() + "/";
        session.node = 12;
        const std::string name = DropFileName(row.kind, session.node);
        // A "#" left in the name would mean the node was not filled in.
        EXPECT_EQ(name.find('#'), std::string::npos);
        // A kind without a file has no name and gets an empty directory. For the rest the content
        // is mere filler: the reader has to find this one file and return without a halt.
        if (!name.empty()) Write("drop/" + name, std::string(128, '0') + "\r\n");
        EXPECT_FALSE(ReadAs(row.kind)) << name;
    }
}
