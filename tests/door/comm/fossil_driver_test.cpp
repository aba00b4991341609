/*
 * Checks the FOSSIL driver by the interrupt 14h calls it makes: speed codes, opening, receiving
 * and the driver information record. Answers are scripted in a RecordingIntr, and the tests
 * compare the recorded registers with what the driver returns or leaves in commState. Tests that
 * call the Fossil functions directly set commState.fossilPort themselves where the port matters,
 * since it is the source of DX.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/comm/fossil.h"
#include "door/comm/port.h"
#include "platform/pc/far_memory.h"
#include "support/program_state.h"
#include "support/recording_intr.h"

namespace {

class FossilDriver : public ProgramTest {
protected:
    void SetUp() override {
        SetActiveDriver(CommDriver::FossilDriver);
    }

    RecordingIntr intr{0x14};
};

struct SpeedCase {
    std::int32_t bps;
    bool bnu;
    std::uint8_t al;
    bool marker;
};

TEST_F(FossilDriver, SpeedTablesGiveTheCodeAndTheBnuMarker) {
    // AL holds the speed in its top three bits; the low five stay 00011. The marker matters as
    // much as the code: 63h goes out with it for 57600 on BNU and without it for 76800 on other
    // drivers. The speeds 14400, 110 and 0 all give 03h.
    const SpeedCase cases[] = {
        {57600, false, 0x43, false}, {57600, true, 0x63, true},   {115200, false, 0x83, false},
        {115200, true, 0x83, true},  {38400, false, 0x23, false}, {38400, true, 0x23, false},
        {14400, false, 0x03, false}, {14400, true, 0x03, false},  {110, false, 0x03, false},
        {110, true, 0x03, false},    {76800, false, 0x63, false}, {76800, true, 0x83, true},
        {9600, false, 0xE3, false},  {300, true, 0x43, false},    {0, false, 0x03, false},
    };
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.bps) + (c.bnu ? " BNU" : " standard"));
        intr.ClearCalls();
        commState.fossilIsBnu = c.bnu;
        commState.fossilPort = 2;
        FossilSetSpeed(c.bps);
        ASSERT_EQ(intr.Calls().size(), 1u);
        const Registers& in = intr.Calls()[0].in;
        EXPECT_EQ(in.ah, 0x00);
        EXPECT_EQ(in.al, c.al);
        EXPECT_EQ(in.dx, 2);
        // BX and CX must both carry the marker, and both must be 0 when it is not wanted.
        EXPECT_EQ(in.bx, c.marker ? 0x69DC : 0);
        EXPECT_EQ(in.cx, c.marker ? 0x69DC : 0);
    }
}

TEST_F(FossilDriver, OpenDeinitialisesThenSucceedsOnlyOnTheSignature) {
    for (const std::uint16_t answer : {std::uint16_t{0x1954}, std::uint16_t{0x0400}}) {
        intr.ClearCalls();
        intr.AnswerAx(0x14, 0x0400, [answer](Registers& r) { r.ax = answer; });
        // The port comes from here and not from the argument: FossilOpen(2) still calls with DX 1.
        commState.fossilPort = 1;
        // An answer of 0400h is the request's own AX unchanged, as when nothing handled the call.
        EXPECT_EQ(FossilOpen(2), answer == 0x1954);
        EXPECT_EQ(intr.Functions(), (std::vector<std::uint8_t>{0x05, 0x04}));
        EXPECT_EQ(intr.Calls()[1].in.bx, 0);
        EXPECT_EQ(intr.Calls()[1].in.dx, 1);
    }
}

// XFOSSIL: the driver is never initialised, given a speed or de-initialised, through a
// whole session including its end.
TEST_F(FossilDriver, NoInitPurgesAtOpenAndNeverInitialises) {
    commState.fossilNoInit = true;
    OpenPort(3);
    // The open succeeds with no signature to check, because function 04h is not called in this
    // mode.
    EXPECT_TRUE(commState.openSucceeded);
    EXPECT_EQ(intr.Functions(), (std::vector<std::uint8_t>{0x09, 0x0A}));
    EXPECT_EQ(intr.Calls()[0].in.dx, 2);
    SetSpeed(19200);
    SendByte('x');
    CarrierPresent();
    DrainOutput();
    ClosePort(3);
    // The records were not cleared after OpenPort, so the loop covers opening, speed, sending and
    // closing together.
    for (const std::uint8_t function : intr.Functions()) {
        EXPECT_NE(function, 0x00);
        EXPECT_NE(function, 0x04);
        EXPECT_NE(function, 0x05);
    }
}

TEST_F(FossilDriver, ReceiveAsksForTheByteOnlyWhenDataIsReady) {
    bool ready = false;
    // Bit 01h of AH is the only difference between the two states, so it alone decides whether
    // function 02h follows. AL has the carrier bit 80h set in both.
    intr.AnswerAx(0x14, 0x0300, [&ready](Registers& r) { r.ah = ready ? 0x61 : 0x60; r.al = 0x88; });
    intr.AnswerAx(0x14, 0x0200, [](Registers& r) { r.ax = 'Q'; });
    EXPECT_EQ(FossilReceiveByte(), 0);
    EXPECT_EQ(intr.Functions(), (std::vector<std::uint8_t>{0x03}));
    ready = true;
    EXPECT_EQ(FossilReceiveByte(), 'Q');
    EXPECT_TRUE(FossilByteWaiting());
    EXPECT_TRUE(FossilCarrierPresent());
}

// The record's identification pointer is a far pointer into the driver's memory.
TEST_F(FossilDriver, PortInfoReadsTheRecordAndCutsTheIdentification) {
    static const std::string identification(70, 'I');
    static std::vector<char> driverMemory;
    // The text starts at offset 40h, behind the padding, so a reader that ignored the offset would
    // find an empty string. The buffer is filled before it is mapped because inserting can move
    // it.
    driverMemory.assign(0x40, 0);
    driverMemory.insert(driverMemory.end(), identification.begin(), identification.end());
    driverMemory.push_back(0);
    MapFarSegment(0xD000, driverMemory.data(), driverMemory.size());
    intr.AnswerAx(0x14, 0x1B00, [](Registers& r) {
        // Words are stored low byte first: 40h, 0 and 00h, D0h make the pointer D000:0040, and
        // 00h, 08h make the input size 0800h. Then come the free input, the output size and the
        // free output.
        const std::uint8_t record[19] = {19, 0, 5, 1, 0x40, 0, 0x00, 0xD0, 0x00, 0x08,
                                         0x10, 0x00, 0x00, 0x04, 0x20, 0x00, 80, 25, 0};
        std::memcpy(r.farPointer, record, r.cx);
    });
    std::uint16_t inSize = 0, inFree = 0, outSize = 0, outFree = 0;
    std::string description;
    FossilPortInfo(inSize, inFree, outSize, outFree, description);
    EXPECT_EQ(intr.Calls()[0].in.cx, 19);
    // The driver's text has 70 characters, and 61 of them are kept.
    EXPECT_EQ(description, identification.substr(0, 61));
    EXPECT_EQ(inSize, 0x0800);
    EXPECT_EQ(inFree, 0x0010);
    EXPECT_EQ(outSize, 0x0400);
    EXPECT_EQ(outFree, 0x0020);
}

TEST_F(FossilDriver, PortInfoWithNoDriverGivesAnEmptyDescription) {
    // The outputs start out non-zero so that one left untouched would show. Their sum is taken as
    // int and has no negative terms, so 0 means that all four are 0.
    std::uint16_t inSize = 1, inFree = 1, outSize = 1, outFree = 1;
    std::string description = "old";
    FossilPortInfo(inSize, inFree, outSize, outFree, description);
    EXPECT_EQ(description, "");
    EXPECT_EQ(inSize + inFree + outSize + outFree, 0);
}

}  // namespace
