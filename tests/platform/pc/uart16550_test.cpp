#include "platform/pc/uart16550.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/pc/uart_registers.h"

using namespace uart;

namespace {

// The UART keeps LSR, MSR, the armed sources, the causes and its interrupt line beside its
// registers. Every way its state changes (each register read and written, with the
// divisor latch open and closed, FIFO mode, bytes in and out through a window that fills,
// the modem inputs) is taken in long seeded walks; after each step the kept state must be
// what the registers give.
TEST(Uart16550Walk, TheDerivedStateFollowsEveryChange) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::mt19937 random(seed);
        Uart16550 uart;
        std::uint8_t room[3];
        ByteWindow window;
        std::string trail;
        for (int step = 0; step < 4000; ++step) {
            const unsigned what = random() % 8;
            const auto offset = static_cast<std::uint16_t>(random() % reg::Count);
            const auto value = static_cast<std::uint8_t>(random());
            switch (what) {
                case 0:
                case 1:
                    uart.Read(offset);
                    break;
                case 2:
                    // LCR rarely opens the latch, so that most writes reach THR and IER.
                    uart.Write(offset, offset == reg::LineControl && value >= 0x40 ? value & 0x7F : value);
                    break;
                case 3:
                    if (!uart.DivisorLatchAccess()) uart.WriteLatchClosed(offset % 2 ? reg::InterruptEnable : reg::Data, value);
                    break;
                case 4:
                    uart.Receive(value);
                    break;
                case 5:
                    if (uart.TransmitterHolding()) uart.Transmit();
                    break;
                case 6:
                    uart.SetModemInputs(value & 1, value & 2, value & 4, value & 8);
                    break;
                default:
                    // A window with room for a few bytes, or none at all.
                    window = value & 1 ? ByteWindow{room, room + value % 4} : ByteWindow{};
                    uart.SetTransmitWindow(value & 2 ? &window : nullptr);
                    break;
            }
            uart.TakeNotes();
            trail += std::to_string(what) + ":" + std::to_string(offset) + "=" + std::to_string(value) + " ";
            if (const char* fault = uart.DerivedStateFault())
                FAIL() << fault << " (seed " << seed << ", step " << step << ")\nlast steps: "
                       << trail.substr(trail.size() > 200 ? trail.size() - 200 : 0);
        }
    }
}

}  // namespace
