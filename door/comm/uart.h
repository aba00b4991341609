#pragma once
// The built-in UART driver: up to four COM ports driven through their 8250/16450/16550
// registers, each with a receive and a transmit ring that one interrupt handler fills
// and empties, the 8259 controllers masked and acknowledged by hand. Port numbers are
// COM numbers, 1 to 4; base addresses and IRQs come from the port table in force when
// a port is opened (ActivePortTable).
//
// The rings and the status byte are shared with the interrupt handler; the main flow
// changes them only with interrupts disabled.
#include <cstdint>

// Bits of a port's status byte.
namespace uartstatus {
inline constexpr std::uint8_t ReceiveEmpty = 0x01;
inline constexpr std::uint8_t ReceiveFull = 0x02;
inline constexpr std::uint8_t TransmitEmpty = 0x04;
inline constexpr std::uint8_t TransmitFull = 0x08;
inline constexpr std::uint8_t ReceiveOverflow = 0x10;
inline constexpr std::uint8_t TransmitOverflow = 0x20;
}  // namespace uartstatus

// Every port closed, no buffers, status 05h. Program start.
void UartReset();

// False when the port number is outside 1 to 4, the port is already open, its IRQ is
// outside 1 to 15, or the buffers cannot be had.
bool UartOpen(std::uint8_t port, std::uint16_t rxSize, std::uint16_t txSize);
void UartClose(std::uint8_t port);
void UartCloseAll();
// Speed (clamped to 300 ... 115200), data bits, parity letter N/E/O/M/S, stop bits;
// purges both rings.
void UartSetLine(std::uint8_t port, std::int32_t speed, std::uint8_t dataBits, char parity,
                 std::uint8_t stopBits);
// Selector 'I' (receive), 'O' (transmit) or 'B' (both), any case.
void UartPurge(std::uint8_t port, char selector);
// Free space of the ring 'I' or 'O', any case; 0 for any other letter or a closed port.
std::uint16_t UartFree(std::uint8_t port, char selector);
// The next received byte, or 0 when there is none.
std::uint8_t UartReadByte(std::uint8_t port);
// Queues the byte, waiting for room. Gives up (drops the byte) when the carrier is gone
// or the transmitter has taken nothing for a long time: no UART answers.
void UartWriteByte(std::uint8_t port, std::uint8_t byte);
// The sender's byte: waits while CTS is low or, CTS being high, the holding register is
// still full, reading MSR and then LSR as UartCtsLow and UartTransmitterBusy do (giving
// up, and dropping the byte, when the carrier is gone or the wait is over), then
// UartWriteByte. Nothing for a closed port.
void UartSendByte(std::uint8_t port, std::uint8_t byte);
// Waits until the last queued byte has gone to the UART, with the same give-up rules.
void UartDrain(std::uint8_t port);

// The hardware itself, read at once.
bool UartCtsLow(std::uint8_t port);
bool UartTransmitterBusy(std::uint8_t port);
bool UartCarrier(std::uint8_t port);

// The receive ring holds a byte: asked before every byte a display file shows. False for
// a closed port, which has no ring.
bool UartInputWaiting(std::uint8_t port);

// The one interrupt handler for every port in use.
void UartInterrupt();

// The port's status byte (0 for a port number out of range).
std::uint8_t UartPortStatus(std::uint8_t port);

// Test support: while set, UartOpen cannot have its buffers.
void UartFailBufferAllocation(bool fail);
