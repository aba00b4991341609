/*
 * Checks the DigiBoard driver by the interrupt 14h calls it makes. Each test scripts the answers
 * in a RecordingIntr, runs driver functions directly or through OpenPort, and compares the
 * recorded functions and registers with the result. The fixture makes the DigiBoard driver active
 * first, because OpenPort goes to whichever driver is active.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/comm/digi.h"
#include "door/comm/port.h"
#include "platform/pc/far_memory.h"
#include "support/program_state.h"
#include "support/recording_intr.h"

namespace {

class DigiDriver : public ProgramTest {
protected:
    void SetUp() override {
        SetActiveDriver(CommDriver::DigiDriver);
    }

    RecordingIntr intr{0x14};
};

struct DescriptionCase {
    const char* name;
    bool versionAnswers;
    bool boardAnswers;
    std::uint8_t boardType;
    const char* expected;
};

TEST_F(DigiDriver, DescriptionIsNameVersionModelAndTail) {
    // The name is cut to seven characters, as "DIGIBOARDXI" shows. A board type without a model
    // name appears as its number, so 9 gives "91" with the tail. A failed version call drops the
    // version part, and a failed board call drops only the model.
    const DescriptionCase cases[] = {
        {"XIDOS", true, true, 3, "XIDOS Version[5] : PC/Xe1"},
        {"XIDOS", true, true, 9, "XIDOS Version[5] : 91"},
        {"XIDOS", true, true, 1, "XIDOS Version[5] : COM/Xi1"},
        {"XIDOS", false, true, 5, "XIDOSPC/Xm "},
        {"XIDOS", true, false, 3, "XIDOS Version[5] : 1"},
        {"DIGIBOARDXI", true, true, 4, "DIGIBOA Version[5] : PC/Xi1"},
    };
    for (const DescriptionCase& c : cases) {
        SCOPED_TRACE(c.expected);
        // The mapping is given a pointer into this string, so the string is static and is mapped
        // again after each assignment, which may move its characters. The added NUL is counted in
        // the size.
        static std::string memory;
        memory = std::string(c.name) + '\0';
        MapFarSegment(0xE000, memory.data(), memory.size());
        intr.AnswerAx(0x14, 0x06FF, [](Registers& r) {
            r.es = 0xE000;
            r.bx = 0;
        });
        intr.AnswerAx(0x14, 0x0601, [&c](Registers& r) {
            if (!c.versionAnswers) {
                r.ah = 0xFF;
                return;
            }
            r.bx = 5;
            r.ax = 1;
        });
        intr.AnswerAx(0x14, 0x0602, [&c](Registers& r) {
            r.ah = c.boardAnswers ? 0 : 0xFF;
            r.al = c.boardType;
        });
        std::string description;
        DigiDescription(description);
        EXPECT_EQ(description, c.expected);
    }
}

TEST_F(DigiDriver, OpenSequenceAndItsOutcome) {
    for (const std::uint8_t answer : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
        intr.ClearCalls();
        intr.AnswerAx(0x14, 0x0C00, [answer](Registers& r) { r.ah = answer; });
        OpenPort(2);
        EXPECT_EQ(commState.openSucceeded, answer != 0xFF);
        // The two later calls are made even when 0Ch has answered FFh; only the first answer
        // decides the outcome.
        EXPECT_EQ(intr.Functions(), (std::vector<std::uint8_t>{0x0C, 0xF4, 0x05}));
        EXPECT_EQ(intr.Calls()[1].in.al, 0x00);
        EXPECT_EQ(intr.Calls()[2].in.al, 0x00);
        // COM2 is port 1 in DX, as the driver counts from 0.
        for (const IntrCall& call : intr.Calls()) EXPECT_EQ(call.in.dx, 1);
        EXPECT_FALSE(DigiTransmitterReady());
    }
}

TEST_F(DigiDriver, SendWaitsForTheTransmitterAndGivesUpWithoutCarrier) {
    int statusCalls = 0;
    bool carrier = true;
    // Bit 20h of AH says there is room to send and bit 80h of AL says there is a carrier. The room
    // appears at the third poll, so three status calls come before the byte.
    intr.AnswerAx(0x14, 0x0300, [&](Registers& r) {
        ++statusCalls;
        r.ah = statusCalls >= 3 ? 0x20 : 0x00;
        r.al = carrier ? 0x80 : 0x00;
    });
    intr.Answer(0x14, [](Registers& r) { if (r.ah == 0x01) r.ah = 0x00; });
    DigiSendByte('A');
    EXPECT_EQ(intr.Functions(), (std::vector<std::uint8_t>{0x03, 0x03, 0x03, 0x01}));
    EXPECT_EQ(intr.Calls().back().in.al, 'A');
    EXPECT_FALSE(DigiTransmitterReady());  // 01h said the holding register is full

    intr.ClearCalls();
    carrier = false;
    statusCalls = 0;
    DigiSendByte('B');
    // One status call without carrier ends the wait, and 'B' is not sent.
    EXPECT_EQ(intr.Functions(), (std::vector<std::uint8_t>{0x03}));
}

TEST_F(DigiDriver, ReceiveDropsBytesWithErrors) {
    struct Case {
        std::uint8_t ah;
        std::uint8_t expected;
    };
    // Any of the bits 02h, 04h, 08h and 80h in AH makes the result 0. 61h has none of them, so its
    // byte is kept.
    for (const Case c : {Case{0x00, 'k'}, Case{0x02, 0}, Case{0x04, 0}, Case{0x08, 0}, Case{0x80, 0},
                         Case{0x61, 'k'}}) {
        intr.AnswerAx(0x14, 0x0300, [](Registers& r) { r.ah = 0x01; });
        intr.AnswerAx(0x14, 0x0200, [c](Registers& r) { r.ah = c.ah; r.al = 'k'; });
        EXPECT_EQ(DigiReceiveByte(), c.expected) << int(c.ah);
    }
}

TEST_F(DigiDriver, SpeedDrainAndPurgeAreSingleCalls) {
    DigiSetSpeed(2400);
    DigiDrainOutput();
    DigiPurgeOutput();
    DigiClose(1);
    // Four driver calls leave three interrupts, so at least one of them reaches no interrupt at
    // all.
    EXPECT_EQ(intr.Functions(), (std::vector<std::uint8_t>{0x09, 0x11, 0x11}));
}

}  // namespace
