#include "platform/pc/machine.h"

#include "platform/lines/line.h"
#include "platform/pc/line_pump.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/pic_registers.h"
#include "platform/runtime/idle.h"

using namespace uart;

// The bus and interrupt delivery. A port access reaches a controller or a UART; after
// it, the machine acts on what the UART noted, the line pump moves bytes, and the
// controllers pass on what the UARTs request.

namespace {

constexpr int kComCount = kPumpedPorts;
// A device that keeps requesting although its handler ran still lets the program go
// on between service steps, as a processor executes an instruction between interrupts.
constexpr int kMaxDeliveriesPerStep = 16;

struct ComUart {
    UartPlacement placement{};
    // No controller port and no other UART lies among its registers.
    bool ownsRegisters = false;
    // The IRQ line as a bit of the request lines (0 when wired to none).
    unsigned irqBit = 0;
};

struct MachineState {
    InterruptHandler vectors[256]{};
    Pic8259 slave;
    Uart16550 devices[kComCount];
    ComUart uarts[kComCount];
    int wakeHook = 0;
    int preparation = 0;
    // Interrupts delivered so far, so that a wait can tell whether a handler ran.
    std::uint64_t deliveries = 0;
};
MachineState machine;

void PowerOn();
void Hear(int index);
void HearAll();
int PrepareToWait();
using machine_bus::Deliver;
void ServiceAll();
bool IsControllerPort(std::uint16_t port);
std::uint8_t ReadController(std::uint16_t port);
void WriteController(std::uint16_t port, std::uint8_t value);

}  // namespace

namespace machine_bus {
HotUart hot;
Core core;
}  // namespace machine_bus

using machine_bus::core;

void DisableInterrupts() { core.interruptFlag = false; }

void EnableInterrupts() {
    core.interruptFlag = true;
    if (core.due) Deliver();
}

bool InterruptsEnabled() { return core.interruptFlag; }

InterruptHandler GetVector(std::uint8_t number) { return machine.vectors[number]; }

void SetVector(std::uint8_t number, InterruptHandler handler) {
    machine.vectors[number] = handler;
    core.due = true;
}

void CpuRelax() {
    PowerOn();
    PumpRelax();
    ServiceAll();
}

void MachinePollLines() {
    PowerOn();
    PumpPollLines(true);
    ServiceAll();
}

void MachineReset() {
    if (machine.wakeHook != 0) RemoveWakeHook(machine.wakeHook);
    if (machine.preparation != 0) RemoveIdlePreparation(machine.preparation);
    machine = MachineState{};
    machine_bus::hot = machine_bus::HotUart{};
    machine_bus::core = machine_bus::Core{};
    PumpReset();
}

// ---- After a port access --------------------------------------------------------------

namespace {

// What a UART noted reaches the pump. A UART whose divisor latch opened stops being the
// hot one, whose offsets 0 and 1 are the data register and IER.
void Attend(int index, std::uint8_t attention) {
    if ((attention & uart_attention::Control) && machine_bus::hot.index == index &&
        machine.devices[index].DivisorLatchAccess())
        machine_bus::hot = machine_bus::HotUart{};
    PumpAttend(index, attention);
}

// What a UART noted besides a rise of its interrupt line; a rise has set `due` itself
// (WireInterrupt). 0: the accesses the machine let pass are over, and the pump's clocks
// run.
[[gnu::noinline]] void HearMore(int index, std::uint8_t attention) {
    if (attention == 0) {
        PumpTick();
        HearAll();
        return;
    }
    Attend(index, attention);
    machine.devices[index].TakeAttention(kPumpTickSteps);
}

inline void Hear(int index) {
    const std::uint8_t attention = machine.devices[index].TakeAttention(kPumpTickSteps);
    if (attention != uart_attention::Request) [[unlikely]]
        HearMore(index, attention);
}

// After a pump step that may have touched every UART.
void HearAll() {
    for (int i = 0; i < kComCount; ++i) {
        const std::uint8_t attention = machine.devices[i].TakeAttention(kPumpTickSteps);
        if (attention & ~uart_attention::Request) Attend(i, attention);
    }
}

}  // namespace

void machine_bus::AfterAccess(int index) {
    Hear(index);
    if (core.interruptFlag && core.due) Deliver();
}

namespace {

// ---- Interrupt requests and their delivery -------------------------------------------

// The IRQ lines the UARTs drive now (bit n for IRQ n). Several UARTs may share a line.
unsigned RequestLines() {
    unsigned lines = 0;
    for (int i = 0; i < kComCount; ++i)
        if (machine.devices[i].InterruptRequest()) lines |= machine.uarts[i].irqBit;
    return lines;
}

// Returns whether any device requests an interrupt.
[[gnu::always_inline]] inline bool UpdateRequestLines() {
    unsigned lines = RequestLines();
    if (lines == 0) {
        machine.slave.SetRequestLines(0);
        core.master.SetRequestLines(0);
        return false;
    }
    const auto slaveLines = static_cast<std::uint8_t>(lines >> 8);
    machine.slave.SetRequestLines(slaveLines);
    if (slaveLines != 0 && machine.slave.PendingLevel() >= 0) lines |= 1u << pic::CascadeLevel;
    core.master.SetRequestLines(static_cast<std::uint8_t>(lines & 0xFF));
    return lines != 0;
}

// The acknowledge cycle: the vector of the highest request the controllers pass on, or
// -1. A slave request goes in service on both controllers.
int AcknowledgeInterrupt(int& irq) {
    if (!UpdateRequestLines()) return -1;
    const int level = core.master.PendingLevel();
    if (level < 0) return -1;
    core.master.Acknowledge(level);
    if (level == pic::CascadeLevel) {
        const int slaveLevel = machine.slave.PendingLevel();
        if (slaveLevel >= 0) {
            machine.slave.Acknowledge(slaveLevel);
            irq = 8 + slaveLevel;
            return pic::SlaveVectorBase + slaveLevel;
        }
    }
    irq = level;
    return pic::MasterVectorBase + level;
}

[[gnu::cold]] void EndUnhandled(int irq) {
    if (irq >= 8) {
        machine.slave.MaskAndEnd(irq - 8);
        core.master.WriteCommand(pic::SpecificEndOfInterrupt | pic::CascadeLevel);
    } else {
        core.master.MaskAndEnd(irq);
    }
}

}  // namespace

[[gnu::noinline]] void machine_bus::Deliver() {
    for (int n = 0; n < kMaxDeliveriesPerStep && core.interruptFlag; ++n) {
        int irq = 0;
        const int vector = AcknowledgeInterrupt(irq);
        if (vector < 0) {
            core.due = false;
            return;
        }
        const InterruptHandler handler = machine.vectors[vector];
        if (!handler) {
            EndUnhandled(irq);
            continue;
        }
        core.interruptFlag = false;
        ++machine.deliveries;
        handler();
        core.interruptFlag = true;
    }
    // The device still requests: the next service point delivers again.
    core.due = true;
}

namespace {

// ---- Service points -------------------------------------------------------------------

// Every UART moves its bytes and is heard, then the controllers deliver.
[[gnu::noinline]] void ServiceAll() {
    PumpMoveAll();
    HearAll();
    if (core.interruptFlag && core.due) Deliver();
}

// Before the door waits, the UARTs hand over and deliver what they hold. A handler that
// ran has put something where the program looks (a driver's receive ring), so the wait
// must not block before the program has looked.
int PrepareToWait() {
    const std::uint64_t before = machine.deliveries;
    ServiceAll();
    return machine.deliveries != before ? 0 : kIdleNoLimit;
}

// ---- The bus --------------------------------------------------------------------------

// The four interrupt controller ports 20h, 21h, A0h and A1h.
bool IsControllerPort(std::uint16_t port) { return (port & ~0x81u) == 0x20; }

[[gnu::cold]] void PowerOnNow() {
    core.poweredOn = true;
    for (int i = 0; i < kComCount; ++i) {
        machine.uarts[i].placement = ComPlacement(i + 1);
        const std::uint8_t irq = machine.uarts[i].placement.irq;
        machine.uarts[i].irqBit = irq < 16 ? 1u << irq : 0;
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
    for (Uart16550& device : machine.devices) device.WireInterrupt(&core.due, &core.interruptFlag);
    machine.wakeHook = AddWakeHook(MachinePollLines);
    machine.preparation = AddIdlePreparation(PrepareToWait);
    PumpStart(machine.devices);
}

void PowerOn() {
    if (!core.poweredOn) PowerOnNow();
}

int UartAt(std::uint16_t port, std::uint16_t& offset) {
    for (int i = 0; i < kComCount; ++i) {
        const unsigned distance = static_cast<unsigned>(port) - machine.uarts[i].placement.address;
        if (distance < reg::Count) {
            offset = static_cast<std::uint16_t>(distance);
            return i;
        }
    }
    return -1;
}

// A UART found by search becomes the hot one when no controller port and no other UART
// shares its registers, so the hot test alone always finds the device a search would,
// and while its divisor latch is closed.
void NoteHot(int index) {
    PumpClaim(index);
    if (machine.uarts[index].ownsRegisters && !machine.devices[index].DivisorLatchAccess()) {
        machine_bus::hot.device = &machine.devices[index];
        machine_bus::hot.index = index;
        machine_bus::hot.base = machine.uarts[index].placement.address;
    }
}

// A controller or a port with no device: a service step of its own.
void Step() {
    if (core.interruptFlag && core.due) Deliver();
}

std::uint8_t ReadController(std::uint16_t port) {
    switch (port) {
        case pic::MasterCommand:
            UpdateRequestLines();
            return core.master.ReadCommand();
        case pic::MasterMask:
            return core.master.ReadMask();
        case pic::SlaveCommand:
            UpdateRequestLines();
            return machine.slave.ReadCommand();
        case pic::SlaveMask:
        default:
            return machine.slave.ReadMask();
    }
}

void WriteController(std::uint16_t port, std::uint8_t value) {
    switch (port) {
        case pic::MasterCommand:
            core.master.WriteCommand(value);
            break;
        case pic::MasterMask:
            core.master.WriteMask(value);
            break;
        case pic::SlaveCommand:
            machine.slave.WriteCommand(value);
            break;
        case pic::SlaveMask:
        default:
            machine.slave.WriteMask(value);
            break;
    }
    core.due = true;
}

}  // namespace

[[gnu::noinline]] std::uint8_t machine_bus::PortInElsewhere(std::uint16_t port) {
    PowerOn();
    if (IsControllerPort(port)) {
        const std::uint8_t value = ReadController(port);
        Step();
        return value;
    }
    std::uint16_t offset = 0;
    const int index = UartAt(port, offset);
    if (index < 0) {
        Step();
        return 0xFF;
    }
    NoteHot(index);
    const std::uint8_t value = machine.devices[index].Read(offset);
    if (machine.devices[index].Due()) AfterAccess(index);
    return value;
}

[[gnu::noinline]] void machine_bus::PortOutElsewhere(std::uint16_t port, std::uint8_t value) {
    PowerOn();
    if (IsControllerPort(port)) {
        WriteController(port, value);
        Step();
        return;
    }
    std::uint16_t offset = 0;
    const int index = UartAt(port, offset);
    if (index < 0) {
        Step();
        return;
    }
    NoteHot(index);
    machine.devices[index].Write(offset, value);
    if (machine.devices[index].Due()) AfterAccess(index);
}
