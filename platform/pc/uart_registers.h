#pragma once
// The registers of an 8250/16450/16550 UART (National Semiconductor PC16550D datasheet),
// as offsets from the port's base address and the bits within them, with the interrupt
// controllers' names beside them. Shared by the machine model and the driver that
// programs it.
#include <cstdint>

#include "platform/pc/pic_registers.h"

namespace uart {

namespace reg {
inline constexpr std::uint16_t Data = 0;             // RBR read, THR write; DLL with DLAB
inline constexpr std::uint16_t InterruptEnable = 1;  // IER; DLM with DLAB
inline constexpr std::uint16_t InterruptId = 2;      // IIR read, FCR write
inline constexpr std::uint16_t LineControl = 3;      // LCR
inline constexpr std::uint16_t ModemControl = 4;     // MCR
inline constexpr std::uint16_t LineStatus = 5;       // LSR
inline constexpr std::uint16_t ModemStatus = 6;      // MSR
inline constexpr std::uint16_t Scratch = 7;          // SCR
inline constexpr std::uint16_t Count = 8;
}  // namespace reg

namespace ier {
inline constexpr std::uint8_t ReceivedData = 0x01;
inline constexpr std::uint8_t ThrEmpty = 0x02;
inline constexpr std::uint8_t LineStatus = 0x04;
inline constexpr std::uint8_t ModemStatus = 0x08;
}  // namespace ier

// Identification values, by priority. Bit 0 set means nothing is pending; a UART in FIFO
// mode adds FifoMode and reports CharacterTimeout for data left below the trigger level.
namespace iir {
inline constexpr std::uint8_t NonePending = 0x01;
inline constexpr std::uint8_t LineStatus = 0x06;
inline constexpr std::uint8_t ReceivedData = 0x04;
inline constexpr std::uint8_t CharacterTimeout = 0x0C;
inline constexpr std::uint8_t ThrEmpty = 0x02;
inline constexpr std::uint8_t ModemStatus = 0x00;
inline constexpr std::uint8_t CauseMask = 0x0E;
inline constexpr std::uint8_t FifoMode = 0xC0;
}  // namespace iir

namespace fcr {
inline constexpr std::uint8_t Enable = 0x01;
inline constexpr std::uint8_t ResetReceiver = 0x02;
inline constexpr std::uint8_t TriggerMask = 0xC0;
}  // namespace fcr

namespace lcr {
inline constexpr std::uint8_t WordLengthMask = 0x03;
inline constexpr std::uint8_t TwoStopBits = 0x04;
inline constexpr std::uint8_t ParityMask = 0x38;
inline constexpr std::uint8_t Dlab = 0x80;
}  // namespace lcr

// OUT2 gates the UART's interrupt output onto the bus: with it off, no IRQ reaches the
// interrupt controller however the UART's own interrupt-enable register is set.
namespace mcr {
inline constexpr std::uint8_t Dtr = 0x01;
inline constexpr std::uint8_t Rts = 0x02;
inline constexpr std::uint8_t Out1 = 0x04;
inline constexpr std::uint8_t Out2 = 0x08;
inline constexpr std::uint8_t Loopback = 0x10;
}  // namespace mcr

namespace lsr {
inline constexpr std::uint8_t DataReady = 0x01;
inline constexpr std::uint8_t OverrunError = 0x02;
inline constexpr std::uint8_t ParityError = 0x04;
inline constexpr std::uint8_t FramingError = 0x08;
inline constexpr std::uint8_t BreakInterrupt = 0x10;
inline constexpr std::uint8_t ErrorMask = 0x1E;
inline constexpr std::uint8_t ThrEmpty = 0x20;
inline constexpr std::uint8_t TransmitterEmpty = 0x40;
}  // namespace lsr

namespace msr {
inline constexpr std::uint8_t DeltaCts = 0x01;
inline constexpr std::uint8_t DeltaDsr = 0x02;
inline constexpr std::uint8_t TrailingEdgeRi = 0x04;
inline constexpr std::uint8_t DeltaDcd = 0x08;
inline constexpr std::uint8_t DeltaMask = 0x0F;
inline constexpr std::uint8_t Cts = 0x10;
inline constexpr std::uint8_t Dsr = 0x20;
inline constexpr std::uint8_t Ri = 0x40;
inline constexpr std::uint8_t Dcd = 0x80;
}  // namespace msr

// The divisor latch divides this clock: divisor 1 is 115200 bits per second.
inline constexpr long BaseClock = 115200;

}  // namespace uart
