// The port interface over the built-in UART driver, against the machine and a memory line.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "door/comm/port.h"
#include "door/comm/uart.h"
#include "platform/lines/line.h"
#include "platform/lines/memory_line.h"
#include "platform/pc/machine.h"
#include "support/machine_probe.h"
#include "support/program_state.h"

namespace {

// A line whose carrier goes away after it has been asked a few times.
class FadingLine : public MemoryLine {
public:
    // The count is the number of times Carrier() still answers true. With 3, the first three calls
    // see 3, 2 and 1, and the fourth sees 0 and answers false, as do later calls once the count is
    // negative.
    explicit FadingLine(int asks) : asksLeft(asks) {}
    bool Carrier() override { return asksLeft-- > 0; }

private:
    int asksLeft;
};

class UartContractTest : public ProgramTest {
protected:
    void SetUp() override {
        SelectUart();
        Attach(std::make_unique<MemoryLine>());
    }
    void TearDown() override {
        UartCloseAll();
    }
    template <typename L>
    void Attach(std::unique_ptr<L> owned) {
        line = owned.get();
        SetComLine(1, std::move(owned));
        MachinePollLines();
    }
    void Send(const std::string& text) {
        for (char c : text) SendByte(static_cast<std::uint8_t>(c));
    }

    MemoryLine* line = nullptr;
};

TEST_F(UartContractTest, SessionTraffic) {
    OpenPort(1);
    ASSERT_TRUE(commState.openSucceeded);
    SetSpeed(38400);
    // The divisor is 115200 / 38400 = 3.
    EXPECT_EQ(DivisorLatch(kCom1Base), 3);
    EXPECT_EQ(PortIn(kCom1Base + 3), 0x03) << "8 data bits, no parity, 1 stop bit";

    std::string text;
    // Steps of 7 run through all 256 byte values before repeating, because 7 and 256 share no
    // factor. 10000 bytes are also nearly five times the 2048-byte ring, so Send meets a full ring
    // on the way.
    for (int i = 0; i < 10000; ++i) text.push_back(static_cast<char>(i * 7));
    Send(text);
    // Send can return with bytes still in the ring, so the comparison has to wait for the drain.
    DrainOutput();
    EXPECT_EQ(line->Written(), text);

    line->Feed("Y\r");
    MachinePollLines();
    std::string got;
    while (ByteWaiting()) got.push_back(static_cast<char>(ReceiveByte()));
    EXPECT_EQ(got, "Y\r");
    // An empty ring reads as 0, the same as a received zero byte, so callers need ByteWaiting to
    // tell the two apart.
    EXPECT_EQ(ReceiveByte(), 0);

    line->Feed("ab");
    MachinePollLines();
    std::uint16_t inSize = 0, inFree = 0, outSize = 0, outFree = 0;
    // PortInfo takes the text by reference, and the seeded word shows that this driver leaves it
    // alone.
    std::string description = "kept";
    PortInfo(inSize, inFree, outSize, outFree, description);
    EXPECT_EQ(inSize, 2048);
    EXPECT_EQ(inFree, 2046);
    EXPECT_EQ(outSize, 2048);
    EXPECT_EQ(outFree, 2048);
    EXPECT_EQ(description, "kept");

    EXPECT_TRUE(CarrierPresent());
    line->SetCarrier(false);
    MachinePollLines();
    EXPECT_FALSE(CarrierPresent());

    ClosePort(1);
    EXPECT_EQ(UartFree(1, 'I'), 0) << "closed";
    EXPECT_FALSE(ByteWaiting()) << "a closed port has no ring to hold a byte";
    // IRQ 4 has vector 8 + 4 = 0Ch. Nothing was installed there before the open, so closing puts
    // back null.
    EXPECT_EQ(GetVector(0x0C), nullptr);
}

TEST_F(UartContractTest, OpenClosesEveryOtherPortFirst) {
    // COM3 is opened through the driver itself with 16-byte rings, so it is already open when the
    // port interface takes over.
    ASSERT_TRUE(UartOpen(3, 16, 16));
    OpenPort(1);
    EXPECT_TRUE(commState.openSucceeded);
    EXPECT_EQ(UartFree(3, 'I'), 0) << "COM3 was closed";
    // 0 and 5 lie just outside ports 1 to 4. The flag is still true from COM1, so a refused open
    // has to clear it.
    for (std::uint8_t com : {0, 5}) {
        OpenPort(com);
        EXPECT_FALSE(commState.openSucceeded) << int(com);
    }
}

TEST_F(UartContractTest, PurgeOutputDropsWhatIsQueued) {
    OpenPort(1);
    SetSpeed(2400);
    PortOut(pic::MasterMask, 0xFF);  // the transmitter interrupt cannot empty the ring
    Send("never");
    // All five letters are still in the ring.
    ASSERT_EQ(UartFree(1, 'O'), 2048 - 5);
    PurgeOutput();
    EXPECT_EQ(UartFree(1, 'O'), 2048);
    // EFh clears bit 4 and lets IRQ 4 through again. A byte that survived the purge could now
    // reach the line.
    PortOut(pic::MasterMask, 0xEF);
    MachinePollLines();
    EXPECT_EQ(line->Written(), "");
}

TEST_F(UartContractTest, NoCarrierDropsTheByte) {
    OpenPort(1);
    SetSpeed(2400);
    // Clear-to-send is low as well, so Send would have a reason to wait. The missing carrier must
    // settle it first.
    line->SetClearToSend(false);
    line->SetCarrier(false);
    MachinePollLines();
    Send("lost");
    EXPECT_EQ(line->Written(), "");
}

// Clear-to-send low holds the byte back; the carrier going away while it waits drops it.
TEST_F(UartContractTest, CarrierLostWhileWaitingForClearToSend) {
    // This replaces the line from SetUp. The asks are spent by whatever reads the carrier, polls
    // included, so the number has to outlast the opening steps and still run out.
    Attach(std::make_unique<FadingLine>(3));
    OpenPort(1);
    SetSpeed(2400);
    line->SetClearToSend(false);
    MachinePollLines();
    Send("held");
    EXPECT_EQ(line->Written(), "");
    EXPECT_FALSE(CarrierPresent());
}

// No UART answers at the address: every register reads FFh, so clear-to-send, carrier and
// an empty holding register all seem present, and the transmitter interrupt never comes.
TEST_F(UartContractTest, PortWithNoUartBehindItDoesNotHang) {
    // COM1 alone is moved, to 300h. The memory line stays on the machine's own COM1, which is why
    // nothing may be written to it.
    std::uint16_t base[kComPorts] = {0x300, 0x2F8, 0x3E8, 0x2E8};
    std::uint8_t irq[kComPorts] = {4, 3, 4, 3};
    SetPortTable(base, irq);
    OpenPort(1);
    EXPECT_TRUE(commState.openSucceeded) << "the driver cannot tell";
    SetSpeed(19200);
    // 3000 bytes are 952 more than the ring holds, so both Send and DrainOutput face a ring that
    // no interrupt will empty.
    Send(std::string(3000, 'z'));
    DrainOutput();
    ClosePort(1);
    EXPECT_EQ(line->Written(), "");
}

}  // namespace
