// What the editor saves is what the door reads: the door's own reader over the file that
// WriteControlFile wrote, with the sysop's kept lines still in force.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/record_files.h"
#include "door/config/control_file.h"
#include "door/session/session_record.h"
#include "editor/control_values.h"
#include "../editor/editor_fixture.h"
#include "platform/runtime/command_line.h"

namespace {

// One round trip: the file as the sysop left it, the edit made in the editor's values, and the
// checks on the session the door then reads.
struct DoorCase {
    // Also becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string file;                                  // MURVANE.DAT before the editor
    std::function<void(EditorControlValues&)> change;  // what the sysop chose
    std::function<void(const DoorSession&)> check;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const DoorCase& c, std::ostream* os) { *os << c.name; }

class DoorReadsEditorTest : public EditorDirTest, public ::testing::WithParamInterface<DoorCase> {};

TEST_P(DoorReadsEditorTest, DoorSeesTheSavedChoices) {
    const DoorCase& c = GetParam();
    // The file has to be there before ReadControlValues, so that the edit starts from the sysop's
    // lines.
    Write("MURVANE.DAT", c.file);
    CreateDefaultWallSettings();
    EditorControlValues values;
    ReadControlValues(values);
    c.change(values);
    WriteControlFile(values);

    // An empty command line keeps arguments out of the result, leaving the file to decide.
    SetCommandLine(std::vector<std::string>{});
    DoorSession session;
    // An empty optional means the reader returned normally. A halt would show up here as a code,
    // and the saved file is printed to show which lines led to it.
    ASSERT_EQ(CatchHalt([&] { ReadControlFile("MURVANE.DAT", session); }), std::nullopt)
        << Read("MURVANE.DAT");
    c.check(session);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DoorReadsEditorTest,
    ::testing::Values(
        // Hand-written keys in any case: a save without changes leaves the door as it was.
        DoorCase{"LowerCaseKeysKeptForTheDoor", "bbstype wwiv\r\nlockbaud 38400\r\ncomport 2\r\nmono\r\n",
                 [](EditorControlValues&) {},
                 [](const DoorSession& s) {
                     EXPECT_EQ(s.dropFileKind, kWwiv);
                     EXPECT_EQ(s.lockedBaud, 38400);
                     EXPECT_EQ(s.comPort, 2);
                     EXPECT_FALSE(s.localColour);
                 }},
        DoorCase{"KindSpeedAndComport", "",
                 [](EditorControlValues& v) {
                     v.bbsTypeText = "DOORSYS";
                     v.lockBaudText = "19200";
                     v.comPortText = "2";
                 },
                 [](const DoorSession& s) {
                     EXPECT_EQ(s.dropFileKind, kDoorSys);
                     EXPECT_EQ(s.lockedBaud, 19200);
                     EXPECT_EQ(s.comPort, 2);
                     // The case sets no board name in its file or its change, so this one has to
                     // reach the session by itself.
                     EXPECT_EQ(s.bbsName, "Tobrell Board");
                 }},
        DoorCase{"BlanksAfterLockbaudAndPortLine", "BBSTYPE WWIV\r\nLOCKBAUD  38400\r\nPORT2 02F8 5\r\n",
                 [](EditorControlValues&) {},
                 [](const DoorSession& s) {
                     EXPECT_EQ(s.dropFileKind, kWwiv);
                     EXPECT_EQ(s.lockedBaud, 38400);
                     // Port numbers count from 1 and the arrays from 0, so PORT2 fills index 1.
                     // The address is read as hexadecimal, 02F8 giving 0x2F8, and the number after
                     // it is the IRQ.
                     EXPECT_EQ(s.portBase[1], 0x2F8);
                     EXPECT_EQ(s.portIrq[1], 5);
                 }},
        DoorCase{"NonstandardPortFromTheMenu", "",
                 [](EditorControlValues& v) { v.comPortText = "PORT3 02E8 5"; },
                 [](const DoorSession& s) {
                     EXPECT_EQ(s.portBase[2], 0x2E8);
                     EXPECT_EQ(s.portIrq[2], 5);
                     // Describing PORT3 does not select it: with no COMPORT chosen the number
                     // stays 0.
                     EXPECT_EQ(s.comPort, 0);
                 }},
        DoorCase{"SysopLinesStillApply",
                 "BBSTYPE QUICK\r\nSTATUS OFF\r\nMAXTIME 30\r\nFOSSIL\r\nSYSOPFIRST Ann\r\nCHARSET AUTO\r\n",
                 [](EditorControlValues& v) { v.lockBaudText = "57600"; },
                 [](const DoorSession& s) {
                     EXPECT_EQ(s.dropFileKind, kQuick);
                     EXPECT_FALSE(s.statusLineOn);
                     EXPECT_EQ(s.maxMinutes, 30);
                     EXPECT_TRUE(s.useFossil);
                     EXPECT_EQ(s.sysopFirstName, "Ann");
                     // The one value that comes from the edit; the starting file has no LOCKBAUD
                     // line, and the other checks rest on lines the save had to keep.
                     EXPECT_EQ(s.lockedBaud, 57600);
                     EXPECT_EQ(s.charset, kCharsetAuto);
                 }},
        // The last of MONO and COLOR decides, in the door as in the editor.
        DoorCase{"MonoNotUndone", "COLOR\r\nMONO\r\n", [](EditorControlValues&) {},
                 [](const DoorSession& s) { EXPECT_FALSE(s.localColour); }},
        DoorCase{"ColorAfterMonoStaysColour", "MONO\r\nCOLOR\r\n", [](EditorControlValues&) {},
                 [](const DoorSession& s) { EXPECT_TRUE(s.localColour); }},
        DoorCase{"ReadFromDropFileDropsTheOldPort", "COMPORT 3\r\nport1 2e8 5\r\n",
                 [](EditorControlValues& v) { v.comPortText.clear(); },
                 [](const DoorSession& s) {
                     // Clearing the port text must take out both old lines. Had COMPORT 3 stayed,
                     // this would be 3; had the lower-case port1 line stayed, the base below would
                     // be 0x2E8 and not COM1's usual 0x3F8.
                     EXPECT_EQ(s.comPort, 0);
                     EXPECT_EQ(s.portBase[0], 0x3F8);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
