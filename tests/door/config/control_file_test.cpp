// The command line, MURVANE.CFG's drop-file directory and the control file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "door/config/control_file.h"

namespace {

// Runs the reader on a control file written for each call, with the settings file and fake clock
// of the base fixture. The session is the program's global record, so values stay in it from one
// read to the next unless a test or the reader resets them.
class DoorControlFileTest : public ConfigTest {
protected:
    // Reads the given control file with the given command line; the halt code, if any.
    std::optional<int> Read(const std::string& contents, std::vector<std::string> commandLine = {}) {
        Write("MURVANE.DAT", contents);
        // Set on each call, so the default empty list also clears the switches of an earlier read.
        SetCommandLine(std::move(commandLine));
        // The result is empty when the reader returns normally. A halt with code 0 still holds a
        // value, so ASSERT_FALSE(Read(...)) fails on it, while EXPECT_EQ(Read(...), 0) demands it.
        return CatchHalt([&] { ReadControlFile("MURVANE.DAT", session); });
    }
};

TEST_F(DoorControlFileTest, EmptyFileGivesTheStartValuesWhateverCameBefore) {
    // These values all differ from the start values, so a field the reader does not reset shows up
    // below.
    session.dropFileKind = kDoorSys;
    session.maxMinutes = 5;
    session.useFossil = session.useDigi = session.color1 = true;
    session.lockedBaud = 9600;
    session.bbsName = "Old";
    session.statusLineOn = session.localColour = false;
    ASSERT_FALSE(Read(""));
    EXPECT_EQ(session.dropFileKind, kLocal);
    EXPECT_EQ(session.maxMinutes, 999);
    EXPECT_EQ(session.sysopFirstName, "KADRO");
    EXPECT_EQ(session.sysopLastName, "VESTIN");
    EXPECT_EQ(session.bbsName, "The Quillmarsh BBS");
    EXPECT_EQ(session.pauseCode, "@PAUSE@");
    EXPECT_TRUE(session.statusLineOn);
    EXPECT_TRUE(session.localColour);
    EXPECT_FALSE(session.useFossil || session.useDigi || session.color1);
    EXPECT_FALSE(session.localDisplayOff || session.networkTimeSlice);
    EXPECT_EQ(session.lockedBaud, 0);
    EXPECT_EQ(session.node, 1);
    EXPECT_EQ(session.statusForeground, 7);
    EXPECT_EQ(session.statusBackground, 1);
    // The fixture's MURVANE.CFG has an empty drop-file directory, and no separator is added to an
    // empty one.
    EXPECT_EQ(session.dropFileDir, "");
}

TEST_F(DoorControlFileTest, EveryKindKeywordInAnyCase) {
    // The kinds are plain numbers, so a constant that gets renumbered fails here. No keyword gives
    // 2.
    const struct {
        const char* keyword;
        int kind;
    } kinds[] = {{"LOCAL", 1},     {"quick", 3},  {"PCB12", 4},  {"wwiv", 5},    {"PCB15", 6},
                 {"Rbbs", 7},      {"PHOENIX", 8}, {"DORINFO1", 9}, {"pcb14", 10}, {"doorsys", 11},
                 {"SPITFIRE", 12}, {"2AM", 13},   {"TriBBS", 14}};
    for (const auto& k : kinds) {
        ASSERT_FALSE(Read(std::string("BbsType ") + k.keyword + "\r\n")) << k.keyword;
        EXPECT_EQ(session.dropFileKind, k.kind) << k.keyword;
    }
}

// One row of the table below: a control file and a command line go in, and check looks at the
// session that comes out. The name appears in the trace of a failure.
struct LineCase {
    const char* name;
    std::string contents;
    std::vector<std::string> commandLine;
    // Takes the session only; the two FOSSIL rows also read commState, which is global.
    std::function<void(const DoorSession&)> check;
};

TEST_F(DoorControlFileTest, KeysSwitchesAndLineRules) {
    // Fills a line to its limit of 255 characters, so whatever follows on the same line lies past
    // it.
    const std::string longLine(255, 'x');
    const LineCase cases[] = {
        {"lower-case key and value", "bbstype doorsys\r\n", {},
         [](const DoorSession& s) { EXPECT_EQ(s.dropFileKind, kDoorSys); }},
        {"lines after BBSTYPE LOCAL are read", "BBSTYPE LOCAL\r\nMAXTIME 30\r\n", {},
         [](const DoorSession& s) {
             EXPECT_EQ(s.dropFileKind, kLocal);
             // LOCAL needs no drop file, but it does not end the reading: MAXTIME on the next line
             // still counts.
             EXPECT_EQ(s.maxMinutes, 30);
         }},
        {"comments and blank lines", "; BBSTYPE WWIV\r\n ;BBSTYPE WWIV\r\n\r\n   \r\n  ;BBSTYPE WWIV\r\n", {},
         [](const DoorSession& s) { EXPECT_EQ(s.dropFileKind, kLocal); }},
        {"a tab joins key and value into one unknown word", "BBSTYPE\tWWIV\r\n", {},
         [](const DoorSession& s) { EXPECT_EQ(s.dropFileKind, kLocal); }},
        {"text values keep inner blanks and case", "SYSOPFIRST   John   Smith  \r\nSYSOPLAST Lee\r\n"
                                                   "BBSNAME  The  Board\r\nPAUSECODE <more>\r\n", {},
         [](const DoorSession& s) {
             // Blanks around the value go, those inside it stay.
             EXPECT_EQ(s.sysopFirstName, "John   Smith");
             EXPECT_EQ(s.sysopLastName, "Lee");
             EXPECT_EQ(s.bbsName, "The  Board");
             EXPECT_EQ(s.pauseCode, "<more>");
         }},
        {"port lines put the dollar in front themselves", "PORT2 2f8 3\r\nPORT1 $3F8 4\r\nPORT4 1A0 15\r\nPORT3 3e8 IRQ\r\n", {},
         [](const DoorSession& s) {
             // PORTn fills index n - 1, whatever the order of the lines.
             EXPECT_EQ(s.portBase[1], 0x2F8);
             EXPECT_EQ(s.portIrq[1], 3);
             // With the reader's own dollar in front, "$3F8" becomes "$$3F8", which is no number.
             // It counts as 0 and is not an error, and the IRQ on the same line is still taken.
             EXPECT_EQ(s.portBase[0], 0);
             EXPECT_EQ(s.portIrq[0], 4);
             EXPECT_EQ(s.portBase[3], 0x1A0);
             EXPECT_EQ(s.portIrq[3], 15);
             EXPECT_EQ(s.portBase[2], 0x3E8);
             // A word in place of the IRQ also gives 0 without an error; only a written number is
             // held to the range 1 to 15.
             EXPECT_EQ(s.portIrq[2], 0);
         }},
        {"numbers keep their low bits", "COMPORT 257\r\nSTATFORE -1\r\nSTATBACK 4\r\nMAXTIME 65537\r\n", {},
         [](const DoorSession& s) {
             // 257 is 101h and keeps its low byte, 1; -1 becomes 255 in the same way. MAXTIME
             // keeps 16 bits, so 65537 (10001h) gives 1.
             EXPECT_EQ(s.comPort, 1);
             EXPECT_EQ(s.statusForeground, 255);
             EXPECT_EQ(s.statusBackground, 4);
             EXPECT_EQ(s.maxMinutes, 1);
         }},
        {"a number with a unit is 0", "MAXTIME 60MIN\r\n", {},
         [](const DoorSession& s) { EXPECT_EQ(s.maxMinutes, 0); }},
        {"a trailing blank after a value is no part of it", "LOCKBAUD 38400 \r\n", {},
         [](const DoorSession& s) { EXPECT_EQ(s.lockedBaud, 38400); }},
        {"driver and colour flags", "DIGI\r\nXFOSSIL ignored words\r\nCOLOR1\r\nMONO\r\nSTATUS off\r\n", {},
         [](const DoorSession& s) {
             EXPECT_TRUE(s.useDigi);
             EXPECT_TRUE(s.useFossil);
             // XFOSSIL sets two flags, useFossil in the session and this one in commState. Words
             // after a flag key are ignored.
             EXPECT_TRUE(commState.fossilNoInit);
             EXPECT_TRUE(s.color1);
             EXPECT_FALSE(s.localColour);
             EXPECT_FALSE(s.statusLineOn);
         }},
        {"FOSSIL alone leaves the driver initialised", "FOSSIL\r\nMONO\r\nCOLOR\r\nSTATUS ON\r\n", {},
         [](const DoorSession& s) {
             EXPECT_TRUE(s.useFossil);
             EXPECT_FALSE(commState.fossilNoInit);
             // COLOR undoes the MONO before it, as the later of two lines on one setting wins.
             EXPECT_TRUE(s.localColour);
             EXPECT_TRUE(s.statusLineOn);
         }},
        {"no CHARSET is code page 437", "", {},
         [](const DoorSession& s) { EXPECT_EQ(s.charset, kCharsetCp437); }},
        {"CHARSET in any case, the later line winning", "charset utf8\r\nCHARSET Auto\r\n", {},
         [](const DoorSession& s) { EXPECT_EQ(s.charset, kCharsetAuto); }},
        {"CHARSET UTF8", "CHARSET UTF8\r\n", {},
         [](const DoorSession& s) { EXPECT_EQ(s.charset, kCharsetUtf8); }},
        {"CHARSET CP437 after UTF8", "CHARSET UTF8\r\nCHARSET CP437\r\n", {},
         [](const DoorSession& s) { EXPECT_EQ(s.charset, kCharsetCp437); }},
        {"the later line wins", "MAXTIME 10\r\nMAXTIME 20\r\n", {},
         [](const DoorSession& s) { EXPECT_EQ(s.maxMinutes, 20); }},
        {"LF line ends and no end on the last line", "BBSTYPE WWIV\nMAXTIME 30", {},
         [](const DoorSession& s) {
             EXPECT_EQ(s.dropFileKind, kWwiv);
             EXPECT_EQ(s.maxMinutes, 30);
         }},
        {"Ctrl-Z ends the file", "MAXTIME 30\r\n\x1aMAXTIME 40\r\n", {},
         [](const DoorSession& s) { EXPECT_EQ(s.maxMinutes, 30); }},
        {"the rest of a line past 255 characters is skipped", longLine + "MAXTIME 30\r\nSTATFORE 3\r\n", {},
         [](const DoorSession& s) {
             // The tail is thrown away, not read as a line of its own, so MAXTIME 30 has no
             // effect; the line after it is read as usual.
             EXPECT_EQ(s.maxMinutes, 999);
             EXPECT_EQ(s.statusForeground, 3);
         }},
        {"values are cut to 80, then to the field", "PAUSECODE " + std::string(100, 'p') +
                                                        "\r\nBBSNAME " + std::string(100, 'b') +
                                                        "\r\nSYSOPFIRST " + std::string(100, 'f') + "\r\n", {},
         [](const DoorSession& s) {
             EXPECT_EQ(s.pauseCode, std::string(80, 'p'));
             // Two cuts in a row: 100 characters become 80 as a value, then 71 to fit this field
             // and 31 for the first name below. The pause code has room for the full 80.
             EXPECT_EQ(s.bbsName, std::string(71, 'b'));
             EXPECT_EQ(s.sysopFirstName, std::string(31, 'f'));
             // The field next to the overlong first name keeps its start value, so the cut text
             // has not run over into it.
             EXPECT_EQ(s.sysopLastName, "VESTIN");
         }},
        {"LOCKBAUD beats /B", "LOCKBAUD 38400\r\n", {"/B19200"},
         [](const DoorSession& s) { EXPECT_EQ(s.lockedBaud, 38400); }},
        {"/B alone", "", {"/b19200"}, [](const DoorSession& s) { EXPECT_EQ(s.lockedBaud, 19200); }},
        {"COMPORT beats /C", "COMPORT 2\r\n", {"/C3"}, [](const DoorSession& s) { EXPECT_EQ(s.comPort, 2); }},
        {"/L beats BBSTYPE", "BBSTYPE DOORSYS\r\n", {"/L"},
         [](const DoorSession& s) { EXPECT_EQ(s.dropFileKind, kLocal); }},
        {"/F makes a maintenance session", "BBSTYPE DOORSYS\r\n", {"/f"},
         [](const DoorSession& s) { EXPECT_EQ(s.dropFileKind, kMaintenance); }},
        {"the last of /H and /L counts", "BBSTYPE DOORSYS\r\n", {"/H", "/L"},
         [](const DoorSession& s) { EXPECT_EQ(s.dropFileKind, kLocal); }},
        {"/P is upper-cased and gets its separator", "", {"/pc:\\bbs"},
         [](const DoorSession& s) { EXPECT_EQ(s.dropFileDir, "C:\\BBS\\"); }},
        {"/P with its separator", "", {"/PC:\\BBS\\NODE2\\"},
         [](const DoorSession& s) { EXPECT_EQ(s.dropFileDir, "C:\\BBS\\NODE2\\"); }},
        {"/P alone", "", {"/P"}, [](const DoorSession& s) { EXPECT_EQ(s.dropFileDir, "\\"); }},
        {"/NX gives node 0", "", {"/NX"}, [](const DoorSession& s) { EXPECT_EQ(s.node, 0); }},
        {"a later switch replaces an earlier one", "", {"/N2", "/N7"},
         [](const DoorSession& s) { EXPECT_EQ(s.node, 7); }},
        {"parameters without a slash, lone slashes and unknown letters are ignored", "",
         {"N2", "/", "/Z9", "--com1=stdio", "/N", "5"},
         [](const DoorSession& s) {
             // "/N" has no digits of its own and gives 0, not the start value 1: the "5" after it
             // is a separate parameter and is not joined to it. "N2" lacks its slash, so it does
             // not count either.
             EXPECT_EQ(s.node, 0);
             EXPECT_EQ(s.comPort, 0);
         }},
        {"/R /V /W", "", {"/r", "/V", "/w"},
         [](const DoorSession& s) {
             // Switch letters work in either case, here /r and /w in lower case.
             EXPECT_EQ(s.forcedGraphics, 4);
             EXPECT_TRUE(s.localDisplayOff);
             EXPECT_TRUE(s.networkTimeSlice);
         }},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        DoorSessionReset();
        // This flag is kept outside the session record, so it is cleared by hand; the XFOSSIL row
        // sets it and the FOSSIL row right after expects it off.
        commState.fossilNoInit = false;
        // A halt in one row ends the whole test, so the rows after it are not tried.
        ASSERT_FALSE(Read(c.contents, c.commandLine));
        c.check(session);
    }
}

TEST_F(DoorControlFileTest, DropFileDirComesFromTheSettingsUnlessSlashP) {
    WriteSettings("C:\\DROP\\");
    ASSERT_FALSE(Read(""));
    // The directory from MURVANE.CFG is taken when no /P is given, here with its separator already
    // in place.
    EXPECT_EQ(session.dropFileDir, "C:\\DROP\\");
    ASSERT_FALSE(Read("", {"/P/bbs/node1/"}));
    // Only a backslash counts as the separator. The path ends in a forward slash, so a backslash
    // is still added after it, and the directory names are upper-cased.
    EXPECT_EQ(session.dropFileDir, "/BBS/NODE1/\\");
}

TEST_F(DoorControlFileTest, InvalidValuesEndTheProgramAtThatLine) {
    // A key with no value is as invalid as one with a wrong value. In the two files with a MAXTIME
    // line, it comes after the bad line and so must not take effect.
    const char* files[] = {"STATUS YES\r\n", "BBSTYPE PCB13\r\n", "BBSTYPE\r\n",
                           "BBSTYPE WWIV\r\nSTATUS\r\nMAXTIME 5\r\n", "CHARSET UTF-8\r\n",
                           "CHARSET\r\nMAXTIME 5\r\n"};
    for (const char* contents : files) {
        SCOPED_TRACE(contents);
        // A fresh screen on each turn, so the message found below cannot be left over from the
        // file before.
        ConsoleStartHeadless();
        DoorSessionReset();
        const std::uint64_t before = MonotonicMs();
        // The program ends with code 0 even though the parameter was wrong; the error shows on the
        // screen, not in the exit code.
        EXPECT_EQ(Read(contents), 0);
        EXPECT_NE(Screen().find("ERROR: Invalid parameter\n"), std::string::npos) << Screen();
        EXPECT_TRUE(ConsoleBellRang());
        // The pause after the message runs on the fake clock, so it is exact and costs the test no
        // real time.
        EXPECT_EQ(MonotonicMs() - before, 2000u);
        EXPECT_EQ(session.maxMinutes, 999);
    }
}

// A PORTn value written as a number that no PC port has would, cut to its low bits,
// name another port or no IRQ, and the driver would give up without a word: the line is
// an invalid one, and stderr says which and why.
TEST_F(DoorControlFileTest, PortNumbersOutOfRangeAreInvalidParameters) {
    // The address is checked first: where both numbers are bad, the note names the address alone.
    // 10000 and 16 are one past their limits. Numbers too long for 32 bits count as out of range,
    // not as words, which would quietly give 0.
    const struct {
        const char* line;
        const char* note;
    } cases[] = {
        {"PORT1 FFFFFFFFFF 999", "PORT1 FFFFFFFFFF: the address must be 0 to FFFF (hexadecimal)"},
        {"PORT1 -3F8 -4", "PORT1 -3F8: the address must be 0 to FFFF (hexadecimal)"},
        {"PORT2 10000 3", "PORT2 10000: the address must be 0 to FFFF (hexadecimal)"},
        {"PORT3 3E8 999", "PORT3 3E8 999: the IRQ must be 1 to 15"},
        {"PORT4 2E8 -4", "PORT4 2E8 -4: the IRQ must be 1 to 15"},
        {"PORT4 2E8 16", "PORT4 2E8 16: the IRQ must be 1 to 15"},
        {"PORT1 3F8 0", "PORT1 3F8 0: the IRQ must be 1 to 15"},
        {"PORT1 3F8 99999999999", "PORT1 3F8 99999999999: the IRQ must be 1 to 15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ConsoleStartHeadless();
        DoorSessionReset();
        // Empties the notes gathered so far, so the two counted below come from this read.
        TakeStderrNotes();
        EXPECT_EQ(Read(std::string(c.line) + "\r\nMAXTIME 5\r\n"), 0);
        EXPECT_NE(Screen().find("ERROR: Invalid parameter\n"), std::string::npos) << Screen();
        const std::vector<std::string> notes = TakeStderrNotes();
        // Has to stop the test here, since the lines below index both notes.
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[0], std::string("MURVANE.DAT: ") + c.note);
        // Stderr and the log also get the line itself.
        EXPECT_EQ(notes[1], std::string("ERROR: Invalid parameter: MURVANE.DAT line 1: ") + c.line);
        // MAXTIME 5 on the second line was not reached.
        EXPECT_EQ(session.maxMinutes, 999);
    }
}

TEST_F(DoorControlFileTest, SuffixedAndFallbackNames) {
    Write("MURVANE.DAT", "BBSTYPE WWIV\r\n");
    Write("MURVANE12.DAT", "BBSTYPE RBBS\r\n");
    Write("murvane7.dat", "BBSTYPE PCB14\r\n");
    // The suffix is cut to two characters, so /m123 opens MURVANE12.DAT just as /M12 does. /M7
    // finds its file although the name on disk is in lower case.
    const struct {
        std::vector<std::string> commandLine;
        int kind;
    } cases[] = {{{}, kWwiv}, {{"/M12"}, kRbbs}, {{"/m123"}, kRbbs}, {{"/M7"}, kPcb14}};
    for (const auto& c : cases) {
        // Does not go through Read, which would write MURVANE.DAT anew.
        SetCommandLine(c.commandLine);
        ASSERT_FALSE(CatchHalt([&] { ReadControlFile("MURVANE.DAT", session); }));
        EXPECT_EQ(session.dropFileKind, c.kind) << (c.commandLine.empty() ? "" : c.commandLine[0]);
    }
    // A suffixed name that is missing falls back on vantor.ctl, in any case.
    Write("VANTOR.CTL", "BBSTYPE SPITFIRE\r\n");
    SetCommandLine({"/M2"});
    ASSERT_FALSE(CatchHalt([&] { ReadControlFile("MURVANE.DAT", session); }));
    // The unsuffixed MURVANE.DAT is there too and says WWIV, so SPITFIRE shows that the fallback
    // passes it over.
    EXPECT_EQ(session.dropFileKind, kSpitfire);
}

TEST_F(DoorControlFileTest, NoControlFileAtAllStopsWithTheRunTimeReport) {
    SetCommandLine({"/M2"});
    // Neither the suffixed file nor the fallback exists. The halt code is that of a file that
    // would not open, unlike the 0 of an invalid parameter, and the message names the suffixed
    // file.
    EXPECT_EQ(CatchHalt([&] { ReadControlFile("MURVANE.DAT", session); }), kFileNotOpen);
    EXPECT_NE(Screen().find("ERROR: Configuration file, MURVANE2.DAT, is missing!\n"), std::string::npos)
        << Screen();
}

TEST_F(DoorControlFileTest, ShowErrorWritesOnTheLocalScreenAndPauses) {
    ConsoleGotoXY(1, 3);
    const std::uint64_t before = MonotonicMs();
    ShowError("Something");
    // The text starts at the cursor, which then stands at the start of the next row.
    EXPECT_EQ(ConsoleRowText(3).substr(0, 16), "ERROR: Something");
    EXPECT_EQ(ConsoleWhereY(), 4);
    EXPECT_EQ(ConsoleWhereX(), 1);
    EXPECT_TRUE(ConsoleBellRang());
    EXPECT_EQ(MonotonicMs() - before, 2000u);
    // ShowError returned to its caller above; FatalError ends the program, with code 0.
    EXPECT_EQ(CatchHalt([] { FatalError("Gone"); }), 0);
}

}  // namespace
