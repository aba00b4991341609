/*
 * Checks the resident interrupt 14h driver against a MemoryLine standing for COM2. Some tests call
 * the interrupt with raw registers; others run the FOSSIL and DigiBoard drivers on top of it, so a
 * byte passes from SendByte through the interrupt to the line. The line shows what was written,
 * what is pending and which speed was set. Ports in DX count from 0, while OpenPort and SetComLine
 * take COM numbers.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "door/comm/digi.h"
#include "door/comm/fossil.h"
#include "door/comm/port.h"
#include "platform/lines/line.h"
#include "platform/lines/memory_line.h"
#include "platform/pc/far_memory.h"
#include "platform/pc/int14.h"
#include "platform/runtime/idle.h"
#include "support/program_state.h"

namespace {

// The resident driver with COM2 on a memory line; COM1 has none.
class ResidentDriver : public ProgramTest {
protected:
    void SetUp() override {
        UseInstantIdle(true);
        SetIntrHandler(0x14, {});
        Int14Install();
        auto owned = std::make_unique<MemoryLine>();
        // The plain pointer is taken before ownership moves to SetComLine. The tests use it to
        // steer the line but do not own it.
        line = owned.get();
        SetComLine(2, std::move(owned));
    }

    static Registers Call(std::uint16_t ax, std::uint16_t dx, std::uint16_t bx = 0, std::uint16_t cx = 0) {
        Registers regs;
        regs.ax = ax;
        regs.bx = bx;
        regs.cx = cx;
        regs.dx = dx;
        Intr(0x14, regs);
        return regs;
    }

    MemoryLine* line = nullptr;
};

TEST_F(ResidentDriver, PortWithoutLineIsNotServed) {
    EXPECT_NE(Call(0x0400, 0).ax, 0x1954);
    // A port with no line is refused in both dialects: no 1954h signature for FOSSIL, and FFh in
    // AH for DigiBoard. Port 7 shows the same for a number with no line set.
    EXPECT_EQ(Call(0x0C00, 0).ah, 0xFF);
    EXPECT_EQ(Call(0x0300, 0).al & 0x80, 0);
    EXPECT_NE(Call(0x0400, 7).ax, 0x1954);
    EXPECT_EQ(Call(0x0400, 1).ax, 0x1954);
    EXPECT_NE(Call(0x0C00, 1).ah, 0xFF);
}

TEST_F(ResidentDriver, StatusComesFromTheLine) {
    Registers status = Call(0x0300, 1);
    EXPECT_EQ(status.ah & 0x01, 0);     // no data
    EXPECT_NE(status.ah & 0x20, 0);     // room to send
    EXPECT_NE(status.al & 0x80, 0);     // carrier
    line->Feed("z");
    line->SetCarrier(false);
    status = Call(0x0300, 1);
    // Received data is still reported after the carrier is gone.
    EXPECT_NE(status.ah & 0x01, 0);
    EXPECT_EQ(status.al & 0x80, 0);
}

// The driver's buffer is the 4 KiB it reports: beyond it a send waits for the line, and
// so does a status call that finds it full, so a key the caller types is seen before
// more than that is queued, and a driver asking for room does not spin.
TEST_F(ResidentDriver, OutputBeyondTheReportedBufferWaitsForTheLine) {
    line->HoldOutput(true);
    // Held output stays pending, so 4095 bytes pile up, one short of the 4096 that fill the
    // buffer, and no flush has happened yet.
    for (int i = 0; i < 4095; ++i) Call(0x0100 | 'o', 1);
    EXPECT_EQ(line->FlushCount(), 0);
    EXPECT_EQ(line->PendingOutput(), 4095u);
    EXPECT_NE(Call(0x0300, 1).ah & 0x20, 0) << "room for one more";
    EXPECT_EQ(line->FlushCount(), 0);
    // The byte that fills the buffer returns once the line has taken it all.
    EXPECT_NE(Call(0x0100 | 'o', 1).ah & 0x20, 0);
    EXPECT_EQ(line->FlushCount(), 1);
    EXPECT_EQ(line->PendingOutput(), 0u);
    EXPECT_EQ(line->Written(), std::string(4096, 'o'));
}

TEST_F(ResidentDriver, BytesPurgesAndSpeed) {
    Call(0x0141, 1);  // 'A'
    EXPECT_EQ(line->Written(), "A");
    line->Feed("xy");
    EXPECT_EQ(Call(0x0200, 1).al, 'x');
    // Function 0Ah drops waiting input, here the "y" left after "x" was read.
    Call(0x0A00, 1);
    EXPECT_EQ(Call(0x0300, 1).ah & 0x01, 0);
    // The line must hold its output here, or the next byte would be written at once and function
    // 09h would have nothing to drop.
    line->HoldOutput(true);
    Call(0x0142, 1);
    EXPECT_EQ(line->PendingOutput(), 1u);
    Call(0x0900, 1);
    EXPECT_EQ(line->PendingOutput(), 0u);
    Call(0x00E3, 1);
    EXPECT_EQ(line->Speed(), 9600);
    // With 69DCh in both BX and CX, the codes 63h and 83h stand for 57600 and 115200.
    Call(0x0063, 1, 0x69DC, 0x69DC);
    EXPECT_EQ(line->Speed(), 57600);
    Call(0x0083, 1, 0x69DC, 0x69DC);
    EXPECT_EQ(line->Speed(), 115200);
}

TEST_F(ResidentDriver, ReceiveWithoutCallerTimesOut) {
    line->SetCarrier(false);
    // With no data and no carrier there is nothing to wait for, so the call comes back with bit
    // 80h set in AH.
    const Registers regs = Call(0x0200, 1);
    EXPECT_NE(regs.ah & 0x80, 0);
}

TEST_F(ResidentDriver, FossilDriverRunsOverIt) {
    std::string description;
    // Selecting comes first: it makes FOSSIL the active driver and sets fossilIsBnu from the text,
    // which SetSpeed depends on.
    SelectFossil(description);
    EXPECT_FALSE(description.empty());
    EXPECT_FALSE(commState.fossilIsBnu);
    OpenPort(2);
    EXPECT_TRUE(commState.openSucceeded);
    SetSpeed(38400);
    EXPECT_EQ(line->Speed(), 38400);
    for (char c : std::string("hi")) SendByte(static_cast<std::uint8_t>(c));
    line->Feed("k");
    ASSERT_TRUE(ByteWaiting());
    EXPECT_EQ(ReceiveByte(), 'k');
    EXPECT_TRUE(CarrierPresent());
    DrainOutput();
    EXPECT_EQ(line->Written(), "hi");
    ClosePort(2);
}

TEST_F(ResidentDriver, OwnTextsHoldNoBnuAndTestsCanReplaceThem) {
    std::string description;
    SelectFossil(description);
    std::string upper = description;
    // SelectFossil looks for BNU in any case, so the search here must too. The cast is needed
    // because toupper is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(upper.find("BNU"), std::string::npos);
    SetInt14Texts("BNU 1.70 by someone", "XIDOS");
    SelectFossil(description);
    EXPECT_EQ(description, "BNU 1.70 by someone");
    EXPECT_TRUE(commState.fossilIsBnu);
    // The second text is the DigiBoard name, and the version and model are added from the resident
    // driver's other answers.
    SelectDigi(description);
    EXPECT_EQ(description, "XIDOS Version[1] : PC/Xe1");
}

TEST_F(ResidentDriver, DigiBoardDriverRunsOverIt) {
    std::string description;
    SelectDigi(description);
    OpenPort(2);
    EXPECT_TRUE(commState.openSucceeded);
    SendByte('d');
    EXPECT_EQ(line->Written(), "d");
    line->SetCarrier(false);
    EXPECT_FALSE(CarrierPresent());
    // COM1 has no line, so function 0Ch answers FFh and the open fails, although COM2 was opened
    // just before.
    OpenPort(1);
    EXPECT_FALSE(commState.openSucceeded);
}

}  // namespace
