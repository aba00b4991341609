#pragma once
// A call of the resident serial driver on interrupt 14h, as the FOSSIL and DigiBoard
// drivers make it: the function in AH, its argument in AL, the port (COM number - 1) in DX.
#include <cstdint>

#include "platform/pc/int14_interface.h"
#include "platform/pc/intr.h"

inline Registers CallSerialDriver(std::uint16_t port, std::uint8_t function, std::uint8_t al = 0) {
    Registers regs;
    regs.ah = function;
    regs.al = al;
    regs.dx = port;
    Intr(int14::Interrupt, regs);
    return regs;
}
