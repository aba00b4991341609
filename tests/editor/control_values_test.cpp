/*
 * Each test puts a control file into the fixture's directory, reads it into an
 * EditorControlValues, saves it with WriteControlFile and compares the result byte for byte. The
 * parameterized part runs that cycle twice per case, so a save must also be stable when its own
 * output is read again. The later tests cover what surrounds the contents: which lines belong to
 * the editor, file mode and name, symbolic and hard links, and the halts on a read-only or missing
 * file. A file has to exist before ReadControlValues is called, since a missing one halts the
 * read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "editor/control_values.h"
#include "editor_fixture.h"

namespace {

using ControlFileTest = EditorDirTest;

// The name line a save writes when the file read had no BBSNAME line, or one without a value. It
// comes second, right after the BBSTYPE line.
constexpr const char* kHeader = "BBSNAME Tobrell Board\r\n";

// Starts from a fresh object on every call, so a second read in the same test can't pass by
// keeping values from the first.
EditorControlValues ReadFile() {
    EditorControlValues values;
    ReadControlValues(values);
    return values;
}

struct ReadBackCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores, as googletest requires.
    const char* name;
    std::string file;
    // comPort takes two forms: the number alone for "COMPORT 2", but the whole line, key included,
    // for "PORT2 02F8 3". Empty and "0" differ: empty is saved as ";COMPORT 0", while "0" is saved
    // as an active "COMPORT 0".
    std::string bbsType, lockBaud, comPort;
    // True is saved as a MONO line; false is saved as no line at all, not as COLOR.
    bool mono;
    std::string saved;  // the whole file after one save
};

// googletest finds this by argument-dependent lookup and shows the case's name in its messages;
// without it a failure would print the struct as raw bytes.
void PrintTo(const ReadBackCase& c, std::ostream* os) { *os << c.name; }

class ReadBackTest : public EditorDirTest, public ::testing::WithParamInterface<ReadBackCase> {};

TEST_P(ReadBackTest, ReadsAndSavesTheFile) {
    const ReadBackCase& c = GetParam();
    Write("MURVANE.DAT", c.file);
    EditorControlValues values = ReadFile();
    // A file without a BBSTYPE line is expected to give LOCAL, which the save then writes
    // commented out.
    EXPECT_EQ(values.bbsTypeText, c.bbsType);
    // Just one blank separates key and value; further ones belong to the value. "LOCKBAUD  19200"
    // therefore reads as " 19200", and the save, adding its own single blank, gives both blanks
    // back.
    EXPECT_EQ(values.lockBaudText, c.lockBaud);
    EXPECT_EQ(values.comPortText, c.comPort);
    EXPECT_EQ(values.monoLine, c.mono);
    WriteControlFile(values);
    EXPECT_EQ(Read("MURVANE.DAT"), c.saved);

    // What a save wrote reads back to the same values and saves to the same bytes.
    EditorControlValues again = ReadFile();
    // The commented lines depend on this second pass: ";BBSTYPE LOCAL" must read as LOCAL again
    // and ";COMPORT 0" as an empty port, not as "0".
    EXPECT_EQ(again.bbsTypeText, c.bbsType);
    EXPECT_EQ(again.lockBaudText, c.lockBaud);
    EXPECT_EQ(again.comPortText, c.comPort);
    EXPECT_EQ(again.monoLine, c.mono);
    WriteControlFile(again);
    EXPECT_EQ(Read("MURVANE.DAT"), c.saved);
}

// Saved files begin with the type, name, lock baud, port and MONO lines, in that order, whatever
// order the input had. The std::string around the first literal is needed because kHeader is a
// plain pointer, and two pointers can't be joined with +.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadBackTest,
    ::testing::Values(
        ReadBackCase{"SysopLinesKeptBehind",
                     "BBSTYPE WWIV\r\nSYSOPFIRST Ann Lee\r\nFOSSIL\r\nSTATFORE 14\r\n", "WWIV", "",
                     "", false,
                     std::string("BBSTYPE WWIV\r\n") + kHeader +
                         ";COMPORT 0\r\nSYSOPFIRST Ann Lee\r\nFOSSIL\r\nSTATFORE 14\r\n"},
        // Keys in any case, as the door reads them: a save without changes keeps what
        // the door does.
        ReadBackCase{"LowerCaseKindReadsAsTheDoorReadsIt", "bbstype wwiv\r\n", "WWIV", "", "", false,
                     std::string("BBSTYPE WWIV\r\n") + kHeader + ";COMPORT 0\r\n"},
        ReadBackCase{"HandWrittenKeysInAnyCase",
                     "bbstype doorsys\r\n  lockbaud 38400\r\ncomport 2\r\nMono\r\nbbsname X\r\n",
                     "DOORSYS", "38400", "2", true,
                     "BBSTYPE DOORSYS\r\nBBSNAME X\r\nLOCKBAUD 38400\r\nCOMPORT 2\r\nMONO\r\n"},
        // The second page's keys join the editor's block, in its order, each as written.
        ReadBackCase{"SecondPageKeys",
                     "limit 5\r\nSTATUS OFF\r\ncharset auto\r\nFilter Bad Words.txt\r\nLOG OFF\r\n"
                     "INACTIVITY 120\r\nBBSTYPE WWIV\r\n",
                     "WWIV", "", "", false,
                     std::string("BBSTYPE WWIV\r\n") + kHeader +
                         ";COMPORT 0\r\nCHARSET AUTO\r\nLOG OFF\r\nINACTIVITY 120\r\nFILTER Bad Words.txt\r\n"
                         "LIMIT 5\r\nSTATUS OFF\r\n"},
        // The InterBBS page's keys likewise, the password and the paths in their case.
        ReadBackCase{"InterBbsKeys",
                     "ibbsread JAM /var/spool/ftn/msg/FSX_DAT\r\nIBBSPASSWORD Se3ret\r\nibbs both\r\n"
                     "IBBSADDR 21:1/101.1\r\nIBBSAREA fsx_dat\r\nIBBSPOST /var/spool/In\r\nBBSTYPE WWIV\r\n",
                     "WWIV", "", "", false,
                     std::string("BBSTYPE WWIV\r\n") + kHeader +
                         ";COMPORT 0\r\nIBBS BOTH\r\nIBBSADDR 21:1/101.1\r\nIBBSAREA FSX_DAT\r\n"
                         "IBBSPOST /var/spool/In\r\nIBBSPASSWORD Se3ret\r\nIBBSREAD JAM /var/spool/ftn/msg/FSX_DAT\r\n"},
        ReadBackCase{"LowerCasePortLine", "BBSTYPE RBBS\r\nport2 02f8 3\r\n", "RBBS", "", "PORT2 02f8 3",
                     false, std::string("BBSTYPE RBBS\r\n") + kHeader + "PORT2 02f8 3\r\n"},
        // The door's last word on colours: COLOR after MONO gives colours.
        ReadBackCase{"ColorAfterMonoIsColour", "BBSTYPE WWIV\r\nmono\r\ncolor\r\n", "WWIV", "", "", false,
                     std::string("BBSTYPE WWIV\r\n") + kHeader + ";COMPORT 0\r\n"},
        ReadBackCase{"TwoBlanksAfterLockbaud", "BBSTYPE DOORSYS\r\nLOCKBAUD  19200\r\n", "DOORSYS",
                     " 19200", "", false,
                     std::string("BBSTYPE DOORSYS\r\n") + kHeader +
                         "LOCKBAUD  19200\r\n;COMPORT 0\r\n"},
        ReadBackCase{"PortLineWhole", "BBSTYPE RBBS\r\nPORT2 02F8 3\r\n", "RBBS", "",
                     "PORT2 02F8 3", false,
                     std::string("BBSTYPE RBBS\r\n") + kHeader + "PORT2 02F8 3\r\n"},
        ReadBackCase{"ComportZeroNotCommented", "COMPORT 0\r\n", "LOCAL", "", "0", false,
                     std::string(";BBSTYPE LOCAL\r\n") + kHeader + "COMPORT 0\r\n"},
        ReadBackCase{"KeyAloneGivesEmptyValue", "BBSTYPE QUICK\r\nBBSNAME\r\nCOMPORT\r\n",
                     "QUICK", "", "", false,
                     std::string("BBSTYPE QUICK\r\n") + kHeader + ";COMPORT 0\r\n"},
        ReadBackCase{"LaterLineWins", "BBSTYPE WWIV\r\nCOMPORT 2\r\nBBSTYPE 2AM\r\nPORT3 3E8 4\r\n",
                     "2AM", "", "PORT3 3E8 4", false,
                     std::string("BBSTYPE 2AM\r\n") + kHeader + "PORT3 3E8 4\r\n"},
        // COLOR after the editor's MONO would switch colours back on.
        ReadBackCase{"MonoWrittenColorDropped", "COLOR\r\nMONO\r\nMAXTIME 30\r\n", "LOCAL", "",
                     "", true,
                     std::string(";BBSTYPE LOCAL\r\n") + kHeader + ";COMPORT 0\r\nMONO\r\nMAXTIME 30\r\n"},
        // The door's text-file rules: LF alone or CR alone ends a line, Ctrl-Z ends the file.
        ReadBackCase{"LinuxLineEndsAndCtrlZ", "BBSTYPE PCB15\nSTATUS OFF\rFOSSIL\r\n\x1aJUNK\r\n",
                     "PCB15", "", "", false,
                     std::string("BBSTYPE PCB15\r\n") + kHeader + ";COMPORT 0\r\nSTATUS OFF\r\nFOSSIL\r\n"},
        // Keys the door does not know are the sysop's lines, whatever they begin with.
        ReadBackCase{"UnknownKeysAreKept", "BBSTYPE WWIV\r\nPORTABLE yes\r\nBBSTYPEX 2AM\r\n", "WWIV", "", "",
                     false,
                     std::string("BBSTYPE WWIV\r\n") + kHeader + ";COMPORT 0\r\nPORTABLE yes\r\nBBSTYPEX 2AM\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A newly created file gets an active DORINFO1 line, unlike the commented LOCAL that results from
// reading a file without a type.
TEST_F(ControlFileTest, DefaultFileHoldsThreeLines) {
    EditorControlValues values;
    CreateDefaultControlFile(values);
    EXPECT_EQ(Read("MURVANE.DAT"), "BBSTYPE DORINFO1\r\nBBSNAME Tobrell Board\r\n;COMPORT 0\r\n");
}

// The kept text mixes a comment, an empty line, repeated and trailing blanks, and COLOR1, which
// merely begins like the editor's COLOR key. Trimming lines or matching keys by prefix would
// change it.
TEST_F(ControlFileTest, SysopSettingsSurviveEverySave) {
    const std::string sysop =
        "; my board's settings\r\nSTATUS OFF\r\nMAXTIME 30\r\nFOSSIL\r\n\r\n"
        "SYSOPFIRST   John   Smith  \r\nPAUSECODE @PAUSE@\r\nCOLOR1\r\nALIAS\r\n";
    Write("MURVANE.DAT", "BBSTYPE DOORSYS\r\nCOMPORT 1\r\n" + sysop);
    EditorControlValues values = ReadFile();
    // Clearing the port doesn't remove its line: "COMPORT 1" turns into ";COMPORT 0".
    values.comPortText = "";
    values.lockBaudText = "38400";
    WriteControlFile(values);
    const std::string first = Read("MURVANE.DAT");
    EXPECT_EQ(first, std::string("BBSTYPE DOORSYS\r\n") + kHeader +
                         "LOCKBAUD 38400\r\n;COMPORT 0\r\n" + sysop);

    // If the editor's own commented lines were taken for the sysop's, each save would add another
    // ";COMPORT 0"; equal bytes after a second save rule that out.
    EditorControlValues again = ReadFile();
    WriteControlFile(again);
    EXPECT_EQ(Read("MURVANE.DAT"), first);
}

// The line is 310 characters long, so a 255-character string limit on either reading or writing
// would cut it.
TEST_F(ControlFileTest, LongSysopLineKeptWhole) {
    const std::string longLine = "SYSOPLAST " + std::string(300, 'z');
    Write("MURVANE.DAT", longLine + "\r\n");
    EditorControlValues values = ReadFile();
    WriteControlFile(values);
    EXPECT_EQ(Read("MURVANE.DAT"),
              std::string(";BBSTYPE LOCAL\r\n") + kHeader + ";COMPORT 0\r\n" + longLine + "\r\n");
}

struct OwnedCase {
    const char* line;
    bool owned;
};

// Leading blanks and case don't matter, but the key must match whole and end at a blank: a tab
// after BBSTYPE makes it another key. PORT needs a fitting digit, so PORT4 is owned and port5
// isn't. A commented line is owned when it is one the editor writes itself, such as ";BBSTYPE
// LOCAL", while ";FOSSIL" stays the sysop's.
TEST(EditorOwnsLineTest, DecidesByTheDoorsKey) {
    const OwnedCase cases[] = {
        {"BBSTYPE WWIV", true},     {"bbstype wwiv", true},  {"  BBSNAME x", true},
        {"LOCKBAUD 19200", true},   {"COMPORT 2", true},     {"PORT4 2E8 3", true},
        {"port2 2f8 3", true},      {"MONO", true},          {"color", true},
        {";BBSTYPE LOCAL", true},   {";comport 0", true},    {"PORTX 1", false},
        {"STATUS OFF", false},      {"MAXTIME 30", false},   {"FOSSIL", false},
        {"XFOSSIL", false},         {"DIGI", false},         {"COLOR1", false},
        {"STATFORE 14", false},     {"; a comment", false},  {";FOSSIL", false},
        {"", false},                {"   ", false},          {"BBSTYPE\tWWIV", false},
        {"port5 1 1", false},       {"MONOCHROME", false},   {"ALIAS", false},
    };
    for (const OwnedCase& c : cases) EXPECT_EQ(EditorOwnsLine(c.line), c.owned) << c.line;
}

// A save replaces the file in one step: the old one stays whole until the new one is
// complete, no temporary file is left, and the sysop's mode survives.
TEST_F(ControlFileTest, SaveReplacesTheFileKeepingItsModeAndName) {
    // The lower-case name matters: on a case-sensitive file system, saving under the fixed
    // upper-case name would leave two files, which the Names check below would show.
    Write("murvane.dat", "BBSTYPE WWIV\r\n");
    ASSERT_EQ(chmod((dir / "murvane.dat").c_str(), 0640), 0);
    EditorControlValues values = ReadFile();
    WriteControlFile(values);
    EXPECT_EQ(Names(), std::vector<std::string>{"murvane.dat"});
    struct stat info {};
    ASSERT_EQ(stat((dir / "murvane.dat").c_str(), &info), 0);
    // The mask removes the file type bits that st_mode also carries, leaving the permission bits
    // to compare.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Read("murvane.dat"), std::string("BBSTYPE WWIV\r\n") + kHeader + ";COMPORT 0\r\n");
}

// A control file shared through a link stays shared: the save replaces the target.
TEST_F(ControlFileTest, SaveThroughALinkKeepsTheLink) {
    std::filesystem::create_directory(dir / "common");
    Write("common/MURVANE.DAT", "BBSTYPE WWIV\r\n");
    // A relative link target is resolved from the link's own directory, hence no "dir /" in front
    // of it.
    std::filesystem::create_symlink("common/MURVANE.DAT", dir / "MURVANE.DAT");
    EditorControlValues values = ReadFile();
    WriteControlFile(values);
    // Renaming a new file over the link's name would turn it into a regular file and leave the
    // shared one unchanged.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "MURVANE.DAT"));
    EXPECT_EQ(Read("common/MURVANE.DAT"),
              std::string("BBSTYPE WWIV\r\n") + kHeader + ";COMPORT 0\r\n");
}

// Node directories that share one control file by hard link still share it after a save.
TEST_F(ControlFileTest, SaveKeepsAHardLinkedFileShared) {
    std::filesystem::create_directory(dir / "node2");
    Write("MURVANE.DAT", "BBSTYPE WWIV\r\nSTATUS OFF\r\n" + std::string(200, ';') + "\r\n");
    // Both names now stand for one inode. Renaming a new file over one of them would split the
    // pair, so the contents have to change within the existing inode.
    ASSERT_EQ(link((dir / "MURVANE.DAT").c_str(), (dir / "node2/MURVANE.DAT").c_str()), 0);
    EditorControlValues values = ReadFile();
    values.lockBaudText = "38400";
    WriteControlFile(values);
    const std::string saved = std::string("BBSTYPE WWIV\r\n") + kHeader + "LOCKBAUD 38400\r\n;COMPORT 0\r\n" +
                              "STATUS OFF\r\n" + std::string(200, ';') + "\r\n";
    EXPECT_EQ(Read("MURVANE.DAT"), saved);
    EXPECT_EQ(Read("node2/MURVANE.DAT"), saved);
    // Equal contents could also come from two separate copies; this compares the files' identity.
    EXPECT_TRUE(std::filesystem::equivalent(dir / "MURVANE.DAT", dir / "node2/MURVANE.DAT"));
    EXPECT_EQ(std::filesystem::hard_link_count(dir / "MURVANE.DAT"), 2u);

    // Shorter contents leave nothing of the longer file behind them.
    values.otherLines.clear();
    // Without the kept lines the file is 214 bytes shorter (12 for STATUS OFF, 202 for the
    // semicolons), so a rewrite in place must also truncate.
    WriteControlFile(values);
    EXPECT_EQ(Read("node2/MURVANE.DAT"), std::string("BBSTYPE WWIV\r\n") + kHeader + "LOCKBAUD 38400\r\n;COMPORT 0\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>({"MURVANE.DAT", "node2"}));
}

// Replacing a file by rename needs write permission on the directory only, so the file's own mode
// must be respected separately. The read still succeeds; the save halts with 5, leaving contents
// and directory as they were.
TEST_F(ControlFileTest, ReadOnlyFileStopsTheSaveUntouched) {
    Write("MURVANE.DAT", "BBSTYPE WWIV\r\n");
    ASSERT_EQ(chmod((dir / "MURVANE.DAT").c_str(), 0444), 0);
    EditorControlValues values = ReadFile();
    EXPECT_EQ(CatchHalt([&] { WriteControlFile(values); }), 5);
    EXPECT_EQ(Read("MURVANE.DAT"), "BBSTYPE WWIV\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"MURVANE.DAT"});
}

// Nothing is written first, and the read halts with 2 instead of carrying on with default values.
TEST_F(ControlFileTest, MissingFileStopsTheRead) {
    EditorControlValues values;
    EXPECT_EQ(CatchHalt([&] { ReadControlValues(values); }), 2);
}

}  // namespace
