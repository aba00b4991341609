#pragma once
// The PC that the built-in UART driver programs: the processor's interrupt flag, the
// interrupt vector table, 8-bit I/O ports and the devices behind them: the two 8259
// interrupt controllers (master 20h/21h, slave A0h/A1h, cascaded on IRQ 2, vectors 08h
// and 70h) and one 16550-compatible UART per COM port at ComPlacement(com), wired to
// ComLine(com). Any other port address has no device and reads FFh.
//
// Everything runs on the door's one thread. The devices move at service points: every
// PortIn and PortOut, every EnableInterrupts, every CpuRelax and every idle wait. After
// a port access the machine acts on what the UART noted (a byte to move, an interrupt
// line that rose, new modem control) and, while the interrupt flag is set, delivers
// what the controllers pass on (the UART's interrupt enabled and pending, OUT2 on, the
// IRQ unmasked and no higher level in service) by calling the vector's handler with the
// flag clear for the handler's duration.
//
// An access that changes nothing the machine acts on costs one count beyond the
// register itself (an IER read not even that): transmitted bytes go straight into the
// line's window, a line's descriptor is touched only in batches, when the transmitter
// falls quiet, in busy-wait turns and at the idle wait.
#include <cstdint>

#include "platform/pc/pic8259.h"
#include "platform/pc/pic_registers.h"
#include "platform/pc/uart16550.h"
#include "platform/pc/uart_registers.h"

// A far code address in the vector table: an interrupt handler.
using InterruptHandler = void (*)();

void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();

// nullptr is an empty vector. A request whose vector is empty is masked and ended, as
// the BIOS's default handler does.
InterruptHandler GetVector(std::uint8_t number);
void SetVector(std::uint8_t number, InterruptHandler handler);

// Defined below. The forms with a base and an offset make the same access as the port
// base + offset; they serve a driver that addresses a device's registers from its base.
std::uint8_t PortIn(std::uint16_t port);
void PortOut(std::uint16_t port, std::uint8_t value);
std::uint8_t PortIn(std::uint16_t base, std::uint16_t offset);
void PortOut(std::uint16_t base, std::uint16_t offset, std::uint8_t value);

// One turn of a busy-wait loop: the hardware runs, and the lines are looked at now and
// then. A turn that waits on a line that takes no more output sleeps a little.
void CpuRelax();

// Looks at every COM port's line now: input the descriptor has, output to hand over,
// carrier and clear-to-send; then a service step. The idle wait runs this.
void MachinePollLines();

// Power-on state: interrupt flag set, vectors empty, both controllers fully masked, every
// UART reset. The COM ports' placements are read again at the next port access.
void MachineReset();

// Test support: from now on, after every port access that can change a UART (every one
// but a read of the hot UART's IER, which changes nothing), each UART's derived state is recomputed from its registers, and
// report(com, what) is called for each that disagrees. nullptr ends the checks. The
// machine behaves as it does unchecked; MachineReset leaves the checks as they are.
using UartStateReport = void (*)(int com, const char* fault);
void MachineCheckEveryAccess(UartStateReport report);

// ---- The port access a driver makes for every byte, inline where it is made ----------

namespace machine_bus {

// A base that no 16-bit port has: with it no UART is hot, and the hot test needs no
// second test of whether there is one (about 9 instructions for each displayed byte).
inline constexpr unsigned kNoHotUart = 0x10000;

// Everything a displayed byte's port accesses read and change, in one object that the
// machine alone changes.
struct FastPath {
    // The hot UART: the one the last port access reached, while no controller port and
    // no other UART lies among its registers, so that its base alone finds the device a
    // search would, and while its divisor latch is closed, so that offsets 0 and 1 are
    // the data register and IER. Set by the search, dropped by ForgetHotUart alone.
    unsigned hotBase = kNoHotUart;
    Uart16550* hotUart = nullptr;
    // What the UARTs report to: the accesses left before the machine looks at them, the
    // processor's interrupt flag, whether the controllers may have something to deliver.
    UartBus bus;
    // The two controllers, here because the end of interrupt that every handler writes
    // is served inline where it is written: the bus's search costs about 32
    // instructions more for each displayed byte.
    Pic8259 master;
    Pic8259 slave;
    bool poweredOn = false;
};
extern FastPath fast;

void PowerOnNow();
// Delivers what the controllers pass on while the interrupt flag is set.
void Deliver();
// The accesses let pass are over, or a UART noted something.
void Look();
std::uint8_t PortInSearched(std::uint16_t port);
void PortOutSearched(std::uint16_t port, std::uint8_t value);

inline void PowerOn() {
    if (!fast.poweredOn) [[unlikely]]
        PowerOnNow();
}

// The four controller ports 20h, 21h, A0h and A1h.
constexpr bool IsControllerPort(std::uint16_t port) { return (port & ~0x81u) == 0x20; }

// A controller port; with a constant port the switch is one case.
[[gnu::always_inline]] inline void WriteController(std::uint16_t port, std::uint8_t value) {
    switch (port) {
        case pic::MasterCommand:
            fast.master.WriteCommand(value);
            break;
        case pic::MasterMask:
            fast.master.WriteMask(value);
            break;
        case pic::SlaveCommand:
            fast.slave.WriteCommand(value);
            break;
        default:
            fast.slave.WriteMask(value);
            break;
    }
    fast.bus.deliveryDue = true;
    if (fast.bus.interruptFlag) Deliver();
}

[[gnu::always_inline]] inline void CountAccess() {
    if (--fast.bus.accessesLeft < 0) [[unlikely]]
        Look();
}

// A register of the hot UART. Reading IER changes nothing and waits on nothing (only the
// program writes it), so it is not counted: a driver reads it twice for every byte it
// sends (counting them costs about 9 instructions a byte).
[[gnu::always_inline]] inline std::uint8_t HotIn(std::uint16_t offset) {
    const std::uint8_t value = fast.hotUart->ReadLatchClosed(offset);
    if (offset != uart::reg::InterruptEnable) CountAccess();
    return value;
}

[[gnu::always_inline]] inline void HotOut(std::uint16_t offset, std::uint8_t value) {
    fast.hotUart->WriteLatchClosed(offset, value);
    CountAccess();
}

}  // namespace machine_bus

// A port by its address: the controllers inline, anything else through the bus's search.
[[gnu::always_inline]] inline std::uint8_t PortIn(std::uint16_t port) { return machine_bus::PortInSearched(port); }

[[gnu::always_inline]] inline void PortOut(std::uint16_t port, std::uint8_t value) {
    using namespace machine_bus;
    if (IsControllerPort(port)) {
        PowerOn();
        WriteController(port, value);
        return;
    }
    PortOutSearched(port, value);
}

// A UART's register by its base: the hot UART's base picks the device, and the driver's
// constant offset picks the register when it is compiled, so that the access is the
// register's own few instructions.
[[gnu::always_inline]] inline std::uint8_t PortIn(std::uint16_t base, std::uint16_t offset) {
    using namespace machine_bus;
    if (base != fast.hotBase || offset >= uart::reg::Count) [[unlikely]]
        return PortInSearched(static_cast<std::uint16_t>(base + offset));
    return HotIn(offset);
}

[[gnu::always_inline]] inline void PortOut(std::uint16_t base, std::uint16_t offset, std::uint8_t value) {
    using namespace machine_bus;
    if (base != fast.hotBase || offset >= uart::reg::Count) [[unlikely]] {
        PortOutSearched(static_cast<std::uint16_t>(base + offset), value);
        return;
    }
    HotOut(offset, value);
}
