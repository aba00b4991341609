#pragma once
// Reading the machine's registers the way a program would, for tests of the machine
// and of the UART driver.
#include <cstdint>

#include "platform/pc/machine.h"
#include "platform/pc/pic_registers.h"
#include "platform/pc/uart_registers.h"

inline constexpr std::uint16_t kCom1Base = 0x3F8;

// The in-service register of a controller (OCW3 read select, then back to IRR).
inline std::uint8_t InService(std::uint16_t commandPort) {
    PortOut(commandPort, pic::Ocw3 | pic::ReadRegister | pic::ReadInService);
    const std::uint8_t value = PortIn(commandPort);
    PortOut(commandPort, pic::Ocw3 | pic::ReadRegister);
    return value;
}

inline std::uint16_t DivisorLatch(std::uint16_t base) {
    const std::uint8_t lineControl = PortIn(base + uart::reg::LineControl);
    PortOut(base + uart::reg::LineControl, lineControl | uart::lcr::Dlab);
    const std::uint16_t divisor = static_cast<std::uint16_t>(
        PortIn(base + uart::reg::Data) | (PortIn(base + uart::reg::InterruptEnable) << 8));
    PortOut(base + uart::reg::LineControl, lineControl);
    return divisor;
}
