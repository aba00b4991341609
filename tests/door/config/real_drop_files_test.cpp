// Drop files written by real BBS software and door authors (tests/data/dropfiles), each
// placed under the name the door looks for and read as a sysop would configure the door.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config_fixture.h"
#include "door/config/drop_file.h"

namespace {

struct Sample {
    const char* path;  // below tests/data/dropfiles
    std::uint8_t kind;
    const char* dropName;
    std::uint8_t node;
    const char* first;
    const char* last;
    int minutes, port, baud;
    bool local;
    int graphics;
};

// maxMinutes is raised out of the way so the minutes are the file's own.
const Sample kSamples[] = {
    // DOOR.SYS: a local test file, a 52-line local capture, ENiGMA's remote caller, a
    // Linux LF-only file with "COM4" and no colon, a hand-edited file with mixed line ends.
    {"doorsys/EDandD_DOOR.SYS", kDoorSys, "DOOR.SYS", 1, "JOHN", "STEPHENSON", 1440, 0, 0, true, kAnsi},
    {"doorsys/cycon-odyssey_1994_DOOR.SYS", kDoorSys, "DOOR.SYS", 1, "CORPORAL", "CLEGG", 32756, 0, 0, true, kAnsi},
    {"doorsys/enigma_generated_node1_DOOR.SYS", kDoorSys, "DOOR.SYS", 1, "JANE", "QCALLER", 256, 1, 57600, false, kAnsi},
    {"doorsys/roo_DOOR.SYS", kDoorSys, "DOOR.SYS", 1, "FRANK", "BOYD", 998, 4, 19200, false, kAnsi},
    {"doorsys/space-ace_DOOR.SYS", kDoorSys, "DOOR.SYS", 1, "BEAN", "ZILLA", 452, 0, 1, true, kAnsi},
    // Malformed on purpose (extra lines 4 to 6 shift everything): read without failing,
    // each field what its line holds: the name "Y", 1 minute, graphics "2" is plain text.
    {"doorsys/esterian_conquest_DOOR.SYS", kDoorSys, "DOOR.SYS", 1, "Y", "", 1, 1, 1, false, kPlainText},

    // DORINFO: graphics 1 counts one step more for QUICK and DORINFO1 (ANSI).
    {"dorinfo/Jezebel_DORINFO1.DEF", kDorinfo1, "DORINFO1.DEF", 1, "JASON", "KESSLER", 60, 2, 38400, false, kAnsi},
    {"dorinfo/sbbs_odoors_DORINFO1.DEF", kQuick, "DORINFO1.DEF", 1, "TEST", "USER", 60, 0, 0, true, kAnsi},
    {"dorinfo/OpenDoors_examples_DORINFO1.DEF", kRbbs, "DORINFO1.DEF", 1, "TEST", "USER", 60, 0, 0, true, kPlainTextAsc},
    // ENiGMA writes the bare speed and graphics 2 (ANSI in RBBS terms).
    {"dorinfo/enigma_generated_node1_DORINFO1.DEF", kRbbs, "DORINFO1.DEF", 1, "JCALLER", "JCALLER", 546, 1, 57600, false, kAnsi},
    {"dorinfo/enigma_generated_node1_DORINFO1.DEF", kDorinfo1, "DORINFO1.DEF", 1, "JCALLER", "JCALLER", 546, 1, 57600, false, kAnsiMusic},
    // ENiGMA's lower-case letter name: node 11 looks for DORINFOB.DEF.
    {"dorinfo/enigma_generated_node12_DORINFOb.DEF", kRbbs, "DORINFOb.DEF", 11, "JCALLER", "JCALLER", 546, 1, 57600, false, kAnsi},
    // Eight lines, a port line "1" with no COM: a local session without minutes.
    {"dorinfo/esterian_conquest_v1.5_DORINFO1.DEF", kDorinfo1, "DORINFO1.DEF", 1, "0", "0", 0, 0, 1, true, kPlainTextAsc},

    // CHAIN.TXT: WWIV's fractional seconds ("   2259.58") and a plain count ("3600").
    {"chaintxt/Dominion_CHAIN.TXT", kWwiv, "CHAIN.TXT", 1, "ANTONIN", "ARTAUD", 37, 1, 2400, false, kAnsi},
    {"chaintxt/esterian_conquest_v1.5_CHAIN.TXT", kWwiv, "CHAIN.TXT", 1, "SYSOP", "", 60, 1, 115200, false, kAnsi},
    {"chaintxt/esterian_conquest_v1.5_DROP_CHAIN.TXT", kWwiv, "chain.txt", 1, "SYSOP", "", 60, 1, 115200, false, kAnsi},

    // PCBOARD.SYS in the PCBoard 14 layout, as Synchronet and WWIV fill it. WWIV puts
    // seconds (2820) where minutes belong; the door cannot tell, MAXTIME bounds it.
    {"pcboard/sbbs_struct_generated_PCBOARD.SYS", kPcb14, "PCBOARD.SYS", 1, "JANE", "Q CALLER", 47, 1, 38400, false, kAnsi},
    {"pcboard/sbbs_struct_generated_PCBOARD.SYS", kPcb15, "PCBOARD.SYS", 1, "JANE", "Q CALLER", 47, 1, 38400, false, kAnsi},
    {"pcboard/wwiv_struct_generated_PCBOARD.SYS", kPcb14, "PCBOARD.SYS", 1, "JANE", "Q CALLER", 2820, 0, 0, true, kAnsi},
    {"pcboard/wwiv_struct_generated_PCBOARD.SYS", kPcb15, "PCBOARD.SYS", 1, "JANE", "Q CALLER", 2820, 0, 0, true, kAnsi},

    // SFDOORS.DAT: speed 0 but COM1; the port line decides, so the session is remote.
    {"sfdoors/icy_board_doc_example_SFDOORS.DAT", kSpitfire, "SFDOORS.DAT", 1, "OMNI", "BRAIN", 29, 1, 0, false, kPlainText},
    // TRIBBS.SYS without its birth-date line: every later line moves up one, so the port
    // reads 19200 (low byte 0) and the locked speed "Y": a local session, nothing worse.
    {"tribbs/icy_board_doc_example_TRIBBS.SYS", kTribbs, "TRIBBS.SYS", 1, "JOHN", "", 999, 0, 0, true, kAnsi},
};

class RealDropFileTest : public ConfigTest {};

TEST_F(RealDropFileTest, ReadsWhatTheBbsMeant) {
    const std::filesystem::path data = std::filesystem::path(MURVANE_TEST_DATA) / "dropfiles";
    ASSERT_TRUE(std::filesystem::is_directory(data)) << "no drop files at " << data;
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(std::string(sample.path) + " as kind " + std::to_string(sample.kind));
        std::filesystem::remove_all(dir / "node");
        std::filesystem::create_directory(dir / "node");
        ASSERT_TRUE(std::filesystem::is_regular_file(data / sample.path)) << "missing " << data / sample.path;
        // A copy may come read-only; a BBS leaves its drop file writable.
        std::filesystem::copy_file(data / sample.path, dir / "node" / sample.dropName);
        std::filesystem::permissions(dir / "node" / sample.dropName, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        DoorSessionReset();
        session.dropFileDir = (dir / "node").string() + "/";
        session.dropFileKind = sample.kind;
        session.node = sample.node;
        session.maxMinutes = 32767;
        ASSERT_FALSE(CatchHalt([&] { ReadDropFile(session); }));
        EXPECT_EQ(session.userFirstName, sample.first);
        EXPECT_EQ(session.userLastName, sample.last);
        EXPECT_EQ(session.minutesAllowed, sample.minutes);
        EXPECT_EQ(session.comPort, sample.port);
        EXPECT_EQ(session.callerBaud, sample.baud);
        EXPECT_EQ(session.localMode, sample.local);
        EXPECT_EQ(session.graphicsMode, sample.graphics);
    }
}

TEST_F(RealDropFileTest, WwivSystemLinesOfChainTxt) {
    const std::filesystem::path sample =
        std::filesystem::path(MURVANE_TEST_DATA) / "dropfiles/chaintxt/Dominion_CHAIN.TXT";
    ASSERT_TRUE(std::filesystem::is_regular_file(sample)) << "missing " << sample;
    std::filesystem::copy_file(sample, dir / "CHAIN.TXT");
    session.dropFileDir = dir.string() + "/";
    session.dropFileKind = kWwiv;
    ASSERT_FALSE(CatchHalt([&] { ReadDropFile(session); }));
    EXPECT_EQ(session.bbsName, "//\\/\\aize BBS");
    EXPECT_EQ(session.sysopFirstName, "The");
    EXPECT_EQ(session.sysopLastName, "Doctor");
}

}  // namespace
