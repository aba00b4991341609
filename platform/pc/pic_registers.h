#pragma once
// The two 8259A interrupt controllers as the PC wires them (Intel 8259A datasheet): their
// ports, the commands written to the command port, and where their levels land in the
// vector table. Shared by the controller model, the machine that wires it, and the UART
// driver that masks and acknowledges by hand.
#include <cstdint>

namespace pic {

inline constexpr std::uint16_t MasterCommand = 0x20;
inline constexpr std::uint16_t MasterMask = 0x21;
inline constexpr std::uint16_t SlaveCommand = 0xA0;
inline constexpr std::uint16_t SlaveMask = 0xA1;

// Written to the command port. ICW1 has bit 4 set; OCW3 has bit 3 set and, with
// ReadRegister, chooses what reads return (ReadInService: ISR, else IRR); anything else is
// OCW2, whose top three bits are the command and, for a specific end, whose low three
// bits are the level.
inline constexpr std::uint8_t InitCommand = 0x10;
inline constexpr std::uint8_t Ocw3 = 0x08;
inline constexpr std::uint8_t ReadRegister = 0x02;
inline constexpr std::uint8_t ReadInService = 0x01;
inline constexpr std::uint8_t Ocw2CommandMask = 0xE0;
inline constexpr std::uint8_t Ocw2LevelMask = 0x07;
inline constexpr std::uint8_t EndOfInterrupt = 0x20;          // non-specific
inline constexpr std::uint8_t SpecificEndOfInterrupt = 0x60;  // | level

inline constexpr int CascadeLevel = 2;  // the slave's line on the master
// IRQ 0 to 7 reach vectors 08h to 0Fh, IRQ 8 to 15 vectors 70h to 77h.
inline constexpr int MasterVectorBase = 0x08;
inline constexpr int SlaveVectorBase = 0x70;

}  // namespace pic
