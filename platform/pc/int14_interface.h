#pragma once
// The interface of the resident serial driver on interrupt 14h, as both sides use it: the
// resident driver answers it and the door's FOSSIL and DigiBoard drivers call it. AH holds
// the function, AL its argument, DX the port (COM number - 1). The two interfaces share
// the numbers 01h to 03h, 05h and 09h; each side's name says what that side means by it.
#include <cstddef>
#include <cstdint>

namespace int14 {

inline constexpr std::uint8_t Interrupt = 0x14;

// FOSSIL revision 5.
namespace fossil {
inline constexpr std::uint8_t SetSpeed = 0x00;      // AL = speed code (bits 7 to 5) | format
inline constexpr std::uint8_t Transmit = 0x01;      // AL = byte; waits for room; status back
inline constexpr std::uint8_t Receive = 0x02;       // waits for a byte: AL, AH = 0
inline constexpr std::uint8_t Status = 0x03;        // AH line status, AL modem status
inline constexpr std::uint8_t Initialise = 0x04;    // AX = Signature, BL highest function, BH revision
inline constexpr std::uint8_t Deinitialise = 0x05;
inline constexpr std::uint8_t DrainOutput = 0x08;   // waits until everything is sent
inline constexpr std::uint8_t PurgeOutput = 0x09;
inline constexpr std::uint8_t PurgeInput = 0x0A;
inline constexpr std::uint8_t DriverInfo = 0x1B;    // CX bytes of the information record to ES:DI

inline constexpr std::uint16_t Signature = 0x1954;
// BNU's extension of SetSpeed: with this in BX and CX, codes 011 and 100 stand for 57600
// and 115200, which revision 5 cannot express.
inline constexpr std::uint16_t BnuMarker = 0x69DC;
// Format bits of SetSpeed's AL: 8 data bits, no parity, 1 stop bit.
inline constexpr std::uint8_t EightNoneOne = 0x03;

// The information record of DriverInfo: byte offsets of its fields (words little-endian).
namespace info {
inline constexpr std::size_t RecordSize = 0;        // word: the record's size
inline constexpr std::size_t FossilRevision = 2;
inline constexpr std::size_t DriverRevision = 3;
inline constexpr std::size_t IdOffset = 4;          // far pointer to the identification
inline constexpr std::size_t IdSegment = 6;
inline constexpr std::size_t InSize = 8;
inline constexpr std::size_t InFree = 10;
inline constexpr std::size_t OutSize = 12;
inline constexpr std::size_t OutFree = 14;
inline constexpr std::size_t ScreenWidth = 16;
inline constexpr std::size_t ScreenHeight = 17;
inline constexpr std::size_t SpeedCode = 18;
inline constexpr std::size_t Size = 19;
}  // namespace info
}  // namespace fossil

// The DigiBoard driver's extension of the BIOS serial services.
namespace digi {
inline constexpr std::uint8_t Transmit = 0x01;      // AL = byte; status back
inline constexpr std::uint8_t Receive = 0x02;       // AL byte, AH errors
inline constexpr std::uint8_t Status = 0x03;        // AH line status, AL modem status
inline constexpr std::uint8_t PortControl = 0x05;   // AL = 00h at open
inline constexpr std::uint8_t DriverInfo = 0x06;    // AL selects what (below)
inline constexpr std::uint8_t SetSpeed = 0x09;      // no speed passed: the board keeps its own
inline constexpr std::uint8_t PortQuery = 0x0C;     // AH = NotServed for a port the driver does not serve
inline constexpr std::uint8_t FlushOutput = 0x11;
inline constexpr std::uint8_t PortSetup = 0xF4;     // AL = 00h at open

// AH of a port or a question the driver does not serve.
inline constexpr std::uint8_t NotServed = 0xFF;

// DriverInfo's AL.
inline constexpr std::uint8_t InfoName = 0xFF;      // ES:BX = the driver's name, NUL-terminated
inline constexpr std::uint8_t InfoVersion = 0x01;   // BX = version
inline constexpr std::uint8_t InfoBoardType = 0x02; // AL = board type
}  // namespace digi

// Status as the BIOS serial services lay it out: AH the line status, AL the modem status.
namespace lsr {
inline constexpr std::uint8_t DataReady = 0x01;
inline constexpr std::uint8_t ReceiveErrors = 0x8E;  // time-out, framing, parity, overrun
inline constexpr std::uint8_t RoomToSend = 0x20;     // transmit holding register empty
inline constexpr std::uint8_t OutputEmpty = 0x40;    // transmitter empty
inline constexpr std::uint8_t TimeOut = 0x80;
}  // namespace lsr
namespace msr {
inline constexpr std::uint8_t AlwaysSet = 0x08;      // FOSSIL: this bit is always 1
inline constexpr std::uint8_t ClearToSend = 0x10;
inline constexpr std::uint8_t CarrierDetect = 0x80;
}  // namespace msr

}  // namespace int14
