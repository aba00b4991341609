/*
 * Raises software interrupts with a set of registers and checks what the built-in PC services, or
 * a handler put in their place, leave in them. Most tests go through Call, which fills a fresh set
 * and returns it after Intr has changed it; the others call Intr directly. Handlers, video mode
 * and the idle count belong to the whole program, so tests put back what they change where it
 * matters.
 */
#include "platform/pc/intr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/idle.h"
#include "support/program_state.h"
#include "support/recording_intr.h"

namespace {

class PcServicesTest : public ProgramTest {
protected:
    void SetUp() override { UseInstantIdle(true); }
    static Registers Call(std::uint8_t number, std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0,
                          std::uint16_t dx = 0) {
        Registers regs;
        regs.ax = ax;
        regs.bx = bx;
        regs.cx = cx;
        regs.dx = dx;
        Intr(number, regs);
        return regs;
    }
};

TEST_F(PcServicesTest, AnswerAsAVgaColourPc) {
    const Registers ega = Call(0x10, 0x1200, 0x0010);
    EXPECT_EQ(ega.bh, 0);
    EXPECT_EQ(ega.bl, 3);
    EXPECT_EQ(Call(0x10, 0x1130).cx, 16);
    EXPECT_EQ(Call(0x10, 0x0F00).al, 3);
    // Bits 4 and 5 of the equipment word give the initial video mode; 2 there is 80-column colour,
    // matching mode 3 above.
    EXPECT_EQ((Call(0x11, 0).al >> 4) & 3, 2);
}

TEST_F(PcServicesTest, VideoModeSetIsReadBack) {
    Call(0x10, 0x0007);
    EXPECT_EQ(Call(0x10, 0x0F00).al, 7);
    Call(0x10, 0x0003);
    EXPECT_EQ(Call(0x10, 0x0F00).al, 3);
}

TEST_F(PcServicesTest, NoDosMultitaskerAnswers) {
    EXPECT_EQ(Call(0x21, 0x3000).al, 0);
    // This is the DOS set-date call with letters in place of a date. FFh is the ordinary refusal
    // of a bad date, so the probe finds nobody.
    EXPECT_EQ(Call(0x21, 0x2B01, 0, 0x4445, 0x5351).al, 0xFF);
    EXPECT_EQ(Call(0x2F, 0x1600).al, 0x00);
    const Registers untouched = Call(0x15, 0x101A, 1, 2, 3);
    EXPECT_EQ(untouched.ax, 0x101A);
    EXPECT_EQ(untouched.bx, 1);
}

TEST_F(PcServicesTest, TimeSliceCallsAreTheIdleWait) {
    UseInstantIdle(true);
    Call(0x28, 0);
    Call(0x2F, 0x1680);
    EXPECT_EQ(IdleWaitCount(), 2);
    // Same interrupt as the time slice before it but a different function: it only asks a
    // question, so the count stays at 2.
    Call(0x2F, 0x1600);
    EXPECT_EQ(IdleWaitCount(), 2);
}

TEST_F(PcServicesTest, CursorShapeGoesToTheHook) {
    std::vector<std::uint16_t> shapes;
    // The hook gets CX as passed, including 2000h, whose set bit hides the cursor.
    SetCursorShapeHook([&](std::uint16_t cx) { shapes.push_back(cx); });
    Call(0x10, 0x0100, 0, 0x2000);
    Call(0x10, 0x0100, 0, 0x0E0F);
    EXPECT_EQ(shapes, (std::vector<std::uint16_t>{0x2000, 0x0E0F}));
}

// Code that runs before start-up installs anything (and every test) meets the PC already.
TEST(Intr, PcServicesAnswerFromProgramStart) {
    UseInstantIdle(true);
    Registers mode;
    mode.ax = 0x0F00;
    Intr(0x10, mode);
    EXPECT_EQ(mode.al, 3);
    Registers slice;
    Intr(0x28, slice);
    EXPECT_EQ(IdleWaitCount(), 1);
    // There is no fixture here, so the test itself switches real waiting back on.
    UseInstantIdle(false);
}

TEST(Intr, DispatchesByNumberAndRestoresHandlers) {
    SetIntrHandler(0x60, nullptr);
    Registers regs;
    regs.ax = 0x1234;
    Intr(0x60, regs);  // nothing installed: untouched
    EXPECT_EQ(regs.ax, 0x1234);
    {
        RecordingIntr intr({0x60});
        // An answer tied to one AX value wins over the general one for the same interrupt, so BX
        // stays 0 for 3000h. AL 6 and AH 22 (16h) read back together as AX 1606h.
        intr.AnswerAx(0x60, 0x3000, [](Registers& r) { r.al = 6; r.ah = 22; });
        intr.Answer(0x60, [](Registers& r) { r.bx = 0xBEEF; });
        Registers version;
        version.ax = 0x3000;
        Intr(0x60, version);
        Registers other;
        other.ax = 0x0001;
        Intr(0x60, other);
        EXPECT_EQ(version.ax, 0x1606);
        EXPECT_EQ(version.bx, 0);
        EXPECT_EQ(other.bx, 0xBEEF);
        ASSERT_EQ(intr.Calls().size(), 2u);
        EXPECT_EQ(intr.Calls()[0].in.ax, 0x3000);
        EXPECT_EQ(intr.Calls()[0].out.ax, 0x1606);
        EXPECT_EQ(intr.CountAx(0x60, 0x0001), 1);
    }
    // The recorder has gone out of scope and taken its handler with it, so 60h leaves the
    // registers alone again.
    Intr(0x60, regs);
    EXPECT_EQ(regs.ax, 0x1234);
}

// A handler that puts another in its place goes on running with what it holds: a
// resident driver that unloads itself.
TEST_F(PcServicesTest, AHandlerReplacingItselfRunsToItsEnd) {
    std::vector<std::string> said;
    const std::string word(64, 'w');  // too long to sit inside the handler object
    SetIntrHandler(0x60, [&said, word](Registers&) {
        // This replaces the handler that is still running. Its captured word is used on the next
        // line, so the dispatcher must keep the old handler alive until it returns; otherwise that
        // text would already be freed.
        SetIntrHandler(0x60, [&said](Registers&) { said.push_back("next"); });
        said.push_back(word);
    });
    Registers regs;
    Intr(0x60, regs);
    Intr(0x60, regs);
    EXPECT_EQ(said, (std::vector<std::string>{word, "next"}));
    // The installed handler refers to the local vector, so it has to go before the test returns.
    SetIntrHandler(0x60, nullptr);
}

}  // namespace
