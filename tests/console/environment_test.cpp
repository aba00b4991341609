// The PC environment against scripted interrupt answers.
#include "console/environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "platform/pc/intr.h"
#include "platform/runtime/letter_case.h"
#include "support/program_state.h"
#include "support/recording_intr.h"

namespace {

// The tests script what the PC interrupts answer, run the detection or give a time slice, and
// check both the resulting environmentState and the calls that were made. Calls that must not be
// made count as much as the answers: OS/2 or DESQview ends the search before Windows or the true
// DOS version is asked. Answers and recorded calls last for the whole test, so a later answer
// replaces an earlier one for the same call, and loops clear the record before they count.
class EnvironmentTest : public ProgramTest {
protected:
    void SetUp() override { environmentState = EnvironmentState{}; }

    // A DOS that answers the version call; nothing else answers unless a test says so.
    void Dos(std::uint8_t major, std::uint8_t minor) {
        // DOS gives the major version in AL and the minor in AH, so 6.22 is AL = 6, AH = 22.
        intr.AnswerAx(0x21, 0x3000, [=](Registers& r) {
            r.al = major;
            r.ah = minor;
        });
        // DOS refuses the impossible date with AL = 0xFF, which is read as no DESQview. A test
        // that wants DESQview must script its own answer after calling Dos.
        intr.AnswerAx(0x21, 0x2B01, [](Registers& r) { r.al = 0xFF; });
    }
    void TrueVersion(std::uint16_t bx) {
        // The true version comes in BX, major in BL and minor in BH: 0x1606 is 6.22, since 0x16 is
        // 22.
        intr.AnswerAx(0x21, 0x3306, [=](Registers& r) { r.bx = bx; });
    }

    RecordingIntr intr{0x10, 0x11, 0x15, 0x21, 0x28, 0x2F};
};

TEST_F(EnvironmentTest, PlainDosFiveOrLater) {
    Dos(6, 22);
    TrueVersion(0x1606);
    EnvironmentReset();
    EXPECT_EQ(environmentState.multitaskerKind, kDos5);
    EXPECT_EQ(intr.CountAx(0x21, 0x3306), 1);
}

TEST_F(EnvironmentTest, DosFourMakesNoTrueVersionCall) {
    Dos(4, 1);
    // Scripted although it must not be used: if the call were made, it would be counted and would
    // claim version 6.
    TrueVersion(0x0006);
    EnvironmentReset();
    EXPECT_EQ(environmentState.multitaskerKind, kNoMultitasker);
    EXPECT_EQ(intr.CountAx(0x21, 0x3306), 0);
}

TEST_F(EnvironmentTest, TrueVersionFiveFiftyIsWindowsNt) {
    Dos(5, 0);
    // BL = 5 and BH = 0x32 = 50. The ordinary version call says 5.0, so only this call tells
    // Windows NT apart.
    TrueVersion(0x3205);
    EnvironmentReset();
    EXPECT_EQ(environmentState.multitaskerKind, kWindowsNt);
}

TEST_F(EnvironmentTest, OsTwoMakesNeitherTheDesqviewNorTheWindowsTest) {
    // OS/2 reports itself as DOS 10 or 20, so the major version alone settles it.
    for (std::uint8_t major : {10, 20}) {
        SCOPED_TRACE(int(major));
        intr.ClearCalls();
        Dos(major, 30);
        EnvironmentReset();
        EXPECT_EQ(environmentState.multitaskerKind, kOs2);
        EXPECT_EQ(intr.CountAx(0x21, 0x2B01), 0);
        EXPECT_EQ(intr.CountAx(0x2F, 0x1600), 0);
        EXPECT_EQ(intr.CountAx(0x21, 0x3306), 0);
    }
}

TEST_F(EnvironmentTest, DesqviewAnswersTheSetDateCallAndWindowsIsNotAsked) {
    Dos(6, 22);
    intr.AnswerAx(0x21, 0x2B01, [](Registers& r) {
        // CX and DX must spell "DESQ", the mark that turns the set-date call into a DESQview
        // query. With any other date this answer leaves AL as the caller set it.
        if (r.cx == 0x4445 && r.dx == 0x5351) r.al = 0;
    });
    EnvironmentReset();
    EXPECT_EQ(environmentState.multitaskerKind, kDesqview);
    EXPECT_EQ(intr.CountAx(0x2F, 0x1600), 0);
    EXPECT_EQ(intr.CountAx(0x21, 0x3306), 0);
}

TEST_F(EnvironmentTest, WindowsEnhancedModeUnlessTheMultiplexAnswerSaysNo) {
    struct Case {
        std::uint8_t al;
        MultitaskerKind kind;
    };
    // An AL of 3 or 4 is a Windows major version; 0, 1, 0x80 and 0xFF mean no enhanced mode. After
    // those the search goes on to the true version, where 6.22 gives kDos5.
    for (Case c : {Case{0x03, kWindows}, Case{0x04, kWindows}, Case{0x00, kDos5}, Case{0x01, kDos5},
                   Case{0x80, kDos5}, Case{0xFF, kDos5}}) {
        SCOPED_TRACE(int(c.al));
        Dos(6, 22);
        TrueVersion(0x1606);
        intr.AnswerAx(0x2F, 0x1600, [=](Registers& r) { r.al = c.al; });
        EnvironmentReset();
        EXPECT_EQ(environmentState.multitaskerKind, c.kind);
    }
}

TEST_F(EnvironmentTest, TimeSliceByKind) {
    struct Case {
        MultitaskerKind kind;
        bool desqviewPresent;
        std::vector<std::pair<std::uint8_t, std::uint16_t>> calls;
    };
    // The order of calls matters for DESQview: 0x101A switches to its stack, 0x1000 gives up the
    // slice and 0x1025 switches back. Without DESQview present that kind makes no call at all, and
    // OS/2 gets both the multiplex call and the DOS idle interrupt.
    const Case cases[] = {
        {kNoMultitasker, false, {{0x28, 0}}},
        {kDesqview, false, {}},
        {kDesqview, true, {{0x15, 0x101A}, {0x15, 0x1000}, {0x15, 0x1025}}},
        {kWindows, false, {{0x2F, 0x1680}}},
        {kOs2, false, {{0x2F, 0x1680}, {0x28, 0}}},
        {kWindowsNt, false, {{0x2F, 0x1680}}},
        {kDos5, false, {{0x2F, 0x1680}}},
        {kDos5NoNetwork, false, {{0x28, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " " << c.desqviewPresent);
        // Sets the kind by hand, so each one is tried without scripting its detection.
        environmentState.multitaskerKind = c.kind;
        environmentState.desqviewPresent = c.desqviewPresent;
        intr.ClearCalls();
        GiveTimeSlice();
        std::vector<std::pair<std::uint8_t, std::uint16_t>> made;
        // Interrupt 0x28 takes no input, so whatever AX held is recorded as 0 to keep the
        // comparison steady.
        for (const IntrCall& call : intr.Calls())
            made.emplace_back(call.number, call.number == 0x28 ? 0 : call.in.ax);
        EXPECT_EQ(made, c.calls);
    }
}

TEST_F(EnvironmentTest, DesqviewPresenceIsAskedWithTheSetDateCall) {
    Dos(6, 22);
    CheckDesqviewPresent();
    EXPECT_FALSE(environmentState.desqviewPresent);
    intr.AnswerAx(0x21, 0x2B01, [](Registers& r) { r.al = 0; });
    CheckDesqviewPresent();
    EXPECT_TRUE(environmentState.desqviewPresent);
    // The last call is the one from the second check, which must carry the same "DESQ" date.
    const IntrCall& call = intr.Calls().back();
    EXPECT_EQ(call.in.cx, 0x4445);
    EXPECT_EQ(call.in.dx, 0x5351);
}

TEST_F(EnvironmentTest, AdapterAndCursorShape) {
    struct Case {
        const char* name;
        bool ega;
        std::uint8_t bh;          // EGA information: 0 colour
        std::uint8_t equipment;   // AL of the equipment list
        VideoAdapter adapter;
        std::uint16_t height;
    };
    // Bits 4 and 5 of the equipment byte tell the older adapters apart: 0x30 is monochrome, 0x20
    // is colour with 80 columns.
    const Case cases[] = {
        {"VGA colour", true, 0, 0x20, kEgaColour, 16},
        {"EGA monochrome", true, 1, 0x30, kEgaMonochrome, 14},
        {"MDA", false, 0, 0x30, kMonochromeAdapter, 14},
        {"CGA", false, 0, 0x20, kColourAdapter, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        intr.ClearCalls();
        intr.Answer(0x10, [=](Registers& r) {
            // An adapter without EGA services leaves BL at 0x10, and that unchanged value is how
            // its absence shows. Detection must then fall back on the equipment list.
            if (r.ah == 0x12 && r.bl == 0x10 && c.ega) {
                r.bh = c.bh;
                r.bl = 3;
            } else if (r.ax == 0x1130) {
                r.cx = c.height;
            }
        });
        intr.Answer(0x11, [=](Registers& r) { r.al = c.equipment; });
        EXPECT_EQ(DetectAdapter(), c.adapter);
        EXPECT_EQ(CharacterHeight(), c.height);

        intr.ClearCalls();
        CursorNormal();
        // Takes the last call, since finding the character height may make others first.
        const IntrCall& shape = intr.Calls().back();
        EXPECT_EQ(shape.number, 0x10);
        EXPECT_EQ(shape.in.ah, 0x01);
        // The normal cursor is the bottom two lines of the character: 14 and 15 for a height of
        // 16, 6 and 7 for a height of 8.
        EXPECT_EQ(shape.in.ch, c.height - 2);
        EXPECT_EQ(shape.in.cl, c.height - 1);
    }
    intr.ClearCalls();
    CursorHide();
    // Hiding needs no height, so it must be a single call.
    ASSERT_EQ(intr.Calls().size(), 1u);
    EXPECT_EQ(intr.Calls()[0].in.ah, 0x01);
    EXPECT_EQ(intr.Calls()[0].in.cx, 0x2000);
}

// The Linux layer's answers: a VGA colour PC with no multitasker.
TEST(PcEnvironmentTest, LinuxAnswersAsAVgaWithoutMultitasker) {
    InstallPcServices();
    EnvironmentReset();
    EXPECT_EQ(environmentState.multitaskerKind, kNoMultitasker);
    CheckDesqviewPresent();
    EXPECT_FALSE(environmentState.desqviewPresent);
    EXPECT_EQ(DetectAdapter(), kEgaColour);
    EXPECT_EQ(CharacterHeight(), 16);
}

TEST(TextHelpersTest, UpperTextAndIntToText) {
    // The byte 0x84 lies outside a to z and must pass through unchanged, while the "z" after it is
    // still raised.
    EXPECT_EQ(UpperText("John q. Smith-\x84z"), "JOHN Q. SMITH-\x84Z");
    EXPECT_EQ(UpperText(""), "");
    EXPECT_EQ(IntToText(0), "0");
    // The lowest 16-bit value is the edge case: its positive counterpart doesn't fit in 16 bits.
    EXPECT_EQ(IntToText(-32768), "-32768");
    EXPECT_EQ(IntToText(1234), "1234");
}

TEST(TextHelpersTest, FileExistsWhenItCanBeOpened) {
    // The process id keeps test runs at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("murvane_env_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "SUB");
    std::ofstream(dir / "header.ans") << "x";
    // The file was created in lower case, so finding it by an upper-case name shows that the
    // lookup ignores case.
    EXPECT_TRUE(FileExists((dir / "HEADER.ANS").string()));
    EXPECT_FALSE(FileExists((dir / "HEADER.ASC").string()));
    // The directory is there under this very name, but it doesn't count as a file.
    EXPECT_FALSE(FileExists((dir / "SUB").string()));
    std::filesystem::remove_all(dir);
}

}  // namespace
