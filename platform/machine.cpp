#include "platform/machine.h"

#include <poll.h>
#include <time.h>

#include <cstddef>

#include "platform/idle.h"
#include "platform/line.h"
#include "platform/pic8259.h"
#include "platform/uart16550.h"
#include "platform/uart_registers.h"

using namespace uart;

namespace {

constexpr int kComCount = 4;
constexpr std::uint16_t kMasterCommand = 0x20;
constexpr std::uint16_t kMasterMask = 0x21;
constexpr std::uint16_t kSlaveCommand = 0xA0;
constexpr std::uint16_t kSlaveMask = 0xA1;
constexpr int kMasterVectorBase = 0x08;
constexpr int kSlaveVectorBase = 0x70;
constexpr int kCascadeLevel = 2;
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

struct ComUart {
    int com = 0;
    UartPlacement placement{};
    Uart16550 device;
    // The line may have a byte for an empty receiver.
    bool receiveCheck = true;
    // The line holds too much unsent output; the holding register waits.
    bool blocked = false;
    std::size_t unflushed = 0;
    // What the line was last given, so that only changes reach it.
    bool controlSet = false;
    std::uint8_t appliedControl = 0;
    std::uint16_t appliedDivisor = 0;
    // Compared only, never followed: tells when a new line was attached.
    const Line* knownLine = nullptr;
    // The UART's interrupt line as it stood after the last change to the UART.
    bool requesting = false;
    // Another UART is placed on the same IRQ.
    bool sharesIrq = false;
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
};
MachineState machine;

void PollLinesNow(bool handOver);

void CollectRequestLines() {
    unsigned lines = 0;
    for (const ComUart& u : machine.uarts)
        if (u.requesting && u.placement.irq < 16) lines |= 1u << u.placement.irq;
    machine.uartLines = lines;
    machine.due = true;
}

[[gnu::noinline]] void RequestChanged(ComUart& u, bool now) {
    u.requesting = now;
    machine.due = true;
    const unsigned irq = u.placement.irq;
    if (irq >= 16) return;
    if (now) {
        machine.uartLines |= 1u << irq;
        return;
    }
    // Several UARTs may share an IRQ line: it falls only when none of them drives it.
    if (u.sharesIrq)
        for (const ComUart& other : machine.uarts)
            if (other.requesting && other.placement.irq == irq) return;
    machine.uartLines &= ~(1u << irq);
}

// Called after anything that may change a UART's interrupt sources or enables.
inline void NoteRequest(ComUart& u) {
    const bool now = u.device.InterruptRequest();
    if (now != u.requesting) [[unlikely]] RequestChanged(u, now);
}

[[gnu::cold]] void PowerOnNow() {
    machine.poweredOn = true;
    for (int i = 0; i < kComCount; ++i) {
        machine.uarts[i].com = i + 1;
        machine.uarts[i].placement = ComPlacement(i + 1);
    }
    for (ComUart& u : machine.uarts)
        for (const ComUart& other : machine.uarts)
            if (&other != &u && other.placement.irq == u.placement.irq) u.sharesIrq = true;
    machine.idleHook = AddIdleHook(MachinePollLines);
    CollectRequestLines();
    PollLinesNow(true);
}

inline void PowerOn() {
    if (!machine.poweredOn) PowerOnNow();
}

// The four interrupt controller ports 20h, 21h, A0h and A1h.
inline bool IsControllerPort(std::uint16_t port) { return (port & ~0x81u) == 0x20; }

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
            continue;
        }
        if (slot[i] < 0 || fds[slot[i]].revents != 0) line->Service();
        u.receiveCheck = true;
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
    if (u.device.TransmitterHolding() && !u.blocked) TransmitToLine(u, step);
    if (u.receiveCheck && u.device.ReceiverEmpty()) ReceiveFromLine(u);
}

// Returns whether any device requests an interrupt.
bool UpdateRequestLines() {
    unsigned lines = machine.uartLines;
    machine.slave.SetRequestLines(static_cast<std::uint8_t>(lines >> 8));
    if (machine.slave.PendingLevel() >= 0) lines |= 1u << kCascadeLevel;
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
    if (level == kCascadeLevel) {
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
        machine.master.WriteCommand(kSpecificEoi | kCascadeLevel);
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

inline void ServiceStep(ComUart* touched) {
    const std::uint64_t step = ++machine.steps;
    if (step % kStepsPerLinePoll == 0) [[unlikely]] {
        PollAndMoveAll(step);
    } else if (touched) {
        MoveBytes(*touched, step);
    }
    if (step >= machine.quietStep) [[unlikely]] FlushQuietLines();
    if (machine.interruptFlag && machine.due) DeliverInterrupts();
}

[[gnu::noinline]] void ServiceAll() {
    const std::uint64_t step = machine.steps;
    for (ComUart& u : machine.uarts) MoveBytes(u, step);
    ServiceStep(nullptr);
}

[[gnu::noinline]] std::uint8_t ReadController(std::uint16_t port) {
    switch (port) {
        case kMasterCommand:
            UpdateRequestLines();
            return machine.master.ReadCommand();
        case kMasterMask:
            return machine.master.ReadMask();
        case kSlaveCommand:
            UpdateRequestLines();
            return machine.slave.ReadCommand();
        default:
            return machine.slave.ReadMask();
    }
}

[[gnu::noinline]] void WriteController(std::uint16_t port, std::uint8_t value) {
    switch (port) {
        case kMasterCommand:
            machine.master.WriteCommand(value);
            break;
        case kMasterMask:
            machine.master.WriteMask(value);
            break;
        case kSlaveCommand:
            machine.slave.WriteCommand(value);
            break;
        default:
            machine.slave.WriteMask(value);
            break;
    }
    machine.due = true;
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

std::uint8_t PortIn(std::uint16_t port) {
    PowerOn();
    std::uint16_t offset = 0;
    if (IsControllerPort(port)) [[unlikely]] {
        const std::uint8_t value = ReadController(port);
        ServiceStep(nullptr);
        return value;
    }
    ComUart* u = UartAt(port, offset);
    if (!u) [[unlikely]] {
        ServiceStep(nullptr);
        return 0xFF;
    }
    const std::uint8_t value = u->device.Read(offset);
    if (offset == reg::Data) u->receiveCheck = true;
    NoteRequest(*u);
    ServiceStep(u);
    return value;
}

void PortOut(std::uint16_t port, std::uint8_t value) {
    PowerOn();
    std::uint16_t offset = 0;
    ComUart* u = nullptr;
    if (IsControllerPort(port)) [[unlikely]] {
        WriteController(port, value);
    } else if ((u = UartAt(port, offset))) {
        u->device.Write(offset, value);
        if (offset == reg::ModemControl) [[unlikely]] ApplyControl(*u, ComLine(u->com));
        if (offset == reg::LineControl && !u->device.DivisorLatchAccess()) [[unlikely]]
            ApplySpeed(*u, ComLine(u->com));
        NoteRequest(*u);
    }
    ServiceStep(u);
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
