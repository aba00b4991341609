#include "platform/pc/machine.h"

#include "platform/runtime/idle.h"
#include "platform/lines/line.h"
#include "platform/pc/line_pump.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/pic_registers.h"
#include "platform/pc/uart16550.h"
#include "platform/pc/uart_registers.h"

using namespace uart;

// The bus and interrupt delivery. Port accesses reach a controller or a UART; after each
// access (and at every other service point) the line pump moves the UARTs' bytes and
// the controllers pass on what the UARTs request.

namespace {

constexpr int kComCount = kPumpedPorts;
// A device that keeps requesting although its handler ran still lets the program go
// on between service steps, as a processor executes an instruction between interrupts.
constexpr int kMaxDeliveriesPerStep = 16;
// No UART is the last one touched: no 16-bit port lies within reg::Count of this.
constexpr unsigned kNoHotBase = 0x20000;
constexpr std::uint8_t kNoIrq = 16;

struct ComUart {
    UartPlacement placement{};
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
    Uart16550 devices[kComCount];
    ComUart uarts[kComCount];
    int wakeHook = 0;
    int preparation = 0;
    // Interrupts delivered so far, so that a wait can tell whether a handler ran.
    std::uint64_t deliveries = 0;
    // The IRQ lines the UARTs drive (bit n for IRQ n) as they stood when last looked at.
    unsigned uartLines = 0;
    // A request line, a controller's mask or in-service bits or a vector changed since
    // the controllers last had nothing to pass on. While it is clear, a service step
    // has nothing to deliver and skips the acknowledge cycle.
    bool due = true;
    // How many UARTs drive each IRQ line, so that a shared line falls without a search.
    std::uint8_t requesters[kNoIrq + 1]{};
    // The UART the last port access reached, tried before any other: a driver talks to
    // one port at a time. Only a UART that owns all its registers outright is kept here.
    unsigned hotBase = kNoHotBase;
    int hot = -1;
};
MachineState machine;

void PowerOn();
int PrepareToWait();
void ServiceStep(int touched);
void ServiceAll();
std::uint8_t ReadUart(int index, std::uint16_t offset);
void WriteUart(int index, std::uint16_t offset, std::uint8_t value);
std::uint8_t PortInElsewhere(std::uint16_t port);
void PortOutElsewhere(std::uint16_t port, std::uint8_t value);
bool IsControllerPort(std::uint16_t port);
void WriteController(std::uint16_t port, std::uint8_t value);

// The register dispatch of the two hot paths is a chain of compares, never a jump table:
// the driver walks through different registers byte after byte, which conditional
// branches predict from their history and one indirect jump mispredicts. (GCC's attribute;
// other compilers choose for themselves.)
#if defined(__clang__)
#define NO_JUMP_TABLES
#else
#define NO_JUMP_TABLES [[gnu::optimize("no-jump-tables")]]
#endif

}  // namespace

void DisableInterrupts() { machine.interruptFlag = false; }

void EnableInterrupts() {
    PowerOn();
    machine.interruptFlag = true;
    ServiceStep(-1);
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
        return ReadUart(machine.hot, static_cast<std::uint16_t>(offset));
    return PortInElsewhere(port);
}

void PortOut(std::uint16_t port, std::uint8_t value) {
    const unsigned offset = static_cast<unsigned>(port) - machine.hotBase;
    if (offset < reg::Count) [[likely]] {
        WriteUart(machine.hot, static_cast<std::uint16_t>(offset), value);
        return;
    }
    // The handler's end of interrupt, once for every interrupt delivered.
    if (IsControllerPort(port) && machine.poweredOn) {
        WriteController(port, value);
        ServiceStep(-1);
        return;
    }
    PortOutElsewhere(port, value);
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
    PumpReset();
}

// What the pump tells the bus.
void UartChanged(int index);

namespace {

// ---- Interrupt requests and their delivery -------------------------------------------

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
inline void NoteRequest(int index) {
    const bool now = machine.devices[index].InterruptRequest();
    if (now != machine.uarts[index].requesting) RequestChanged(machine.uarts[index], now);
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
            return pic::SlaveVectorBase + slaveLevel;
        }
    }
    irq = level;
    return pic::MasterVectorBase + level;
}

[[gnu::cold]] void EndUnhandled(int irq) {
    if (irq >= 8) {
        machine.slave.MaskAndEnd(irq - 8);
        machine.master.WriteCommand(pic::SpecificEndOfInterrupt | pic::CascadeLevel);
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
        ++machine.deliveries;
        handler();
        machine.interruptFlag = true;
    }
}

// ---- Service points -------------------------------------------------------------------

inline void ServiceStep(int touched) {
    PumpStep(touched);
    if (machine.interruptFlag && machine.due) DeliverInterrupts();
}

[[gnu::noinline]] void ServiceAll() {
    PumpMoveAll();
    ServiceStep(-1);
}

// ---- The bus --------------------------------------------------------------------------

// The four interrupt controller ports 20h, 21h, A0h and A1h.
inline bool IsControllerPort(std::uint16_t port) { return (port & ~0x81u) == 0x20; }

[[gnu::cold]] void PowerOnNow() {
    machine.poweredOn = true;
    for (int i = 0; i < kComCount; ++i) {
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
    machine.wakeHook = AddWakeHook(MachinePollLines);
    machine.preparation = AddIdlePreparation(PrepareToWait);
    CollectRequestLines();
    PumpStart(machine.devices);
}

inline void PowerOn() {
    if (!machine.poweredOn) PowerOnNow();
}

// Before the door waits, the UARTs hand over and deliver what they hold. A handler that
// ran has put something where the program looks (a driver's receive ring), so the wait
// must not block before the program has looked.
int PrepareToWait() {
    const std::uint64_t before = machine.deliveries;
    ServiceAll();
    return machine.deliveries != before ? 0 : kIdleNoLimit;
}

inline int UartAt(std::uint16_t port, std::uint16_t& offset) {
    for (int i = 0; i < kComCount; ++i) {
        const unsigned distance = static_cast<unsigned>(port) - machine.uarts[i].placement.address;
        if (distance < reg::Count) {
            offset = static_cast<std::uint16_t>(distance);
            return i;
        }
    }
    return -1;
}

inline std::uint8_t ReadUart(int index, std::uint16_t offset) {
    const std::uint8_t value = machine.devices[index].Read(offset);
    PumpAccessed(index, offset, false);
    // A read only clears interrupt sources, so only a UART that requests can stop; the
    // driver reads for every byte it sends, mostly while the UART requests nothing.
    if (machine.uarts[index].requesting) NoteRequest(index);
    ServiceStep(index);
    return value;
}

NO_JUMP_TABLES inline void WriteUart(int index, std::uint16_t offset, std::uint8_t value) {
    machine.devices[index].Write(offset, value);
    PumpAccessed(index, offset, true);
    if (offset == reg::ModemControl) [[unlikely]] PumpModemControlWritten(index);
    if (offset == reg::LineControl) [[unlikely]] PumpLineControlWritten(index);
    NoteRequest(index);
    ServiceStep(index);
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
void NoteHot(int index) {
    PumpClaim(index);
    if (machine.uarts[index].ownsRegisters) {
        machine.hot = index;
        machine.hotBase = machine.uarts[index].placement.address;
    }
}

[[gnu::noinline]] std::uint8_t PortInElsewhere(std::uint16_t port) {
    PowerOn();
    std::uint16_t offset = 0;
    if (IsControllerPort(port)) {
        const std::uint8_t value = ReadController(port);
        ServiceStep(-1);
        return value;
    }
    const int index = UartAt(port, offset);
    if (index < 0) {
        ServiceStep(-1);
        return 0xFF;
    }
    NoteHot(index);
    return ReadUart(index, offset);
}

[[gnu::noinline]] void PortOutElsewhere(std::uint16_t port, std::uint8_t value) {
    PowerOn();
    std::uint16_t offset = 0;
    if (IsControllerPort(port)) {
        WriteController(port, value);
        ServiceStep(-1);
        return;
    }
    const int index = UartAt(port, offset);
    if (index < 0) {
        ServiceStep(-1);
        return;
    }
    NoteHot(index);
    WriteUart(index, offset, value);
}

}  // namespace

void UartChanged(int index) { NoteRequest(index); }
