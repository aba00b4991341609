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
// be noticed during long output and long busy waits too.
constexpr std::uint64_t kStepsPerLinePoll = 4096;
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
};

struct MachineState {
    bool poweredOn = false;
    bool interruptFlag = true;
    InterruptHandler vectors[256]{};
    Pic8259 master;
    Pic8259 slave;
    ComUart uarts[kComCount];
    std::uint64_t steps = 0;
    // Any UART has handed its line output that was not flushed yet; the last such step.
    bool flushOwed = false;
    std::uint64_t lastTransmitStep = 0;
    std::uint32_t relaxTurns = 0;
    int idleHook = 0;
};
MachineState machine;

void PollLinesNow();

void PowerOnNow() {
    machine.poweredOn = true;
    for (int i = 0; i < kComCount; ++i) {
        machine.uarts[i].com = i + 1;
        machine.uarts[i].placement = ComPlacement(i + 1);
    }
    machine.idleHook = AddIdleHook(MachinePollLines);
    PollLinesNow();
}

inline void PowerOn() {
    if (!machine.poweredOn) PowerOnNow();
}

ComUart* UartAt(std::uint16_t port, std::uint16_t& offset) {
    for (ComUart& u : machine.uarts) {
        const std::uint16_t base = u.placement.address;
        if (port >= base && port - base < reg::Count) {
            offset = static_cast<std::uint16_t>(port - base);
            return &u;
        }
    }
    return nullptr;
}

void FlushLine(ComUart& u, Line* line) {
    u.unflushed = 0;
    if (!line) {
        u.blocked = false;
        return;
    }
    line->Flush();
    u.blocked = line->PendingOutput() >= kLineHighWater;
}

void ApplyControl(ComUart& u, Line* line) {
    const std::uint8_t control = u.device.ModemControl() & (mcr::Dtr | mcr::Rts);
    if (u.controlSet && control == u.appliedControl) return;
    u.controlSet = true;
    u.appliedControl = control;
    if (line) line->SetControl((control & mcr::Dtr) != 0, (control & mcr::Rts) != 0);
}

void ApplySpeed(ComUart& u, Line* line) {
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

void PollLinesNow() {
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
            u.unflushed = 0;
            u.blocked = false;
            continue;
        }
        if (slot[i] < 0 || fds[slot[i]].revents != 0) line->Service();
        u.receiveCheck = true;
        if (u.unflushed || u.blocked || line->PendingOutput() > 0) FlushLine(u, line);
        u.device.SetModemInputs(line->ClearToSend(), true, false, line->Carrier());
    }
}

void MoveBytes(ComUart& u, std::uint64_t step) {
    if (u.device.TransmitterHolding() && !u.blocked) {
        const std::uint8_t byte = u.device.Transmit();
        if (Line* line = ComLine(u.com)) {
            line->WriteByte(byte);
            ++u.unflushed;
            machine.flushOwed = true;
            machine.lastTransmitStep = step;
            if (u.unflushed >= kFlushBatch) FlushLine(u, line);
        }
    }
    if (u.receiveCheck && u.device.ReceiverEmpty()) {
        Line* line = ComLine(u.com);
        std::uint8_t byte = 0;
        if (line && line->ReadByte(byte))
            u.device.Receive(byte);
        else
            u.receiveCheck = false;
    }
}

// Returns whether any device requests an interrupt.
bool UpdateRequestLines() {
    unsigned lines = 0;
    for (const ComUart& u : machine.uarts)
        if (u.placement.irq < 16 && u.device.InterruptRequest()) lines |= 1u << u.placement.irq;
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

void EndUnhandled(int irq) {
    if (irq >= 8) {
        machine.slave.MaskAndEnd(irq - 8);
        machine.master.WriteCommand(kSpecificEoi | kCascadeLevel);
    } else {
        machine.master.MaskAndEnd(irq);
    }
}

void DeliverInterrupts() {
    for (int n = 0; n < kMaxDeliveriesPerStep && machine.interruptFlag; ++n) {
        int irq = 0;
        const int vector = AcknowledgeInterrupt(irq);
        if (vector < 0) return;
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
void ServiceStep(ComUart* touched) {
    const std::uint64_t step = ++machine.steps;
    if (step % kStepsPerLinePoll == 0) {
        PollLinesNow();
        for (ComUart& u : machine.uarts) MoveBytes(u, step);
    } else if (touched) {
        MoveBytes(*touched, step);
    }
    if (machine.flushOwed && step - machine.lastTransmitStep >= kQuietSteps) {
        machine.flushOwed = false;
        for (ComUart& u : machine.uarts)
            if (u.unflushed) FlushLine(u, ComLine(u.com));
    }
    if (machine.interruptFlag) DeliverInterrupts();
}

void ServiceAll() {
    const std::uint64_t step = machine.steps;
    for (ComUart& u : machine.uarts) MoveBytes(u, step);
    ServiceStep(nullptr);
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

void SetVector(std::uint8_t number, InterruptHandler handler) { machine.vectors[number] = handler; }

std::uint8_t PortIn(std::uint16_t port) {
    PowerOn();
    std::uint8_t value = 0xFF;
    std::uint16_t offset = 0;
    ComUart* touched = nullptr;
    switch (port) {
        case kMasterCommand:
            UpdateRequestLines();
            value = machine.master.ReadCommand();
            break;
        case kMasterMask:
            value = machine.master.ReadMask();
            break;
        case kSlaveCommand:
            UpdateRequestLines();
            value = machine.slave.ReadCommand();
            break;
        case kSlaveMask:
            value = machine.slave.ReadMask();
            break;
        default:
            if (ComUart* u = UartAt(port, offset)) {
                value = u->device.Read(offset);
                if (offset == reg::Data) u->receiveCheck = true;
                touched = u;
            }
            break;
    }
    ServiceStep(touched);
    return value;
}

void PortOut(std::uint16_t port, std::uint8_t value) {
    PowerOn();
    std::uint16_t offset = 0;
    ComUart* touched = nullptr;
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
        case kSlaveMask:
            machine.slave.WriteMask(value);
            break;
        default:
            if (ComUart* u = UartAt(port, offset)) {
                u->device.Write(offset, value);
                if (offset == reg::ModemControl) ApplyControl(*u, ComLine(u->com));
                if (offset == reg::LineControl && !u->device.DivisorLatchAccess())
                    ApplySpeed(*u, ComLine(u->com));
                touched = u;
            }
            break;
    }
    ServiceStep(touched);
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
        PollLinesNow();
    } else if (machine.relaxTurns % kTurnsPerLinePoll == 0) {
        PollLinesNow();
    }
    ServiceAll();
}

void MachinePollLines() {
    PowerOn();
    PollLinesNow();
    ServiceAll();
}

void MachineReset() {
    if (machine.idleHook != 0) RemoveIdleHook(machine.idleHook);
    machine = MachineState{};
}
