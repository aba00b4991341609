// What today's BBSes hand a door: DOOR32.SYS and its line, the caller's public name, the
// node from the drop file, and the DORINFO names other BBSes write for nodes 10 and up.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "door/config/control_file.h"
#include "door/config/drop_file.h"
#include "platform/lines/line.h"

namespace {

// Place copies a sample from here into the test's own directory, so the door reads a copy and the
// source tree stays as it is.
const std::filesystem::path kData = std::filesystem::path(MURVANE_SOURCE_DIR) / "tests" / "data" / "dropfiles";

class ModernBbsTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        WiringReset();
        TakeStderrNotes();
        session.dropFileDir = dir.string() + "/";
        session.maxMinutes = 32767;
    }
    std::optional<int> ReadAs(std::uint8_t kind) {
        session.dropFileKind = kind;
        return CatchHalt([&] { ReadDropFile(session); });
    }
    // A sample of tests/data under the name the door looks for.
    void Place(const std::string& sample, const std::string& name) {
        ASSERT_TRUE(std::filesystem::exists(kData / sample)) << kData / sample;
        std::filesystem::copy_file(kData / sample, dir / name, std::filesystem::copy_options::overwrite_existing);
    }
    void Wire(const std::string& option) {
        std::string error;
        ASSERT_TRUE(ParseWiringOption(option, error));
        ASSERT_EQ(error, "");
    }
};

std::string Door32(const std::string& commType, const std::string& handle, const std::string& bbs,
                   const std::string& real, const std::string& alias, const std::string& minutes,
                   const std::string& emulation, const std::string& node, const char* end = "\r\n") {
    return Lines(11, {{1, commType}, {2, handle}, {3, "38400"}, {4, bbs}, {5, "1"}, {6, real},
                      {7, alias}, {8, "10"}, {9, minutes}, {10, emulation}, {11, node}},
                 end);
}

// One file with the session it must produce. Names are expected in upper case, whatever case the
// file uses.
struct Door32Sample {
    const char* sample;
    const char* wiring;  // the option the sysop gives, or ""
    const char* first;
    const char* last;
    int minutes, baud;
    // This also settles the expected port: 0 for a local logon, 1 for a caller on COM1.
    bool local;
    int graphics, node;
};

// Every real DOOR32.SYS, as its sysop would have the door read it: Talisman and the
// Mystic-like file hand a telnet socket by number (wired here by option, as a number in a
// test process may be any open file), ENiGMA writes -1 and connects through {srvPort},
// Mystic's own example and the other Talisman are local logons. Talisman's node 0 is no node.
const Door32Sample kDoor32Samples[] = {
    {"door32/ec2game_door32.sys", "--com1=tcp:127.0.0.1:2323", "ZZZZRRR", "", 90, 38400, false, kAnsi, 1},
    {"door32/enigma_generated_node1_door32.sys", "--com1=tcp:127.0.0.1:2323", "JCALLER", "", 546, 115200, false,
     kAnsi, 1},
    {"door32/esterian_conquest_codex_DOOR32.SYS", "--com1=fd:5,telnet", "MAG", "", 44, 38400, false, kAnsi, 1},
    {"door32/ghostnet-app_mystic_door32.sys", "", "G00R00", "", 58, 38400, true, kAnsi, 1},
    {"door32/mg_advent_talisman_door32.sys", "", "ALPHA", "", 90, 67600, true, kAnsi, 1},
};

TEST_F(ModernBbsTest, EveryRealDoor32SysReadsAsItsSysopExpects) {
    for (const Door32Sample& c : kDoor32Samples) {
        SCOPED_TRACE(c.sample);
        WiringReset();
        // The reset also wipes what SetUp stored, so the directory and the limit are set again
        // before each sample.
        DoorSessionReset();
        session.dropFileDir = dir.string() + "/";
        session.maxMinutes = 32767;
        if (*c.wiring) Wire(c.wiring);
        Place(c.sample, "door32.sys");
        ASSERT_FALSE(ReadAs(kDoor32));
        EXPECT_EQ(session.userFirstName, c.first);
        EXPECT_EQ(session.userLastName, c.last);
        EXPECT_EQ(session.minutesAllowed, c.minutes);
        EXPECT_EQ(session.callerBaud, c.baud);
        EXPECT_EQ(session.localMode, c.local);
        EXPECT_EQ(session.comPort, c.local ? 0 : 1);
        EXPECT_EQ(session.graphicsMode, c.graphics);
        EXPECT_EQ(session.node, c.node);
    }
}

// Each row gives a file, an optional wiring option and a function that checks only the fields the
// row is about.
struct Door32Case {
    const char* name;
    std::string contents;
    const char* wiring;
    std::function<void(const DoorSession&)> check;
    // Rows that leave this out run without switches. The single entry "MAXTIME" is a mark for the
    // loop, not an argument: it lowers session.maxMinutes and never reaches the command line.
    std::vector<std::string> commandLine = {};
};

TEST_F(ModernBbsTest, Door32SysLines) {
    const Door32Case cases[] = {
        {"WWIV writes seconds", Door32("2", "-1", "WWIV 5.7", "Jane Doe", "NightOwl", "3600", "1", "3"),
         "--com1=stdio",
         [](const DoorSession& s) {
             EXPECT_EQ(s.minutesAllowed, 60);
             EXPECT_EQ(s.node, 3);
         }},
        {"Synchronet's local logon: comm type 0, handle -1", Door32("0", "-1", "Synchronet 3.19", "", "Sysop", "30", "1", "1", "\n"),
         "",
         [](const DoorSession& s) {
             EXPECT_TRUE(s.localMode);
             EXPECT_EQ(s.comPort, 0);
             EXPECT_EQ(s.userFirstName, "SYSOP");
         }},
        {"comm type 0 on a wired line is remote", Door32("0", "0", "Envy", "", "Joe", "30", "1", "2"), "--com1=stdio",
         [](const DoorSession& s) {
             // The wiring outweighs comm type 0: with COM1 wired the caller is remote, and without
             // it the same type is a local logon on port 0.
             EXPECT_FALSE(s.localMode);
             EXPECT_EQ(s.comPort, 1);
         }},
        {"no alias: the real name", Door32("0", "0", "Mystic", "Anna Maria Lee", "", "30", "0", "1"), "",
         [](const DoorSession& s) {
             // The name splits at its first blank and later blanks are dropped, so "Anna Maria
             // Lee" becomes ANNA and MARIALEE.
             EXPECT_EQ(s.userFirstName, "ANNA");
             EXPECT_EQ(s.userLastName, "MARIALEE");
             EXPECT_EQ(s.graphicsMode, kPlainText);
         }},
        {"Avatar is ANSI", Door32("0", "0", "X", "", "A", "30", "2", "1"), "",
         [](const DoorSession& s) { EXPECT_EQ(s.graphicsMode, kAnsi); }},
        {"RIP", Door32("0", "0", "X", "", "A", "30", "3", "1"), "",
         [](const DoorSession& s) { EXPECT_EQ(s.graphicsMode, kRip); }},
        {"maximum graphics is ANSI", Door32("0", "0", "X", "", "A", "30", "4", "1"), "",
         [](const DoorSession& s) { EXPECT_EQ(s.graphicsMode, kAnsi); }},
        {"line 11 gives the node", Door32("0", "0", "X", "", "A", "30", "1", "12"), "",
         [](const DoorSession& s) { EXPECT_EQ(s.node, 12); }},
        {"/N wins over line 11", Door32("0", "0", "X", "", "A", "30", "1", "12"), "",
         [](const DoorSession& s) { EXPECT_EQ(s.node, 4); }, {"/N4"}},
        {"MAXTIME bounds the minutes", Door32("0", "0", "X", "", "A", "90000", "1", "1"), "",
         [](const DoorSession& s) { EXPECT_EQ(s.minutesAllowed, 30); }, {"MAXTIME"}},
    };
    for (const Door32Case& c : cases) {
        SCOPED_TRACE(c.name);
        WiringReset();
        DoorSessionReset();
        session.dropFileDir = dir.string() + "/";
        session.maxMinutes = 32767;
        if (!c.commandLine.empty() && c.commandLine[0] == "MAXTIME") {
            session.maxMinutes = 30;
        } else if (!c.commandLine.empty()) {
            SetCommandLine(c.commandLine);
            Write("MURVANE.DAT", "BBSTYPE DOOR32\r\n");
            ASSERT_FALSE(CatchHalt([&] { ReadControlFile("MURVANE.DAT", session); }));
            // Set once more so the drop file is looked for in the test's directory, whatever the
            // control file and the switches left there.
            session.dropFileDir = dir.string() + "/";
        }
        if (*c.wiring) Wire(c.wiring);
        Write("door32.sys", c.contents);
        ASSERT_FALSE(ReadAs(kDoor32));
        c.check(session);
        // DoorSessionReset is not relied on to clear the command line; /N4 left here could decide
        // the node of the next row.
        SetCommandLine(std::vector<std::string>{});
    }
}

// The descriptor of line 2 becomes COM1's line: telnet for comm type 2, a serial device
// for 1. One that is not open, with no option to replace it, ends the door with a message
// that says what to do, on the screen and on stderr.
TEST_F(ModernBbsTest, TheLineOfDoor32SysIsItsDescriptorUnlessAnOptionGivesOne) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Write("door32.sys", Door32("2", std::to_string(fds[0]), "X", "", "A", "30", "1", "1"));
    ASSERT_FALSE(ReadAs(kDoor32));
    EXPECT_TRUE(ComWired(1));
    EXPECT_FALSE(session.localMode);
    close(fds[0]);
    close(fds[1]);

    for (const char* handle : {"-1", "987", "", "0x5", "5abc", "5.0", "2147483648"}) {
        SCOPED_TRACE(handle);
        WiringReset();
        ConsoleStartHeadless();
        TakeStderrNotes();
        Write("door32.sys", Door32("2", handle, "X", "", "A", "30", "1", "1"));
        EXPECT_EQ(ReadAs(kDoor32), 0);
        EXPECT_FALSE(ComWired(1));
        const std::string screen = Screen();
        EXPECT_NE(screen.find("ERROR: DOOR32.SYS gives the caller's line as descriptor"), std::string::npos)
            << screen;
        const std::vector<std::string> notes = TakeStderrNotes();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_TRUE(notes[0].starts_with("ERROR: DOOR32.SYS gives the caller's line as descriptor "));
        EXPECT_NE(notes[0].find("--com1="), std::string::npos);
        EXPECT_EQ(notes[0].find('\a'), std::string::npos);
    }

    // ENiGMA's -1 with the line given by option.
    WiringReset();
    Wire("--com1=tcp:127.0.0.1:2323");
    Write("door32.sys", Door32("2", "-1", "X", "", "A", "30", "1", "1"));
    EXPECT_FALSE(ReadAs(kDoor32));
}

TEST_F(ModernBbsTest, TheControlFileKeyAliasChoosesThePublicName) {
    // The key is written in lower case here and must still be recognised.
    Write("MURVANE.DAT", "alias\r\nBBSTYPE DOORSYS\r\n");
    ASSERT_FALSE(CatchHalt([&] { ReadControlFile("MURVANE.DAT", session); }));
    EXPECT_TRUE(session.useAlias);
    // There is no session reset between the two reads: a control file without the key has to turn
    // the flag off again, not keep the earlier value.
    Write("MURVANE.DAT", "BBSTYPE DOORSYS\r\n");
    ASSERT_FALSE(CatchHalt([&] { ReadControlFile("MURVANE.DAT", session); }));
    EXPECT_FALSE(session.useAlias);
}

TEST_F(ModernBbsTest, DoorSysLine36IsTheNameWithAlias) {
    const struct {
        bool alias;
        std::string line36;
        const char* first;
        const char* last;
    } cases[] = {
        {true, "NightOwl", "NIGHTOWL", ""},
        {false, "NightOwl", "JANE", "DOE"},
        {true, "", "JANE", "DOE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line36);
        session.useAlias = c.alias;
        Write("DOOR.SYS", Lines(36, {{1, "COM1:"}, {10, "Jane Doe"}, {36, c.line36}}));
        ASSERT_FALSE(ReadAs(kDoorSys));
        EXPECT_EQ(session.userFirstName, c.first);
        EXPECT_EQ(session.userLastName, c.last);
    }
    // ENiGMA's own: the real name on line 10, the handle on 36.
    Place("doorsys/enigma_generated_node1_DOOR.SYS", "DOOR.SYS");
    session.useAlias = true;
    ASSERT_FALSE(ReadAs(kDoorSys));
    EXPECT_EQ(session.userFirstName, "JCALLER");
}

TEST_F(ModernBbsTest, DoorSysLine4GivesTheNodeUnlessSlashNDid) {
    const struct {
        const char* line4;
        bool switched;
        int node;
    } cases[] = {{"7", false, 7}, {"20", false, 20}, {"7", true, 1}, {"0", false, 1}, {"", false, 1}, {"300", false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line4);
        DoorSessionReset();
        session.dropFileDir = dir.string() + "/";
        // Setting the flag directly stands in for /N, so no command line has to be parsed.
        session.nodeSwitched = c.switched;
        Write("DOOR.SYS", Lines(20, {{1, "COM1:"}, {4, c.line4}}));
        ASSERT_FALSE(ReadAs(kDoorSys));
        EXPECT_EQ(session.node, c.node);
    }
}

TEST(DorinfoNames, TheDoorsOwnFirstThenEnigmasThenSynchronets) {
    const struct {
        int node;
        std::vector<std::string> names;
    } cases[] = {
        {3, {"DORINFO3.DEF"}},
        {10, {"DORINFOA.DEF", "DORINFO0.DEF"}},
        {12, {"DORINFOC.DEF", "DORINFOb.DEF"}},
        {16, {"DORINFOG.DEF", "DORINFOf.DEF", "DORINFO10.DEF"}},
        {36, {"DORINFO36.DEF", "DORINFOz.DEF", "DORINFO24.DEF"}},
        {40, {"DORINFO40.DEF", "DORINFO28.DEF"}},
        {54, {"DORINFO54.DEF"}},  // its hexadecimal 36 is node 36's own name
    };
    for (const auto& c : cases) EXPECT_EQ(DorinfoNames(c.node), c.names) << c.node;
}

TEST_F(ModernBbsTest, EnigmasDorinfoForNode12AndItsRepeatedAlias) {
    Place("dorinfo/enigma_generated_node12_DORINFOb.DEF", "DORINFOb.DEF");
    // The node picks the file names to try, so it must be set before the read.
    session.node = 12;
    ASSERT_FALSE(ReadAs(kRbbs));
    EXPECT_EQ(session.userFirstName, "JCALLER");
    EXPECT_EQ(session.userLastName, "JCALLER");
    EXPECT_EQ(session.minutesAllowed, 546);

    // Same file, other result: with the flag set, a last name that only repeats the first is
    // dropped.
    session.useAlias = true;
    ASSERT_FALSE(ReadAs(kQuick));
    EXPECT_EQ(session.userFirstName, "JCALLER");
    EXPECT_EQ(session.userLastName, "");

    // The door's own name comes first; the message names it when nothing is there.
    Write("DORINFOC.DEF", Lines(12, {{4, "COM1"}, {5, "2400 BAUD"}, {7, "Own"}, {8, "File"}}));
    ASSERT_FALSE(ReadAs(kQuick));
    EXPECT_EQ(session.userFirstName, "OWN");
    // Both files have to go, or the reader would fall back to the remaining one and not halt.
    std::filesystem::remove(dir / "DORINFOC.DEF");
    std::filesystem::remove(dir / "DORINFOb.DEF");
    ConsoleStartHeadless();
    EXPECT_EQ(ReadAs(kQuick), 0);
    EXPECT_NE(Screen().find("ERROR: Can't open DORINFOC.DEF"), std::string::npos) << Screen();
}

// The letters of the other BBSes' names tell nodes apart by case alone: a file of
// another node that differs only in case is never this node's caller, while the door's
// own name is still found in any case.
TEST_F(ModernBbsTest, OtherBbsesDorinfoNamesMatchOnlyInTheirOwnCase) {
    const struct {
        int node;
        const char* present;
        const char* readsFirst;  // "" when the door's own name is missing
    } cases[] = {
        {11, "DORINFOA.DEF", ""},        // node 10's own file, not ENiGMA's node 11
        {11, "DORINFOa.DEF", "ENIGMA"},  // ENiGMA's node 11
        {11, "dorinfob.def", "OWN"},     // the door's own name, written in lower case
        {26, "DORINFO1a.DEF", ""},       // Synchronet writes its hexadecimal in capitals
        {26, "DORINFO1A.DEF", "SYNCHRONET"},
        {54, "DORINFO36.DEF", ""},       // node 36's own file, not Synchronet's node 54
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.present) + " for node " + std::to_string(c.node));
        for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove(entry.path());
        const std::string first = std::string(c.readsFirst).empty() ? "OWN" : c.readsFirst;
        Write(c.present, Lines(12, {{4, "COM1"}, {5, "2400 BAUD"}, {7, first}, {8, "X"}}));
        session.node = static_cast<std::uint8_t>(c.node);
        session.userFirstName = "";
        ConsoleStartHeadless();
        const std::optional<int> halted = ReadAs(kQuick);
        if (std::string(c.readsFirst).empty()) {
            EXPECT_EQ(halted, 0);
            EXPECT_NE(Screen().find("Can't open DORINFO" + NodeSuffix(c.node) + ".DEF"), std::string::npos)
                << Screen();
        } else {
            EXPECT_FALSE(halted);
            EXPECT_EQ(session.userFirstName, c.readsFirst);
        }
    }
}

TEST_F(ModernBbsTest, SynchronetsHexadecimalDorinfoForNode16) {
    // Neither DORINFOG.DEF nor DORINFOf.DEF exists here, so the reader must go on to the third
    // name for node 16.
    Write("DORINFO10.DEF", Lines(12, {{4, "COM1"}, {5, "2400 BAUD"}, {7, "Hex"}, {8, "Node"}}));
    session.node = 16;
    ASSERT_FALSE(ReadAs(kQuick));
    EXPECT_EQ(session.userFirstName, "HEX");
}

}  // namespace

namespace {

// Synchronet's %N and ENiGMA's {dropFileDir} end in "/": /P then adds its "\" behind it,
// and the whole argument is upper-cased; the node directory is still found.
TEST_F(ModernBbsTest, SlashPWithALinuxNodeDirectoryFindsTheDropFile) {
    Write("sbbs/node12/door32.sys", Door32("0", "-1", "Synchronet", "", "Sysop", "30", "1", "12", "\n"));
    Write("MURVANE.DAT", "BBSTYPE DOOR32\r\n");
    SetCommandLine({"/P" + (dir / "sbbs" / "node12").string() + "/"});
    ASSERT_FALSE(CatchHalt([&] { ReadControlFile("MURVANE.DAT", session); }));
    // ReadAs is not used, because the kind has to come from BBSTYPE and the directory from /P, as
    // in a real start.
    ASSERT_FALSE(CatchHalt([&] { ReadDropFile(session); }));
    EXPECT_EQ(session.userFirstName, "SYSOP");
    EXPECT_EQ(session.node, 12);
    SetCommandLine(std::vector<std::string>{});
}

}  // namespace
