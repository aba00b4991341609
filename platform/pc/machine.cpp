#include "platform/pc/machine.h"

#include <poll.h>
#include <time.h>

#include <cstddef>

#include "platform/lines/line.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/uart16550.h"
#include "platform/pc/uart_registers.h"
#include "platform/runtime/idle.h"

using namespace uart;

namespace {

constexpr int kComCount = 4;
constexpr int kMasterVectorBase = 0x08;
constexpr int kSlaveVectorBase = 0x70;
constexpr std::uint8_t kSpecificEoi = 0x60;

// How often the lines are looked at without an idle wait: carrier loss and input must
// be noticed during long output and long busy waits too. A byte the driver sends takes
// about a dozen steps, so this is a poll for every kilobyte or so of output.
constexpr std::uint64_t kStepsPerLinePoll = 16384;
constexpr std::uint32_t kTurnsPerLinePoll = 64;
// Output goes to the descriptor when this much has gathered, or when the transmitter
// has been quiet for this many steps (the end of a burst, such as an echo).
constexpr std::size_t kFlushBatch = 4096;
constexpr std::uint64_t kQuietSteps = 64;
// A line holding this much unsent output takes no more: the UART's holding register
// stays full, as it would at line speed, and busy waits sleep between turns.
constexpr std::size_t kLineHighWater = 16384;
constexpr long kBlockedTurnSleepNs = 200'000;
// A device that keeps requesting although its handler ran still lets the program go
// on between service steps, as a processor executes an instruction between interrupts.
constexpr int kMaxDeliveriesPerStep = 16;
constexpr std::uint64_t kNever = ~std::uint64_t{0};
// No UART is the last one touched: no 16-bit port lies within reg::Count of this.
constexpr unsigned kNoHotBase = 0x20000;
constexpr std::uint8_t kNoIrq = 16;

struct ComUart {
    int com = 0;
    UartPlacement placement{};
    Uart16550 device;
    // The line may have a byte for an empty receiver.
    bool receiveCheck = true;
    // The line holds too much unsent output; the holding register waits.
    bool blocked = false;
    // MoveBytes may find something to do: set whenever the holding register fills, the
    // receiver empties, the line may have input or takes output again. Most port
    // accesses change none of these and then skip the UART's byte moves at one test.
    bool moveDue = true;
    std::size_t unflushed = 0;
    // What the line was last given, so that only changes reach it.
    bool controlSet = false;
    std::uint8_t appliedControl = 0;
    std::uint16_t appliedDivisor = 0;
    // Compared only, never followed: tells when a new line was attached.
    const Line* knownLine = nullptr;
    // The UART's interrupt line as it stood after the last change to the UART.
    bool requesting = false;
    // No controller port and no other UART lies among its registers.
    bool ownsRegisters = false;
    // The IRQ line as an index into MachineState::requesters (kNoIrq when the UART is
    // wired to none) and as a bit of MachineState::uartLines (0 then).
    std::uint8_t irqSlot = 0;
    unsigned irqBit = 0;
};

struct MachineState {
    bool poweredOn = false;
    bool interruptFlag = true;
    InterruptHandler vectors[256]{};
    Pic8259 master;
    Pic8259 slave;
    ComUart uarts[kComCount];
    std::uint64_t steps = 0;
    // A UART has handed its line output that was not flushed yet: the step at which the
    // transmitter counts as quiet, unless it sends again first.
    std::uint64_t quietStep = kNever;
    std::uint32_t relaxTurns = 0;
    int idleHook = 0;
    // The IRQ lines the UARTs drive (bit n for IRQ n) as they stood when last looked at.
    unsigned uartLines = 0;
    // A request line, a controller's mask or in-service bits or a vector changed since
    // the controllers last had nothing to pass on. While it is clear, a service step
    // has nothing to deliver and skips the acknowledge cycle.
    bool due = true;
    // How many UARTs drive each IRQ line, so that a shared line falls without a search.
    std::uint8_t requesters[kNoIrq + 1]{};
    // The first step at which a line poll or a quiet transmitter may be due, so that a
    // service step tests one number for both.
    std::uint64_t nextEvent = kStepsPerLinePoll;
    // The UART the last port access reached, tried before any other: a driver talks to
    // one port at a time. Only a UART that owns all its registers outright is kept here.
    unsigned hotBase = kNoHotBase;
    ComUart* hot = nullptr;
};
MachineState machine;

void PollLinesNow(bool handOver);

// The four interrupt controller ports 20h, 21h, A0h and A1h.
inline bool IsControllerPort(std::uint16_t port) { return (port & ~0x81u) == 0x20; }

void CollectRequestLines() {
    unsigned lines = 0;
    for (std::uint8_t& count : machine.requesters) count = 0;
    for (const ComUart& u : machine.uarts)
        if (u.requesting) {
            lines |= u.irqBit;
            ++machine.requesters[u.irqSlot];
        }
    machine.uartLines = lines;
    machine.due = true;
}

// Several UARTs may share an IRQ line: it falls only when none of them drives it.
inline void RequestChanged(ComUart& u, bool now) {
    u.requesting = now;
    machine.due = true;
    if (now) {
        ++machine.requesters[u.irqSlot];
        machine.uartLines |= u.irqBit;
    } else if (--machine.requesters[u.irqSlot] == 0) {
        machine.uartLines &= ~u.irqBit;
    }
}

// Called after anything that may change a UART's interrupt sources or enables.
inline void NoteRequest(ComUart& u) {
    const bool now = u.device.InterruptRequest();
    if (now != u.requesting) RequestChanged(u, now);
}

[[gnu::cold]] void PowerOnNow() {
    machine.poweredOn = true;
    for (int i = 0; i < kComCount; ++i) {
        machine.uarts[i].com = i + 1;
        machine.uarts[i].placement = ComPlacement(i + 1);
        const std::uint8_t irq = machine.uarts[i].placement.irq;
        machine.uarts[i].irqSlot = irq < kNoIrq ? irq : kNoIrq;
        machine.uarts[i].irqBit = irq < kNoIrq ? 1u << irq : 0;
    }
    for (ComUart& u : machine.uarts) {
        const unsigned base = u.placement.address;
        bool owns = base + reg::Count <= 0x10000;
        for (unsigned port = base; owns && port < base + reg::Count; ++port)
            if (IsControllerPort(static_cast<std::uint16_t>(port))) owns = false;
        for (const ComUart& other : machine.uarts) {
            const unsigned start = other.placement.address;
            if (&other != &u && start < base + reg::Count && base < start + reg::Count) owns = false;
        }
        u.ownsRegisters = owns;
    }
    machine.idleHook = AddIdleHook(MachinePollLines);
    CollectRequestLines();
    PollLinesNow(true);
}

inline void PowerOn() {
    if (!machine.poweredOn) PowerOnNow();
}

inline ComUart* UartAt(std::uint16_t port, std::uint16_t& offset) {
    for (ComUart& u : machine.uarts) {
        const unsigned distance = static_cast<unsigned>(port) - u.placement.address;
        if (distance < reg::Count) {
            offset = static_cast<std::uint16_t>(distance);
            return &u;
        }
    }
    return nullptr;
}

[[gnu::noinline]] void FlushLine(ComUart& u, Line* line) {
    u.unflushed = 0;
    u.moveDue = true;
    if (!line) {
        u.blocked = false;
        return;
    }
    line->Flush();
    u.blocked = line->PendingOutput() >= kLineHighWater;
}

[[gnu::cold]] void ApplyControl(ComUart& u, Line* line) {
    const std::uint8_t control = u.device.ModemControl() & (mcr::Dtr | mcr::Rts);
    if (u.controlSet && control == u.appliedControl) return;
    u.controlSet = true;
    u.appliedControl = control;
    if (line) line->SetControl((control & mcr::Dtr) != 0, (control & mcr::Rts) != 0);
}

[[gnu::cold]] void ApplySpeed(ComUart& u, Line* line) {
    const std::uint16_t divisor = u.device.Divisor();
    if (divisor == 0 || divisor == u.appliedDivisor) return;
    u.appliedDivisor = divisor;
    if (line) line->SetSpeed(BaseClock / divisor);
}

// A line attached after the program set the UART up gets the settings at once; one that
// was there from the start is left as it was found until the program changes them.
void GreetLine(ComUart& u, Line* line) {
    if (u.controlSet)
        line->SetControl((u.appliedControl & mcr::Dtr) != 0, (u.appliedControl & mcr::Rts) != 0);
    if (u.appliedDivisor != 0) line->SetSpeed(BaseClock / u.appliedDivisor);
}

// handOver: output the line holds goes to the descriptor now. The periodic poll during
// output leaves that to the batch and quiet-transmitter rules, so a long burst is sent in
// full batches; a line that holds back output is still retried.
[[gnu::noinline]] void PollLinesNow(bool handOver) {
    Line* lines[kComCount];
    pollfd fds[kComCount];
    int slot[kComCount];
    nfds_t count = 0;
    for (int i = 0; i < kComCount; ++i) {
        lines[i] = ComLine(i + 1);
        slot[i] = -1;
        if (!lines[i]) continue;
        const int fd = lines[i]->PollDescriptor();
        if (fd < 0) continue;
        fds[count] = pollfd{fd, POLLIN, 0};
        slot[i] = static_cast<int>(count++);
    }
    if (count > 0 && poll(fds, count, 0) < 0) count = 0;
    for (int i = 0; i < kComCount; ++i) {
        ComUart& u = machine.uarts[i];
        Line* line = lines[i];
        if (line != u.knownLine) {
            u.knownLine = line;
            if (line) GreetLine(u, line);
        }
        if (!line) {
            u.device.SetModemInputs(false, false, false, false);
            NoteRequest(u);
            u.unflushed = 0;
            u.blocked = false;
            u.moveDue = true;
            continue;
        }
        if (slot[i] < 0 || fds[slot[i]].revents != 0) line->Service();
        u.receiveCheck = true;
        u.moveDue = true;
        if (u.blocked || (handOver && (u.unflushed || line->PendingOutput() > 0))) FlushLine(u, line);
        u.device.SetModemInputs(line->ClearToSend(), true, false, line->Carrier());
        NoteRequest(u);
    }
}

[[gnu::noinline]] void TransmitToLine(ComUart& u, std::uint64_t step) {
    const std::uint8_t byte = u.device.Transmit();
    NoteRequest(u);
    if (Line* line = ComLine(u.com)) {
        line->WriteByte(byte);
        ++u.unflushed;
        machine.quietStep = step + kQuietSteps;
        if (machine.quietStep < machine.nextEvent) machine.nextEvent = machine.quietStep;
        if (u.unflushed >= kFlushBatch) FlushLine(u, line);
    }
}

[[gnu::noinline]] void ReceiveFromLine(ComUart& u) {
    Line* line = ComLine(u.com);
    std::uint8_t byte = 0;
    if (line && line->ReadByte(byte)) {
        u.device.Receive(byte);
        NoteRequest(u);
    } else {
        u.receiveCheck = false;
    }
}

inline void MoveBytes(ComUart& u, std::uint64_t step) {
    if (!u.moveDue) return;
    // Cleared first: a flush while transmitting may make room again.
    u.moveDue = false;
    if (u.device.TransmitterHolding() && !u.blocked) TransmitToLine(u, step);
    if (u.receiveCheck && u.device.ReceiverEmpty()) ReceiveFromLine(u);
}

// Returns whether any device requests an interrupt.
inline bool UpdateRequestLines() {
    unsigned lines = machine.uartLines;
    // The usual case once a handler has run: nothing asks, so neither controller can.
    if (lines == 0) {
        machine.slave.SetRequestLines(0);
        machine.master.SetRequestLines(0);
        return false;
    }
    machine.slave.SetRequestLines(static_cast<std::uint8_t>(lines >> 8));
    if (machine.slave.PendingLevel() >= 0) lines |= 1u << pic::CascadeLevel;
    machine.master.SetRequestLines(static_cast<std::uint8_t>(lines & 0xFF));
    return lines != 0;
}

// The acknowledge cycle: the vector of the highest request the controllers pass on, or
// -1. A slave request goes in service on both controllers.
int AcknowledgeInterrupt(int& irq) {
    if (!UpdateRequestLines()) return -1;
    const int level = machine.master.PendingLevel();
    if (level < 0) return -1;
    machine.master.Acknowledge(level);
    if (level == pic::CascadeLevel) {
        const int slaveLevel = machine.slave.PendingLevel();
        if (slaveLevel >= 0) {
            machine.slave.Acknowledge(slaveLevel);
            irq = 8 + slaveLevel;
            return kSlaveVectorBase + slaveLevel;
        }
    }
    irq = level;
    return kMasterVectorBase + level;
}

[[gnu::cold]] void EndUnhandled(int irq) {
    if (irq >= 8) {
        machine.slave.MaskAndEnd(irq - 8);
        machine.master.WriteCommand(kSpecificEoi | pic::CascadeLevel);
    } else {
        machine.master.MaskAndEnd(irq);
    }
}

[[gnu::noinline]] void DeliverInterrupts() {
    for (int n = 0; n < kMaxDeliveriesPerStep && machine.interruptFlag; ++n) {
        int irq = 0;
        const int vector = AcknowledgeInterrupt(irq);
        if (vector < 0) {
            machine.due = false;
            return;
        }
        const InterruptHandler handler = machine.vectors[vector];
        if (!handler) {
            EndUnhandled(irq);
            continue;
        }
        machine.interruptFlag = false;
        handler();
        machine.interruptFlag = true;
    }
}

// Only the UART a port access touched can have bytes to move; the others change at line
// polls and busy-wait turns, which move every UART's bytes.
[[gnu::noinline]] void PollAndMoveAll(std::uint64_t step) {
    PollLinesNow(false);
    for (ComUart& u : machine.uarts) MoveBytes(u, step);
}

[[gnu::noinline]] void FlushQuietLines() {
    machine.quietStep = kNever;
    for (ComUart& u : machine.uarts)
        if (u.unflushed) FlushLine(u, ComLine(u.com));
}

[[gnu::noinline]] void TimedEvents(ComUart* touched, std::uint64_t step) {
    if (step % kStepsPerLinePoll == 0) {
        PollAndMoveAll(step);
    } else if (touched) {
        MoveBytes(*touched, step);
    }
    if (step >= machine.quietStep) FlushQuietLines();
    const std::uint64_t nextPoll = (step / kStepsPerLinePoll + 1) * kStepsPerLinePoll;
    machine.nextEvent = machine.quietStep < nextPoll ? machine.quietStep : nextPoll;
}

inline void ServiceStep(ComUart* touched) {
    const std::uint64_t step = ++machine.steps;
    if (step >= machine.nextEvent) [[unlikely]] {
        TimedEvents(touched, step);
    } else if (touched) {
        MoveBytes(*touched, step);
    }
    if (machine.interruptFlag && machine.due) DeliverInterrupts();
}

[[gnu::noinline]] void ServiceAll() {
    const std::uint64_t step = machine.steps;
    for (ComUart& u : machine.uarts) MoveBytes(u, step);
    ServiceStep(nullptr);
}

inline std::uint8_t ReadUart(ComUart& u, std::uint16_t offset) {
    const std::uint8_t value = u.device.Read(offset);
    if (offset == reg::Data) {
        u.receiveCheck = true;
        u.moveDue = true;
    }
    // Reading IER changes no interrupt source; the driver reads it twice for every byte.
    if (offset != reg::InterruptEnable) NoteRequest(u);
    ServiceStep(&u);
    return value;
}

// The register dispatch of the two hot paths is a chain of compares, never a jump table:
// the driver walks through different registers byte after byte, which conditional
// branches predict from their history and one indirect jump mispredicts. (GCC's attribute;
// other compilers choose for themselves.)
#if defined(__clang__)
#define NO_JUMP_TABLES
#else
#define NO_JUMP_TABLES [[gnu::optimize("no-jump-tables")]]
#endif

NO_JUMP_TABLES inline void WriteUart(ComUart& u, std::uint16_t offset, std::uint8_t value) {
    u.device.Write(offset, value);
    // THR fills the holding register; FCR may empty the receiver.
    if (offset == reg::Data || offset == reg::InterruptId) u.moveDue = true;
    if (offset == reg::ModemControl) [[unlikely]] ApplyControl(u, ComLine(u.com));
    if (offset == reg::LineControl && !u.device.DivisorLatchAccess()) [[unlikely]] ApplySpeed(u, ComLine(u.com));
    NoteRequest(u);
    ServiceStep(&u);
}

[[gnu::noinline]] std::uint8_t ReadController(std::uint16_t port) {
    switch (port) {
        case pic::MasterCommand:
            UpdateRequestLines();
            return machine.master.ReadCommand();
        case pic::MasterMask:
            return machine.master.ReadMask();
        case pic::SlaveCommand:
            UpdateRequestLines();
            return machine.slave.ReadCommand();
        case pic::SlaveMask:
        default:
            return machine.slave.ReadMask();
    }
}

[[gnu::noinline]] void WriteController(std::uint16_t port, std::uint8_t value) {
    switch (port) {
        case pic::MasterCommand:
            machine.master.WriteCommand(value);
            break;
        case pic::MasterMask:
            machine.master.WriteMask(value);
            break;
        case pic::SlaveCommand:
            machine.slave.WriteCommand(value);
            break;
        case pic::SlaveMask:
        default:
            machine.slave.WriteMask(value);
            break;
    }
    machine.due = true;
}

// A UART found by search becomes the hot one when no controller port and no other UART
// shares its registers, so the hot test alone always finds the device a search would.
void NoteHot(ComUart& u) {
    if (u.ownsRegisters) {
        machine.hot = &u;
        machine.hotBase = u.placement.address;
    }
}

[[gnu::noinline]] std::uint8_t PortInElsewhere(std::uint16_t port) {
    PowerOn();
    std::uint16_t offset = 0;
    if (IsControllerPort(port)) {
        const std::uint8_t value = ReadController(port);
        ServiceStep(nullptr);
        return value;
    }
    ComUart* u = UartAt(port, offset);
    if (!u) {
        ServiceStep(nullptr);
        return 0xFF;
    }
    NoteHot(*u);
    return ReadUart(*u, offset);
}

[[gnu::noinline]] void PortOutElsewhere(std::uint16_t port, std::uint8_t value) {
    PowerOn();
    std::uint16_t offset = 0;
    if (IsControllerPort(port)) {
        WriteController(port, value);
        ServiceStep(nullptr);
        return;
    }
    ComUart* u = UartAt(port, offset);
    if (!u) {
        ServiceStep(nullptr);
        return;
    }
    NoteHot(*u);
    WriteUart(*u, offset, value);
}

}  // namespace

void DisableInterrupts() { machine.interruptFlag = false; }

void EnableInterrupts() {
    PowerOn();
    machine.interruptFlag = true;
    ServiceStep(nullptr);
}

bool InterruptsEnabled() { return machine.interruptFlag; }

InterruptHandler GetVector(std::uint8_t number) { return machine.vectors[number]; }

void SetVector(std::uint8_t number, InterruptHandler handler) {
    machine.vectors[number] = handler;
    machine.due = true;
}

NO_JUMP_TABLES std::uint8_t PortIn(std::uint16_t port) {
    const unsigned offset = static_cast<unsigned>(port) - machine.hotBase;
    if (offset < reg::Count) [[likely]]
        return ReadUart(*machine.hot, static_cast<std::uint16_t>(offset));
    return PortInElsewhere(port);
}

void PortOut(std::uint16_t port, std::uint8_t value) {
    const unsigned offset = static_cast<unsigned>(port) - machine.hotBase;
    if (offset < reg::Count) [[likely]] {
        WriteUart(*machine.hot, static_cast<std::uint16_t>(offset), value);
        return;
    }
    // The handler's end of interrupt, once for every interrupt delivered.
    if (IsControllerPort(port) && machine.poweredOn) {
        WriteController(port, value);
        ServiceStep(nullptr);
        return;
    }
    PortOutElsewhere(port, value);
}

void CpuRelax() {
    PowerOn();
    ++machine.relaxTurns;
    bool blocked = false;
    for (ComUart& u : machine.uarts) {
        if (u.unflushed || u.blocked) FlushLine(u, ComLine(u.com));
        blocked = blocked || u.blocked;
    }
    if (blocked) {
        const timespec pause{0, kBlockedTurnSleepNs};
        nanosleep(&pause, nullptr);
        PollLinesNow(true);
    } else if (machine.relaxTurns % kTurnsPerLinePoll == 0) {
        PollLinesNow(true);
    }
    ServiceAll();
}

void MachinePollLines() {
    PowerOn();
    PollLinesNow(true);
    ServiceAll();
}

void MachineReset() {
    if (machine.idleHook != 0) RemoveIdleHook(machine.idleHook);
    machine = MachineState{};
}
