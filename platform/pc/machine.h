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

// ---- The port access a driver makes for every byte, inline where it is made ----------

namespace machine_bus {

// The UART the last port access reached: a driver talks to one port at a time. Only a
// UART that owns all its registers outright is kept here, so that this test alone
// finds the device a search would, and only while its divisor latch is closed, so
// that offsets 0 and 1 are the data register and IER.
struct HotUart {
    // No 16-bit port lies within reg::Count of the base while no UART is hot.
    unsigned base = 0x20000;
    Uart16550* device = nullptr;
    int index = -1;
};
extern HotUart hot;

// The processor's interrupt flag, the master controller, and whether the controllers may
// have something to pass on: a request line rose, or a controller's mask or in-service
// bits or a vector changed, since they last had nothing. While `due` is clear there is
// nothing to deliver; a UART sets it as its line rises (see WireInterrupt).
struct Core {
    bool poweredOn = false;
    bool interruptFlag = true;
    bool due = true;
    Pic8259 master;
};
extern Core core;

// Delivers what the controllers pass on while the interrupt flag is set.
void Deliver();

void AfterAccess(int index);
std::uint8_t PortInElsewhere(std::uint16_t port);
void PortOutElsewhere(std::uint16_t port, std::uint8_t value);

// A register of the hot UART, and the look the machine takes after it when it must.
// Reading IER changes nothing and waits on nothing (only the program writes it), so it
// is not counted: a driver reads it twice for every byte it sends.
[[gnu::always_inline]] inline std::uint8_t HotIn(std::uint16_t offset) {
    const std::uint8_t value = hot.device->ReadLatchClosed(offset);
    if (offset != uart::reg::InterruptEnable && hot.device->Due()) [[unlikely]]
        AfterAccess(hot.index);
    return value;
}

[[gnu::always_inline]] inline void HotOut(std::uint16_t offset, std::uint8_t value) {
    hot.device->WriteLatchClosed(offset, value);
    if (hot.device->Due()) [[unlikely]]
        AfterAccess(hot.index);
}

}  // namespace machine_bus

[[gnu::always_inline]] inline std::uint8_t PortIn(std::uint16_t port) {
    using namespace machine_bus;
    const unsigned offset = static_cast<unsigned>(port) - hot.base;
    if (offset >= uart::reg::Count) [[unlikely]]
        return PortInElsewhere(port);
    return HotIn(static_cast<std::uint16_t>(offset));
}

[[gnu::always_inline]] inline void PortOut(std::uint16_t port, std::uint8_t value) {
    using namespace machine_bus;
    // The end of interrupt each handler writes; no UART that is ever hot owns a
    // controller port.
    if (__builtin_constant_p(port) && port == pic::MasterCommand && core.poweredOn) {
        core.master.WriteCommand(value);
        core.due = true;
        if (core.interruptFlag) Deliver();
        return;
    }
    const unsigned offset = static_cast<unsigned>(port) - hot.base;
    if (offset >= uart::reg::Count) [[unlikely]] {
        PortOutElsewhere(port, value);
        return;
    }
    HotOut(static_cast<std::uint16_t>(offset), value);
}

// With the hot UART found by its base alone, a constant offset picks the register when the
// driver is compiled, so that the access is the register's own few instructions.
[[gnu::always_inline]] inline std::uint8_t PortIn(std::uint16_t base, std::uint16_t offset) {
    using namespace machine_bus;
    if (base != hot.base || offset >= uart::reg::Count) [[unlikely]]
        return PortInElsewhere(static_cast<std::uint16_t>(base + offset));
    return HotIn(offset);
}

[[gnu::always_inline]] inline void PortOut(std::uint16_t base, std::uint16_t offset, std::uint8_t value) {
    using namespace machine_bus;
    if (base != hot.base || offset >= uart::reg::Count) [[unlikely]] {
        PortOutElsewhere(static_cast<std::uint16_t>(base + offset), value);
        return;
    }
    HotOut(offset, value);
}
