#pragma once
// The machine's line pump: moves bytes between each COM port's UART and the line behind
// it (ComLine), hands output to the line in batches and when the transmitter falls quiet,
// looks at every line now and then, and carries the UART's modem control and speed out
// to the line. The bus (machine.cpp) calls it at its service points; it knows nothing of
// ports or interrupts, only of the four UARTs it was given.
#include <cstdint>

#include "platform/pc/uart16550.h"

inline constexpr int kPumpedPorts = 4;

// What the pump needs from the bus: a UART it changed may request an interrupt now.
void UartChanged(int index);

// Power-on: uarts[i] is COM i+1's UART. Every line is looked at at once.
void PumpStart(Uart16550* uarts);
void PumpReset();

// A program reached the UART's registers: from now on it takes input off its line.
void PumpClaim(int index);

// A program's access to a UART may have given it something to move: a byte in the
// holding register, an empty receiver.
void PumpAccessed(int index, std::uint16_t offset, bool write);

// One service step: the UART a port access reached (or -1) moves its bytes, and the
// periodic line look and the quiet-transmitter flush run when they are due.
void PumpStep(int touched);

// Every UART moves its bytes.
void PumpMoveAll();

// Looks at every line: input the descriptor has, carrier and clear-to-send; with
// handOver, output the line holds goes to the descriptor now.
void PumpPollLines(bool handOver);

// One busy-wait turn: unsent output is handed over, a line that takes no more makes the
// turn sleep a little, and the lines are looked at now and then.
void PumpRelax();

// The program changed MCR (DTR, RTS) or the divisor and line control.
void PumpModemControlWritten(int index);
void PumpLineControlWritten(int index);
