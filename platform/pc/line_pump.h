#pragma once
// The machine's line pump: moves bytes between each COM port's UART and the line behind
// it (ComLine), gives each UART its line's window to transmit into, hands output to the
// line in batches and when the transmitter falls quiet, looks at every line now and
// then, and carries the UART's modem control and speed out to the line. The bus
// (machine.cpp) calls it at its service points; it knows nothing of ports or
// interrupts, only of the four UARTs it was given.
#include <cstdint>

#include "platform/pc/uart16550.h"

inline constexpr int kPumpedPorts = 4;
// Port accesses between two PumpTick calls.
inline constexpr int kPumpTickSteps = 256;

// Power-on: uarts[i] is COM i+1's UART. Every line is looked at at once.
void PumpStart(Uart16550* uarts);
void PumpReset();

// A program reached the UART's registers: from now on it takes input off its line.
void PumpClaim(int index);

// Acts on what the UART noted besides its interrupt line (uart_note bits, taken from
// it): a byte waiting in the holding register, an emptied receiver, new modem or
// line control.
void PumpAttend(int index, std::uint8_t notes);

// Every kPumpTickSteps port accesses: a line whose transmitter was quiet since the last
// tick gets its output handed over, and now and then every line is looked at.
void PumpTick();

// Every UART moves its bytes.
void PumpMoveAll();

// Looks at every line: input the descriptor has, carrier and clear-to-send; with
// handOver, output the line holds goes to the descriptor now.
void PumpPollLines(bool handOver);

// One busy-wait turn: unsent output is handed over, a line that takes no more makes the
// turn sleep a little, and the lines are looked at now and then.
void PumpRelax();
