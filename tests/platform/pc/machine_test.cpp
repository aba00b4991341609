#include "platform/pc/machine.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/lines/line.h"
#include "platform/lines/line_kinds.h"
#include "platform/lines/memory_line.h"
#include "platform/pc/uart_registers.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/idle.h"
#include "support/machine_probe.h"
#include "support/program_state.h"

using namespace uart;

namespace {

constexpr std::uint16_t kRbr = kCom1Base + reg::Data;
constexpr std::uint16_t kIer = kCom1Base + reg::InterruptEnable;
constexpr std::uint16_t kIir = kCom1Base + reg::InterruptId;
constexpr std::uint16_t kLcr = kCom1Base + reg::LineControl;
constexpr std::uint16_t kMcr = kCom1Base + reg::ModemControl;
constexpr std::uint16_t kLsr = kCom1Base + reg::LineStatus;
constexpr std::uint16_t kMsr = kCom1Base + reg::ModemStatus;

// What the test's interrupt handler saw. Handlers are plain functions, so this is shared.
struct HandlerRecord {
    int calls = 0;
    bool flagSetInside = false;
    bool sendEoi = true;
    std::uint16_t commandPorts[2] = {pic::MasterCommand, 0};
    std::string received;
};
HandlerRecord record;

void RecordingHandler() {
    ++record.calls;
    record.flagSetInside = record.flagSetInside || InterruptsEnabled();
    while (PortIn(kLsr) & lsr::DataReady) record.received.push_back(static_cast<char>(PortIn(kRbr)));
    if (!record.sendEoi) return;
    for (std::uint16_t port : record.commandPorts)
        if (port) PortOut(port, 0x20);
}

class MachineTest : public ProgramTest {
protected:
    void SetUp() override {
        record = HandlerRecord{};
        Attach();
    }
    void Attach() {
        auto owned = std::make_unique<MemoryLine>();
        line = owned.get();
        SetComLine(1, std::move(owned));
    }
    // COM1 ready to interrupt on IRQ 4 for received data, but for the interrupt flag.
    void ArmReceiveInterrupt() {
        SetVector(0x0C, RecordingHandler);
        PortOut(pic::MasterMask, 0xEF);
        PortOut(kIer, ier::ReceivedData);
        PortOut(kMcr, mcr::Dtr | mcr::Rts | mcr::Out2);
    }
    void Arrive(const std::string& bytes) {
        line->Feed(bytes);
        MachinePollLines();
    }

    MemoryLine* line = nullptr;
};

TEST_F(MachineTest, AddressWithNoDeviceReadsFF) {
    for (std::uint16_t port : {0x0000, 0x0080, 0x02F7, 0x0300, 0x03F7, 0x0400, 0xFFFF}) {
        PortOut(port, 0x12);
        EXPECT_EQ(PortIn(port), 0xFF) << std::hex << port;
    }
}

// The access by base and offset reaches the port base + offset, whatever UART is hot:
// a base that is not the hot UART's, an offset past its registers, a controller.
TEST_F(MachineTest, AccessByBaseAndOffsetReachesTheSumOfThem) {
    constexpr std::uint16_t kCom2Base = 0x2F8;
    struct Case {
        std::uint16_t hotBase;
        std::uint16_t base;
        std::uint16_t offset;
        std::uint16_t port;
    };
    const Case cases[] = {
        {kCom1Base, kCom1Base, reg::Scratch, kCom1Base + reg::Scratch},
        {kCom1Base, kCom2Base - 1, reg::Scratch + 1, kCom2Base + reg::Scratch},
        {kCom2Base, kCom2Base, 0x100 + reg::Scratch, kCom1Base + reg::Scratch},
        {kCom1Base, pic::MasterCommand, 1, pic::MasterMask},
    };
    std::uint8_t value = 0x41;
    for (const Case& c : cases) {
        PortIn(c.hotBase + reg::LineStatus);
        PortOut(c.base, c.offset, value);
        EXPECT_EQ(PortIn(c.port), value) << std::hex << c.base << "+" << c.offset;
        PortOut(c.port, static_cast<std::uint8_t>(value + 1));
        PortIn(c.hotBase + reg::LineStatus);
        EXPECT_EQ(PortIn(c.base, c.offset), value + 1) << std::hex << c.base << "+" << c.offset;
        value = static_cast<std::uint8_t>(value + 2);
    }
    EXPECT_EQ(PortIn(0x0100, 0), 0xFF);
}

TEST_F(MachineTest, PowerOnState) {
    EXPECT_TRUE(InterruptsEnabled());
    EXPECT_EQ(GetVector(0x0C), nullptr);
    EXPECT_EQ(PortIn(pic::MasterMask), 0xFF);
    EXPECT_EQ(PortIn(pic::SlaveMask), 0xFF);
    EXPECT_EQ(PortIn(kLsr), lsr::ThrEmpty | lsr::TransmitterEmpty);
    EXPECT_EQ(PortIn(kIir), iir::NonePending);
    EXPECT_EQ(PortIn(kMcr), 0);
    EXPECT_EQ(PortIn(kIer), 0);
    PortOut(kCom1Base + reg::Scratch, 0x5A);
    EXPECT_EQ(PortIn(kCom1Base + reg::Scratch), 0x5A);
}

// The modem inputs follow the line; each change shows once in the delta bits.
TEST_F(MachineTest, ModemStatusFollowsTheLineWithDeltaBits) {
    EXPECT_EQ(PortIn(kMsr), msr::Cts | msr::Dsr | msr::Dcd | msr::DeltaCts | msr::DeltaDsr | msr::DeltaDcd);
    EXPECT_EQ(PortIn(kMsr), msr::Cts | msr::Dsr | msr::Dcd);
    line->SetCarrier(false);
    MachinePollLines();
    EXPECT_EQ(PortIn(kMsr), msr::Cts | msr::Dsr | msr::DeltaDcd);
    line->SetClearToSend(false);
    MachinePollLines();
    EXPECT_EQ(PortIn(kMsr), msr::Dsr | msr::DeltaCts);
    SetComLine(1, nullptr);
    MachinePollLines();
    EXPECT_EQ(PortIn(kMsr) & 0xF0, 0);
}

TEST_F(MachineTest, DivisorLatchSetsTheLineSpeed) {
    PortOut(kIer, 0x05);
    PortOut(kLcr, 0x03 | lcr::Dlab);
    PortOut(kRbr, 12);
    PortOut(kIer, 0);
    EXPECT_EQ(line->Speed(), 0) << "applied when the latch is closed";
    PortOut(kLcr, 0x03);
    EXPECT_EQ(line->Speed(), 9600);
    EXPECT_EQ(PortIn(kIer), 0x05) << "the latch is not the interrupt-enable register";
    EXPECT_EQ(DivisorLatch(kCom1Base), 12);
    EXPECT_EQ(line->Written(), "") << "the latch is not the transmitter";
}

TEST_F(MachineTest, ModemControlDrivesDtrAndRts) {
    struct Case {
        std::uint8_t mcr;
        bool dtr, rts;
    };
    for (const Case& c : {Case{0x00, false, false}, Case{0x0B, true, true}, Case{0x09, true, false},
                          Case{0x0A, false, true}}) {
        PortOut(kMcr, c.mcr);
        EXPECT_EQ(PortIn(kMcr), c.mcr);
        EXPECT_EQ(line->Dtr(), c.dtr) << int(c.mcr);
        EXPECT_EQ(line->Rts(), c.rts) << int(c.mcr);
    }
}

TEST_F(MachineTest, BytesPassBetweenUartAndLineInOrder) {
    const std::string text = "ATZ\r\x00\xFF";
    for (char c : text) {
        ASSERT_TRUE(PortIn(kLsr) & lsr::ThrEmpty);
        PortOut(kRbr, static_cast<std::uint8_t>(c));
    }
    EXPECT_EQ(line->Written(), text);

    Arrive(std::string("hi\0", 3));
    std::string got;
    while (PortIn(kLsr) & lsr::DataReady) got.push_back(static_cast<char>(PortIn(kRbr)));
    EXPECT_EQ(got, std::string("hi\0", 3));
}

TEST_F(MachineTest, IdentificationByPriority) {
    PortIn(kMsr);
    PortOut(kIer, 0x0F);  // the holding register is empty: the transmitter interrupt is raised
    Arrive("z");
    line->SetCarrier(false);
    MachinePollLines();
    EXPECT_EQ(PortIn(kIir), iir::ReceivedData);
    PortIn(kRbr);
    EXPECT_EQ(PortIn(kIir), iir::ThrEmpty);
    EXPECT_EQ(PortIn(kIir), iir::ModemStatus) << "reading IIR ends the transmitter interrupt";
    PortIn(kMsr);
    EXPECT_EQ(PortIn(kIir), iir::NonePending);
    PortOut(kIer, 0x0D);
    PortOut(kIer, 0x0F);
    EXPECT_EQ(PortIn(kIir), iir::ThrEmpty) << "enabling it again with THR empty raises it anew";
}

TEST_F(MachineTest, FifoModeReportsItsOwnIdentification) {
    struct Case {
        std::uint8_t fcr;
        std::uint8_t iir;
    };
    for (const Case& c : {Case{0x00, 0x04}, Case{0x01, 0xC4}, Case{0xC1, 0xCC}, Case{0x81, 0xCC}}) {
        PortOut(kIir, c.fcr);
        PortOut(kIer, ier::ReceivedData);
        Arrive("q");
        EXPECT_EQ(PortIn(kIir), c.iir) << std::hex << int(c.fcr);
        PortIn(kRbr);
        EXPECT_EQ(PortIn(kIir) & 0x0F, iir::NonePending);
    }
}

// An interrupt arrives only when every gate on its way is open.
TEST_F(MachineTest, DeliveryNeedsEveryGate) {
    struct Case {
        const char* name;
        bool flag, out2, unmasked, enabled;
        int calls;
    };
    for (const Case& c : {Case{"all open", true, true, true, true, 1},
                          Case{"interrupt flag clear", false, true, true, true, 0},
                          Case{"OUT2 off", true, false, true, true, 0},
                          Case{"IRQ masked", true, true, false, true, 0},
                          Case{"UART interrupt disabled", true, true, true, false, 0}}) {
        MachineReset();
        record = HandlerRecord{};
        Attach();
        SetVector(0x0C, RecordingHandler);
        PortOut(pic::MasterMask, c.unmasked ? 0xEF : 0xFF);
        PortOut(kIer, c.enabled ? ier::ReceivedData : 0);
        PortOut(kMcr, c.out2 ? 0x0B : 0x03);
        if (!c.flag) DisableInterrupts();
        Arrive("k");
        EXPECT_EQ(record.calls, c.calls) << c.name;
        if (c.calls) {
            EXPECT_FALSE(record.flagSetInside) << "the handler runs with the flag clear";
            EXPECT_TRUE(InterruptsEnabled());
            EXPECT_EQ(record.received, "k");
        }
    }
}

TEST_F(MachineTest, InServiceLevelWaitsForEndOfInterrupt) {
    ArmReceiveInterrupt();
    record.sendEoi = false;
    Arrive("1");
    EXPECT_EQ(InService(pic::MasterCommand), 0x10);
    Arrive("2");
    EXPECT_EQ(record.calls, 1) << "IRQ 4 is still in service";
    PortOut(pic::MasterCommand, 0x20);
    EXPECT_EQ(record.calls, 2);
    EXPECT_EQ(record.received, "12");
}

// A program polling with the IRQ masked reads the request register: it shows the lines
// as the UARTs drive them now, the fall as well as the rise.
TEST_F(MachineTest, RequestRegisterShowsTheLinesNow) {
    ArmReceiveInterrupt();
    PortOut(pic::MasterMask, 0xFF);
    EXPECT_EQ(PortIn(pic::MasterCommand), 0x00);
    Arrive("r");
    EXPECT_EQ(PortIn(pic::MasterCommand), 0x10);
    EXPECT_EQ(PortIn(kRbr), 'r');
    EXPECT_EQ(PortIn(pic::MasterCommand), 0x00) << "reading the byte lowers IRQ 4";
    EXPECT_EQ(record.calls, 0);
}

TEST_F(MachineTest, SlaveIrqCascadesThroughIrq2) {
    std::string error;
    ASSERT_TRUE(ParseWiringOption("--com1=stdio@3F8,10", error));
    ASSERT_EQ(error, "");
    MachineReset();
    SetVector(0x72, RecordingHandler);
    PortOut(kIer, ier::ReceivedData);
    PortOut(kMcr, 0x0B);
    PortOut(pic::SlaveMask, 0xFB);
    record.sendEoi = false;
    Arrive("s");
    EXPECT_EQ(record.calls, 0) << "the cascade input is masked on the master";
    PortOut(pic::MasterMask, 0xFB);
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(InService(pic::MasterCommand), 0x04);
    EXPECT_EQ(InService(pic::SlaveCommand), 0x04);
    PortOut(pic::SlaveCommand, 0x20);
    PortOut(pic::MasterCommand, 0x20);
    EXPECT_EQ(InService(pic::MasterCommand), 0);
    EXPECT_EQ(InService(pic::SlaveCommand), 0);
}

// As the BIOS's default handler does, so that a request nobody serves cannot storm.
TEST_F(MachineTest, RequestWithEmptyVectorIsMaskedAndEnded) {
    ArmReceiveInterrupt();
    SetVector(0x0C, nullptr);
    Arrive("x");
    EXPECT_EQ(PortIn(pic::MasterMask), 0xFF);
    EXPECT_EQ(InService(pic::MasterCommand), 0);
    EXPECT_TRUE(PortIn(kLsr) & lsr::DataReady);
}

TEST_F(MachineTest, EveryServicePointDelivers) {
    ArmReceiveInterrupt();

    DisableInterrupts();
    Arrive("a");
    EXPECT_EQ(record.calls, 0);
    EnableInterrupts();
    EXPECT_EQ(record.calls, 1);

    line->Feed("b");
    for (int turn = 0; turn < 64 && record.calls < 2; ++turn) CpuRelax();
    EXPECT_EQ(record.calls, 2) << "busy-wait turns look at the line";

    UseInstantIdle(true);
    line->Feed("c");
    IdleWait();
    EXPECT_EQ(record.calls, 3) << "the idle wait looks at the line";
    EXPECT_EQ(record.received, "abc");
}

// Until a program reaches a UART's registers, its line may be serving the resident driver
// on interrupt 14h: the UART takes nothing off it, at idle waits and delays alike.
TEST_F(MachineTest, AnUntouchedUartLeavesItsLineAlone) {
    UseInstantIdle(true);
    line->Feed("f");
    MachinePollLines();
    IdleWait();
    Delay(0);
    EXPECT_EQ(line->InputLeft(), 1u);
    PortIn(kLsr);
    EXPECT_TRUE(PortIn(kLsr) & lsr::DataReady) << "the first access takes the byte in";
    EXPECT_EQ(line->InputLeft(), 0u);
    EXPECT_EQ(PortIn(kRbr), 'f');
}

// A delay hands the UART's output to the line before it sleeps and takes the line's input
// in after it, as the idle wait does: a reply to a query sent before the delay is there.
TEST_F(MachineTest, ADelayHandsOutputOverAndTakesInputIn) {
    ArmReceiveInterrupt();
    line->HoldOutput(true);
    PortOut(kRbr, 'q');
    UseFakeClock(TimeOfDay{});
    const int reply = AddIdlePreparation([this] {
        if (line->Written() == "q") line->Feed("a");
        return kIdleNoLimit;
    });
    Delay(100);
    RemoveIdlePreparation(reply);
    UseRealClock();
    EXPECT_EQ(line->Written(), "q");
    EXPECT_EQ(record.received, "a");
}

// Output a driver sends from its interrupt handler goes on while the door gets ready to
// wait, and a handler that ran then may have changed what the door looks at: that wait
// must not sleep. Once the handler has nothing more to do, the wait may.
std::string transmitQueue;

void TransmittingHandler() {
    const std::uint8_t id = PortIn(kIir);
    if ((id & iir::CauseMask) == iir::ThrEmpty && !transmitQueue.empty()) {
        PortOut(kRbr, static_cast<std::uint8_t>(transmitQueue.front()));
        transmitQueue.erase(0, 1);
    }
    PortOut(pic::MasterCommand, pic::EndOfInterrupt);
}

TEST_F(MachineTest, AWaitWhileAHandlerSendsDoesNotSleep) {
    UseInstantIdle(true);
    // A line with a descriptor: the wait may sleep on it (a memory line is only looked at).
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    SetComLine(1, MakeSocketLine(ends[0]));
    transmitQueue = std::string(200, 'o');
    SetVector(0x0C, TransmittingHandler);
    PortOut(pic::MasterMask, 0xEF);
    PortOut(kMcr, mcr::Dtr | mcr::Rts | mcr::Out2);
    PortOut(kIer, ier::ThrEmpty);
    // Each wait delivers; the first that does not is the one after the last byte.
    int waits = 0;
    do {
        WakeIdleWithin(kIdleNoLimit);
        IdleWait();
        ++waits;
    } while (LastIdleLimit() == 0 && waits < 1000);
    EXPECT_EQ(LastIdleLimit(), kIdleNoLimit);
    EXPECT_TRUE(transmitQueue.empty()) << "a wait slept while the handler still had bytes";
    EXPECT_GT(waits, 2) << "the test should span several waits";
    char sent[512];
    EXPECT_EQ(read(ends[1], sent, sizeof sent), 200);
    close(ends[1]);
}

// The line is looked at now and then, not on every port access, and output reaches it in
// batches: at the end of a burst, or at once in a busy-wait turn.
TEST_F(MachineTest, LinesAreTouchedSparingly) {
    line->HoldOutput(true);
    const int servicesBefore = line->ServiceCount();
    for (int i = 0; i < 100; ++i) PortOut(kRbr, static_cast<std::uint8_t>('0' + i % 10));
    EXPECT_EQ(line->FlushCount(), 0) << "no flush while the burst goes on";
    for (int i = 0; i < 1000; ++i) PortIn(kLsr);
    EXPECT_EQ(line->FlushCount(), 1) << "one flush when the transmitter fell quiet";
    EXPECT_EQ(line->Written().size(), 100u);
    EXPECT_LE(line->ServiceCount() - servicesBefore, 1);

    PortOut(kRbr, '!');
    CpuRelax();
    EXPECT_EQ(line->FlushCount(), 2);
    EXPECT_EQ(line->Written().back(), '!');
}

// Checked after every access, the machine looks after every access; the pump's clocks
// must still run after the same accesses as unchecked, so that a checked test sees the
// timing a program has.
TEST_F(MachineTest, CheckingEveryAccessKeepsThePumpsClock) {
    const UartStateReport fail = [](int com, const char* fault) { ADD_FAILURE() << "COM" << com << ": " << fault; };
    int readsToFlush[2] = {0, 0};
    for (int checked = 0; checked < 2; ++checked) {
        SetComLine(1, nullptr);
        MachineReset();
        MachineCheckEveryAccess(checked ? fail : nullptr);
        Attach();
        line->HoldOutput(true);
        for (int i = 0; i < 100; ++i) PortOut(kCom1Base, reg::Data, static_cast<std::uint8_t>('a' + i % 26));
        while (line->FlushCount() == 0 && readsToFlush[checked] < 10000) {
            PortIn(kCom1Base, reg::LineStatus);
            ++readsToFlush[checked];
        }
        EXPECT_EQ(line->Written().size(), 100u);
    }
    EXPECT_EQ(readsToFlush[1], readsToFlush[0]);
    EXPECT_LT(readsToFlush[0], 10000);
}

// A socket line takes the UART's bytes into its own window; a full window goes out as a
// batch before the next byte starts the following one.
class WindowTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        SetComLine(1, MakeSocketLine(ends[0]));
    }
    void TearDown() override { close(ends[1]); }
    void Send(const std::string& text) {
        for (char c : text) {
            while (!(PortIn(kLsr) & lsr::ThrEmpty)) CpuRelax();
            PortOut(kRbr, static_cast<std::uint8_t>(c));
        }
    }
    std::string Received() {
        std::string got;
        char chunk[65536];
        ssize_t n = 0;
        while ((n = recv(ends[1], chunk, sizeof chunk, MSG_DONTWAIT)) > 0) got.append(chunk, static_cast<std::size_t>(n));
        return got;
    }
    int ends[2] = {-1, -1};
};

TEST_F(WindowTest, OutputArrivesWholeAndInOrder) {
    std::string text;
    for (int i = 0; i < 3 * 4096 + 77; ++i) text.push_back(static_cast<char>(i * 7 % 251));
    Send(text);
    CpuRelax();
    EXPECT_EQ(Received(), text);
}

// The UART writes straight into the line's window: a line that goes must take its window
// with it, and what follows reaches the line that took its place.
TEST_F(WindowTest, ALineReplacedMidOutputGetsNothingMore) {
    Send("first");
    CpuRelax();
    auto owned = std::make_unique<MemoryLine>();
    MemoryLine* next = owned.get();
    SetComLine(1, std::move(owned));
    Send("second");
    EXPECT_EQ(Received(), "first");
    EXPECT_EQ(next->Written(), "second");
}

}  // namespace
