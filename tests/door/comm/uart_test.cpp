/*
 * Runs the UART driver on an emulated PC with an in-memory line on COM1, and reads the results
 * from registers, interrupt masks, vectors and ring counts. Received bytes go from the line
 * through a poll of the machine and the interrupt handler into the receive ring; sent bytes wait
 * in the transmit ring until the handler takes them. Masking the IRQ therefore freezes both rings,
 * which several tests use to get exact counts. The driver's port table and open ports outlive a
 * single call, so a port must be placed before it is opened and is closed after the test.
 */
#include "door/comm/uart.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "door/comm/port.h"
#include "platform/lines/line.h"
#include "platform/lines/memory_line.h"
#include "platform/pc/machine.h"
#include "platform/pc/uart_registers.h"
#include "support/machine_probe.h"
#include "support/program_state.h"

using namespace uart;
using namespace uartstatus;

namespace {

// Only its address matters: put in a vector before an open, it shows whether the close gives the
// old handler back.
void Sentinel() {}

class UartTest : public ProgramTest {
protected:
    void SetUp() override {
        auto owned = std::make_unique<MemoryLine>();
        // The machine takes ownership on the next line, so the raw pointer has to be taken before
        // the move.
        line = owned.get();
        SetComLine(1, std::move(owned));
    }
    void TearDown() override {
        UartCloseAll();
    }
    // COM n at base and irq in the driver's port table.
    void Place(int com, std::uint16_t base, std::uint8_t irq) {
        // Starts from the table in force, so the other three ports keep their entries. COM numbers
        // count from 1, the arrays from 0.
        PortTable table = ActivePortTable();
        table.base[com - 1] = base;
        table.irq[com - 1] = irq;
        SetPortTable(table.base, table.irq);
    }
    void OpenCom1() {
        // A failed ASSERT leaves this helper only; the calling test goes on with a closed port.
        ASSERT_TRUE(UartOpen(1, 2048, 2048));
        UartSetLine(1, 19200, 8, 'N', 1);
    }
    void Arrive(const std::string& bytes) {
        line->Feed(bytes);
        // Feeding only queues bytes at the line; the poll moves them into the UART and lets the
        // handler run. An empty string is thus a plain poll.
        MachinePollLines();
    }

    MemoryLine* line = nullptr;
};

// The divisor is 115200 / speed, rounded and kept within 1 to 384. 76800 gives 1.5, so 2; 230400
// gives 1; 0, negative speeds and those below 300 get the divisor of 300.
TEST_F(UartTest, SpeedGivesTheDivisor) {
    struct Case {
        std::int32_t speed;
        std::uint16_t divisor;
    };
    OpenCom1();
    for (const Case& c : {Case{0, 384}, Case{-9600, 384}, Case{110, 384}, Case{299, 384}, Case{300, 384},
                          Case{2400, 48}, Case{9600, 12}, Case{14400, 8}, Case{19200, 6}, Case{38400, 3},
                          Case{57600, 2}, Case{76800, 2}, Case{115200, 1}, Case{230400, 1}}) {
        UartSetLine(1, c.speed, 8, 'N', 1);
        EXPECT_EQ(DivisorLatch(kCom1Base), c.divisor) << c.speed;
        // The line runs at the speed the divisor really gives: asked for 76800, it sees 115200 / 2
        // = 57600.
        EXPECT_EQ(line->Speed(), 115200 / c.divisor) << c.speed;
    }
}

TEST_F(UartTest, LineControlValue) {
    struct Case {
        std::uint8_t dataBits;
        char parity;
        std::uint8_t stopBits;
        std::uint8_t lcr;
    };
    OpenCom1();
    // The low two bits are data bits less 5, 04h is two stop bits, and parity sits above: 7E1 is
    // 02h + 18h = 1Ah. Values out of range fall back on 8 data bits, no parity and 1 stop bit,
    // each field on its own: 4N2 gives 03h + 04h = 07h.
    for (const Case& c : {Case{8, 'N', 1, 0x03}, Case{7, 'E', 1, 0x1A}, Case{7, 'e', 2, 0x1E},
                          Case{5, 'O', 1, 0x08}, Case{6, 'm', 2, 0x2D}, Case{8, 'S', 1, 0x3B},
                          Case{8, 'X', 3, 0x03}, Case{9, 'N', 1, 0x03}, Case{4, 'N', 2, 0x07}}) {
        UartSetLine(1, 2400, c.dataBits, c.parity, c.stopBits);
        EXPECT_EQ(PortIn(kCom1Base + reg::LineControl), c.lcr)
            << int(c.dataBits) << c.parity << int(c.stopBits);
    }
}

TEST_F(UartTest, OpenProgramsUartControllerAndVector) {
    PortOut(kCom1Base + reg::InterruptEnable, 0x05);
    SetVector(0x0C, Sentinel);
    OpenCom1();
    EXPECT_EQ(GetVector(0x0C), UartInterrupt);
    // EFh opens bit 4 alone, IRQ 4, whose vector is 08h + 4 = 0Ch.
    EXPECT_EQ(PortIn(pic::MasterMask), 0xEF);
    EXPECT_EQ(PortIn(pic::SlaveMask), 0xFF);
    // The 05h found there stays and 08h, modem status, is added. The transmitter bit 02h is off
    // because nothing is queued yet.
    EXPECT_EQ(PortIn(kCom1Base + reg::InterruptEnable), 0x0D);
    // DTR 01h, RTS 02h and OUT2 08h; on a PC the last one lets the UART's interrupt reach the
    // controller.
    EXPECT_EQ(PortIn(kCom1Base + reg::ModemControl), 0x0B);
    EXPECT_TRUE(line->Dtr() && line->Rts());
    EXPECT_EQ(UartPortStatus(1), ReceiveEmpty | TransmitEmpty);
    EXPECT_EQ(UartFree(1, 'I'), 2048);
    EXPECT_EQ(UartFree(1, 'o'), 2048);
    EXPECT_EQ(UartFree(1, 'X'), 0);

    UartClose(1);
    EXPECT_EQ(PortIn(kCom1Base + reg::InterruptEnable), 0x05) << "the enable register as found";
    EXPECT_EQ(PortIn(kCom1Base + reg::ModemControl), 0x0B) << "DTR and RTS stay raised";
    EXPECT_EQ(GetVector(0x0C), Sentinel);
    EXPECT_EQ(PortIn(pic::MasterMask), 0xFF);
    EXPECT_EQ(UartFree(1, 'I'), 0) << "closed";
}

// Every reason to refuse has to be checked before the first write to a register, mask or vector,
// since a caller does not close a port that failed to open.
TEST_F(UartTest, RefusedOpensTouchNothing) {
    struct Case {
        const char* name;
        std::uint8_t port;
        std::uint8_t irq;
        bool failAllocation;
    };
    for (const Case& c : {Case{"port 0", 0, 4, false}, Case{"port 5", 5, 4, false}, Case{"IRQ 0", 1, 0, false},
                          Case{"IRQ 16", 1, 16, false}, Case{"no buffers", 1, 4, true}}) {
        SetVector(0x0C, Sentinel);
        Place(1, kCom1Base, c.irq);
        UartFailBufferAllocation(c.failAllocation);
        EXPECT_FALSE(UartOpen(c.port, 2048, 2048)) << c.name;
        // Switched off at once, or the opens after the loop would fail for want of buffers.
        UartFailBufferAllocation(false);
        EXPECT_EQ(GetVector(0x0C), Sentinel) << c.name;
        EXPECT_EQ(PortIn(pic::MasterMask), 0xFF) << c.name;
        EXPECT_EQ(PortIn(kCom1Base + reg::InterruptEnable), 0) << c.name;
        EXPECT_EQ(PortIn(kCom1Base + reg::ModemControl), 0) << c.name;
    }
    Place(1, kCom1Base, 4);
    EXPECT_FALSE(UartOpen(1, 0, 2048)) << "an empty ring cannot hold a byte";
    ASSERT_TRUE(UartOpen(1, 2048, 2048));
    EXPECT_FALSE(UartOpen(1, 2048, 2048)) << "already open";
}

TEST_F(UartTest, FullReceiveRingDropsAndFlagsOverflow) {
    OpenCom1();
    std::string sent;
    for (int i = 0; i < 2049; ++i) sent.push_back(static_cast<char>('A' + i % 26));
    Arrive(sent);
    // The handler takes the surplus byte out of the UART even with no room for it; left there, it
    // would keep the interrupt pending.
    EXPECT_EQ(line->InputLeft(), 0u);
    EXPECT_EQ(UartFree(1, 'I'), 0);
    EXPECT_TRUE(UartPortStatus(1) & ReceiveFull);
    EXPECT_TRUE(UartPortStatus(1) & ReceiveOverflow);
    EXPECT_TRUE(UartContract().byteWaiting());

    std::string got;
    while (UartContract().byteWaiting()) got.push_back(static_cast<char>(UartContract().receiveByte()));
    // The ring keeps the oldest bytes. Overwriting them instead would make the text start with B,
    // not A.
    EXPECT_EQ(got, sent.substr(0, 2048)) << "the 2049th byte is the one dropped";
    EXPECT_EQ(UartPortStatus(1) & (ReceiveFull | ReceiveOverflow), 0);
    EXPECT_EQ(UartReadByte(1), 0) << "empty";
}

TEST_F(UartTest, SlaveIrqUsesItsVectorAndEndsOnBothControllers) {
    std::string error;
    ASSERT_TRUE(ParseWiringOption("--com1=stdio@3F8,10", error));
    // The machine's wiring and the driver's port table are separate settings; both must say IRQ
    // 10, or the interrupt comes in where no handler sits.
    MachineReset();
    Place(1, kCom1Base, 10);
    OpenCom1();
    EXPECT_EQ(GetVector(0x72), UartInterrupt);
    EXPECT_EQ(PortIn(pic::MasterMask), 0xFB);
    // IRQ 10 is bit 2 of the slave, at vector 70h + 2 = 72h. The master's FBh opens its own bit 2,
    // the cascade.
    EXPECT_EQ(PortIn(pic::SlaveMask), 0xFB);
    for (const char* bytes : {"one", "two"}) {
        Arrive(bytes);
        EXPECT_EQ(InService(pic::MasterCommand), 0) << bytes;
        EXPECT_EQ(InService(pic::SlaveCommand), 0) << bytes;
    }
    std::string got;
    while (UartContract().byteWaiting()) got.push_back(static_cast<char>(UartContract().receiveByte()));
    EXPECT_EQ(got, "onetwo") << "an interrupt left in service would have held the second back";

    UartClose(1);
    EXPECT_EQ(PortIn(pic::SlaveMask), 0xFF);
    EXPECT_EQ(PortIn(pic::MasterMask), 0xFB) << "the cascade stays open";
    EXPECT_EQ(GetVector(0x72), nullptr);
}

TEST_F(UartTest, SharedIrqStaysWhileAnotherPortUsesIt) {
    SetVector(0x0C, Sentinel);
    OpenCom1();
    ASSERT_TRUE(UartOpen(3, 2048, 2048));  // COM3: 3E8h, IRQ 4
    UartClose(3);
    // COM3's close must leave vector and mask alone while COM1 still depends on them; the last
    // port to close puts Sentinel back.
    EXPECT_EQ(GetVector(0x0C), UartInterrupt);
    EXPECT_EQ(PortIn(pic::MasterMask), 0xEF);
    Arrive("still");
    EXPECT_EQ(UartFree(1, 'I'), 2048 - 5);
    UartClose(1);
    EXPECT_EQ(GetVector(0x0C), Sentinel);
    EXPECT_EQ(PortIn(pic::MasterMask), 0xFF);
    EXPECT_EQ(PortIn(kCom1Base + reg::ModemControl), 0x0B);
}

// The controller to mask is the closed port's own, not the one opened last.
TEST_F(UartTest, ClosingASlavePortAfterAMasterOneMasksTheSlave) {
    Place(2, 0x2F8, 10);
    ASSERT_TRUE(UartOpen(2, 64, 64));
    ASSERT_TRUE(UartOpen(1, 64, 64));
    UartClose(2);
    EXPECT_EQ(PortIn(pic::SlaveMask), 0xFF);
    EXPECT_EQ(GetVector(0x72), nullptr);
    EXPECT_EQ(GetVector(0x0C), UartInterrupt);
}

TEST_F(UartTest, FifoModeLeftOnIsServed) {
    for (std::uint8_t fcr : {0x01, 0xC1}) {
        // Written to this address, the value goes to FIFO control. C1h sets a trigger level of 14
        // bytes, more than the four that arrive, so reception must not depend on the trigger being
        // reached.
        PortOut(kCom1Base + reg::InterruptId, fcr);
        OpenCom1();
        Arrive("fifo");
        EXPECT_EQ(UartFree(1, 'I'), 2048 - 4) << std::hex << int(fcr);
        UartClose(1);
    }
}

TEST_F(UartTest, PurgeEmptiesTheChosenRing) {
    OpenCom1();
    PortOut(pic::MasterMask, 0xFF);  // the transmitter interrupt cannot empty the ring
    for (char c : std::string("queued")) UartWriteByte(1, static_cast<std::uint8_t>(c));
    Arrive("typed");
    PortOut(pic::MasterMask, 0xEF);
    // With the IRQ open again, this poll brings in the five typed bytes and sends the six queued
    // ones, so the later purge of the transmit ring cannot touch them.
    Arrive("");
    ASSERT_EQ(UartFree(1, 'I'), 2048 - 5);

    UartPurge(1, 'i');
    EXPECT_EQ(UartFree(1, 'I'), 2048);
    EXPECT_EQ(UartPortStatus(1) & ReceiveEmpty, ReceiveEmpty);

    PortOut(pic::MasterMask, 0xFF);
    for (char c : std::string("more")) UartWriteByte(1, static_cast<std::uint8_t>(c));
    EXPECT_EQ(UartFree(1, 'O'), 2048 - 4);
    UartPurge(1, 'O');
    EXPECT_EQ(UartFree(1, 'O'), 2048);
    PortOut(pic::MasterMask, 0xEF);
    MachinePollLines();
    // "more" was purged while the IRQ was masked, so opening it again finds nothing to send.
    EXPECT_EQ(line->Written(), "queued");
}

TEST_F(UartTest, DrainWaitsUntilTheHandlerIsDone) {
    OpenCom1();
    line->HoldOutput(true);
    PortOut(pic::MasterMask, 0xFF);
    const std::string text = "goodbye";
    for (char c : text) UartWriteByte(1, static_cast<std::uint8_t>(c));
    // The handler is what empties the ring, so the IRQ has to be open before the drain begins.
    PortOut(pic::MasterMask, 0xEF);
    UartDrain(1);
    EXPECT_TRUE(UartPortStatus(1) & TransmitEmpty);
    // An empty ring is not yet the end: the handler must also have switched its transmitter
    // interrupt off.
    EXPECT_EQ(PortIn(kCom1Base + reg::InterruptEnable) & ier::ThrEmpty, 0);
    EXPECT_EQ(line->Written(), text) << "and the line has been given all of it";
}

TEST_F(UartTest, FullTransmitRingWithCarrierGoneDoesNotWait) {
    OpenCom1();
    PortOut(pic::MasterMask, 0xFF);
    for (int i = 0; i < 2048; ++i) UartWriteByte(1, 'x');
    ASSERT_EQ(UartFree(1, 'O'), 0);
    line->SetCarrier(false);
    // The ring is exactly full, so this is the first byte that would have to wait. With no carrier
    // it is dropped, and the drain returns although 2048 bytes are still queued.
    UartWriteByte(1, 'y');
    UartDrain(1);
    EXPECT_EQ(UartFree(1, 'O'), 0);
}

}  // namespace
