#include "platform/pc/machine.h"

#include "platform/lines/line.h"
#include "platform/pc/line_pump.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/pic_registers.h"
#include "platform/runtime/idle.h"

using namespace uart;

// The bus and interrupt delivery. A port access reaches a controller or a UART; after
// it, the machine acts on what the UARTs noted, the line pump moves bytes, and the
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
    Uart16550 devices[kComCount];
    ComUart uarts[kComCount];
    int wakeHook = 0;
    int preparation = 0;
    // Interrupts delivered so far, so that a wait can tell whether a handler ran.
    std::uint64_t deliveries = 0;
    // Checking after every access, the machine looks after every access, and counts
    // here the quiet looks it would not have made, as the bus counts accesses.
    int quietLooksLeft = 0;
};
MachineState machine;

// Not reset with the machine: the checks belong to the test run.
UartStateReport stateReport = nullptr;

int PrepareToWait();
using machine_bus::Deliver;
using machine_bus::PowerOn;
void ServiceAll();

}  // namespace

namespace machine_bus {
FastPath fast;
}  // namespace machine_bus

using machine_bus::fast;

void DisableInterrupts() { fast.bus.interruptFlag = false; }

void EnableInterrupts() {
    fast.bus.interruptFlag = true;
    if (fast.bus.deliveryDue) Deliver();
}

bool InterruptsEnabled() { return fast.bus.interruptFlag; }

InterruptHandler GetVector(std::uint8_t number) { return machine.vectors[number]; }

void SetVector(std::uint8_t number, InterruptHandler handler) {
    machine.vectors[number] = handler;
    fast.bus.deliveryDue = true;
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
    fast = machine_bus::FastPath{};
    PumpReset();
}

// ---- After a port access --------------------------------------------------------------

namespace {

// The only way the hot UART goes, so that a port access never finds one that is stale.
void ForgetHotUart() {
    fast.hotBase = machine_bus::kNoHotUart;
    fast.hotUart = nullptr;
}

// The accesses the bus lets pass before the next look.
void GrantAccesses() {
    fast.bus.accessesLeft = stateReport ? 0 : kPumpTickSteps;
    machine.quietLooksLeft = kPumpTickSteps;
}

// What a UART noted reaches the pump. A UART whose divisor latch opened is no longer the
// hot one.
void Attend(int index, std::uint8_t notes) {
    if ((notes & uart_note::ControlWritten) && fast.hotUart == &machine.devices[index] &&
        machine.devices[index].DivisorLatchAccess())
        ForgetHotUart();
    PumpAttend(index, notes);
}

// Takes every UART's notes and acts on them (a rise of an interrupt line has set
// deliveryDue itself). What the pump's moves noted meanwhile can only be such a rise, and
// the delivery that follows every hearing takes care of it, so it is dropped. Returns
// whether anything was noted.
bool HearAll() {
    std::uint8_t heard = 0;
    for (int i = 0; i < kComCount; ++i) {
        const std::uint8_t notes = machine.devices[i].TakeNotes();
        if (notes & ~uart_note::InterruptRose) Attend(i, notes);
        heard |= notes;
    }
    for (Uart16550& device : machine.devices) device.TakeNotes();
    GrantAccesses();
    return heard != 0;
}

void CheckDerivedState() {
    for (int i = 0; i < kComCount; ++i)
        if (const char* fault = machine.devices[i].DerivedStateFault()) stateReport(i + 1, fault);
}

// Checking, a look the bus would not have made unchecked: nothing noted, and the
// accesses it would have let pass not over yet.
bool OnlyForTheCheck() {
    for (const Uart16550& device : machine.devices)
        if (device.Noted()) return false;
    if (--machine.quietLooksLeft < 0) return false;
    fast.bus.accessesLeft = 0;
    return true;
}

}  // namespace

void MachineCheckEveryAccess(UartStateReport report) {
    // The accesses left before the next look carry over, so that the pump's clocks run
    // when they would have.
    if (report && !stateReport) {
        machine.quietLooksLeft = fast.bus.accessesLeft;
        fast.bus.accessesLeft = 0;
    } else if (!report && stateReport) {
        fast.bus.accessesLeft = machine.quietLooksLeft;
    }
    stateReport = report;
}

// With nothing noted, the accesses let pass are over, and the pump's clocks run.
[[gnu::noinline]] void machine_bus::Look() {
    if (stateReport && OnlyForTheCheck()) {
        CheckDerivedState();
        return;
    }
    if (!HearAll()) {
        PumpTick();
        HearAll();
    }
    if (fast.bus.interruptFlag && fast.bus.deliveryDue) Deliver();
    if (stateReport) CheckDerivedState();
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

// Returns whether any device requests an interrupt. Inline in each delivery, which runs
// once for every displayed byte (a call costs about 10 instructions a byte).
[[gnu::always_inline]] inline bool UpdateRequestLines() {
    unsigned lines = RequestLines();
    if (lines == 0) {
        fast.slave.SetRequestLines(0);
        fast.master.SetRequestLines(0);
        return false;
    }
    const auto slaveLines = static_cast<std::uint8_t>(lines >> 8);
    fast.slave.SetRequestLines(slaveLines);
    if (slaveLines != 0 && fast.slave.PendingLevel() >= 0) lines |= 1u << pic::CascadeLevel;
    fast.master.SetRequestLines(static_cast<std::uint8_t>(lines & 0xFF));
    return lines != 0;
}

// The acknowledge cycle: the vector of the highest request the controllers pass on, or
// -1. A slave request goes in service on both controllers.
int AcknowledgeInterrupt(int& irq) {
    if (!UpdateRequestLines()) return -1;
    const int level = fast.master.PendingLevel();
    if (level < 0) return -1;
    fast.master.Acknowledge(level);
    if (level == pic::CascadeLevel) {
        const int slaveLevel = fast.slave.PendingLevel();
        if (slaveLevel >= 0) {
            fast.slave.Acknowledge(slaveLevel);
            irq = 8 + slaveLevel;
            return pic::SlaveVectorBase + slaveLevel;
        }
    }
    irq = level;
    return pic::MasterVectorBase + level;
}

[[gnu::cold]] void EndUnhandled(int irq) {
    if (irq >= 8) {
        fast.slave.MaskAndEnd(irq - 8);
        fast.master.WriteCommand(pic::SpecificEndOfInterrupt | pic::CascadeLevel);
    } else {
        fast.master.MaskAndEnd(irq);
    }
}

}  // namespace

[[gnu::noinline]] void machine_bus::Deliver() {
    for (int n = 0; n < kMaxDeliveriesPerStep && fast.bus.interruptFlag; ++n) {
        int irq = 0;
        const int vector = AcknowledgeInterrupt(irq);
        if (vector < 0) {
            fast.bus.deliveryDue = false;
            return;
        }
        const InterruptHandler handler = machine.vectors[vector];
        if (!handler) {
            EndUnhandled(irq);
            continue;
        }
        fast.bus.interruptFlag = false;
        ++machine.deliveries;
        handler();
        fast.bus.interruptFlag = true;
    }
    // The device still requests: the next service point delivers again.
    fast.bus.deliveryDue = true;
}

namespace {

// ---- Service points -------------------------------------------------------------------

// Every UART moves its bytes and is heard, then the controllers deliver.
[[gnu::noinline]] void ServiceAll() {
    PumpMoveAll();
    HearAll();
    if (fast.bus.interruptFlag && fast.bus.deliveryDue) Deliver();
    if (stateReport) CheckDerivedState();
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

using machine_bus::IsControllerPort;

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
// shares its registers and its divisor latch is closed.
void NoteHot(int index) {
    PumpClaim(index);
    if (machine.uarts[index].ownsRegisters && !machine.devices[index].DivisorLatchAccess()) {
        fast.hotUart = &machine.devices[index];
        fast.hotBase = machine.uarts[index].placement.address;
    }
}

// A controller read or a port with no device: a service step of its own.
void Step() {
    if (fast.bus.interruptFlag && fast.bus.deliveryDue) Deliver();
}

std::uint8_t ReadController(std::uint16_t port) {
    switch (port) {
        case pic::MasterCommand:
            UpdateRequestLines();
            return fast.master.ReadCommand();
        case pic::MasterMask:
            return fast.master.ReadMask();
        case pic::SlaveCommand:
            UpdateRequestLines();
            return fast.slave.ReadCommand();
        case pic::SlaveMask:
        default:
            return fast.slave.ReadMask();
    }
}

}  // namespace

[[gnu::cold]] void machine_bus::PowerOnNow() {
    fast.poweredOn = true;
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
    for (Uart16550& device : machine.devices) device.AttachToBus(&fast.bus);
    machine.wakeHook = AddWakeHook(MachinePollLines);
    machine.preparation = AddIdlePreparation(PrepareToWait);
    PumpStart(machine.devices);
}

[[gnu::noinline]] std::uint8_t machine_bus::PortInSearched(std::uint16_t port) {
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
    CountAccess();
    return value;
}

[[gnu::noinline]] void machine_bus::PortOutSearched(std::uint16_t port, std::uint8_t value) {
    PowerOn();
    if (IsControllerPort(port)) {
        WriteController(port, value);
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
    CountAccess();
}
