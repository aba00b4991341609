#pragma once
// The PC that the built-in UART driver programs: the processor's interrupt flag, the
// interrupt vector table, 8-bit I/O ports and the devices behind them: the two 8259
// interrupt controllers (master 20h/21h, slave A0h/A1h, cascaded on IRQ 2, vectors 08h
// and 70h) and one 16550-compatible UART per COM port at ComPlacement(com), wired to
// ComLine(com). Any other port address has no device and reads FFh.
//
// Everything runs on the door's one thread. The devices move at service points: every
// PortIn and PortOut, every EnableInterrupts, every CpuRelax and every idle wait. A
// service step moves bytes between each UART and its line and, while the interrupt flag
// is set, delivers what the controllers pass on (the UART's interrupt enabled and
// pending, OUT2 on, the IRQ unmasked and no higher level in service) by calling the
// vector's handler with the flag clear for the handler's duration.
//
// A service step costs a few branches: a line's descriptor is touched only when poll()
// finds it ready, output is handed over in batches (Line::Flush) when it grows large,
// when the transmitter falls quiet, in busy-wait turns and at the idle wait.
#include <cstdint>

// A far code address in the vector table: an interrupt handler.
using InterruptHandler = void (*)();

void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();

// nullptr is an empty vector. A request whose vector is empty is masked and ended, as
// the BIOS's default handler does.
InterruptHandler GetVector(std::uint8_t number);
void SetVector(std::uint8_t number, InterruptHandler handler);

std::uint8_t PortIn(std::uint16_t port);
void PortOut(std::uint16_t port, std::uint8_t value);

// One turn of a busy-wait loop: the hardware runs, and the lines are looked at now and
// then. A turn that waits on a line that takes no more output sleeps a little.
void CpuRelax();

// Looks at every COM port's line now: input the descriptor has, output to hand over,
// carrier and clear-to-send; then a service step. The idle wait runs this.
void MachinePollLines();

// Power-on state: interrupt flag set, vectors empty, both controllers fully masked, every
// UART reset. The COM ports' placements are read again at the next port access.
void MachineReset();
