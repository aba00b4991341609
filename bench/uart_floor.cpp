// The floor under the built-in driver: the eleven port accesses the driver makes for each
// byte it sends, in its order, made straight on the project's own Uart16550 and Pic8259
// with no bus lookup, no line pump and no driver around them; the transmitted byte goes
// into a plain buffer. The display benchmarks set the machine and driver beside this.
//
//   bench_uart_floor [megabytes]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/pc/pic8259.h"
#include "platform/pc/uart16550.h"
#include "platform/pc/uart_registers.h"

using namespace uart;

namespace {

constexpr int kIrq = 4;

// Each access is a call of its own, as each IN or OUT instruction of a program is, and
// each ends with the controller looking at the UART's request line (the service point);
// what the compiler could otherwise fold away across accesses stays.
struct Floor {
    Uart16550 uart;
    Pic8259 master;
    std::vector<std::uint8_t> sent;
    bool interruptFlag = true;
    bool interrupted = false;

    [[gnu::noinline]] std::uint8_t In(std::uint16_t offset) {
        const std::uint8_t value = uart.Read(offset);
        Service();
        return value;
    }
    [[gnu::noinline]] void Out(std::uint16_t offset, std::uint8_t value) {
        uart.Write(offset, value);
        // The line takes a byte from the holding register at once.
        if (uart.TransmitterHolding()) sent.push_back(uart.Transmit());
        Service();
    }
    [[gnu::noinline]] void EndOfInterrupt() {
        master.WriteCommand(pic::EndOfInterrupt);
        Service();
    }
    // The controller passes the UART's request on while the processor takes interrupts.
    void Service() {
        master.SetRequestLines(uart.InterruptRequest() ? 1u << kIrq : 0);
        if (!interruptFlag) return;
        const int level = master.PendingLevel();
        if (level < 0) return;
        master.Acknowledge(level);
        interrupted = true;
    }

    void SendByte(std::uint8_t byte) {
        // Clear to send and an empty holding register.
        if (!(In(reg::ModemStatus) & msr::Cts)) return;
        if (!(In(reg::LineStatus) & lsr::ThrEmpty)) return;
        // The byte goes into the ring; the transmitter interrupt is switched on.
        interrupted = false;
        Out(reg::InterruptEnable, In(reg::InterruptEnable) | ier::ThrEmpty);
        if (!interrupted) return;
        // The handler, with the flag clear: THR empty, the byte out, modem status, the
        // transmitter interrupt off again (the ring is empty), nothing more pending, end
        // of interrupt.
        interruptFlag = false;
        if ((In(reg::InterruptId) & iir::CauseMask) == iir::ThrEmpty) Out(reg::Data, byte);
        In(reg::ModemStatus);
        Out(reg::InterruptEnable, In(reg::InterruptEnable) & ~ier::ThrEmpty);
        In(reg::InterruptId);
        EndOfInterrupt();
        interruptFlag = true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const long bytes = (argc > 1 ? std::atol(argv[1]) : 8) * 1024 * 1024;
    Floor floor;
    floor.sent.reserve(static_cast<std::size_t>(bytes));
    floor.master.WriteMask(static_cast<std::uint8_t>(~(1u << kIrq)));
    floor.uart.SetModemInputs(true, true, false, true);
    floor.uart.Write(reg::ModemControl, mcr::Dtr | mcr::Rts | mcr::Out2);
    floor.uart.Write(reg::InterruptEnable, ier::ReceivedData | ier::LineStatus | ier::ModemStatus);
    floor.uart.Read(reg::ModemStatus);
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < bytes; ++i) floor.SendByte(static_cast<std::uint8_t>(i));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-34s %8.2f MB/s  (%ld bytes in %.3f s, %zu sent)\n", "floor loop (11 accesses per byte)",
                bytes / seconds / 1e6, bytes, seconds, floor.sent.size());
    return floor.sent.size() == static_cast<std::size_t>(bytes) ? 0 : 1;
}
