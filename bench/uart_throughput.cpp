// Bytes per second through the built-in UART driver into a memory line: the driver's
// queued write alone, and the port interface's SendByte (clear-to-send and holding
// register checks before each byte), against a plain loop into the same line; then the
// cost of one port access that has nothing to move or deliver.
//
//   bench_uart_throughput [megabytes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "door/comm/port.h"
#include "door/comm/uart.h"
#include "platform/lines/line.h"
#include "platform/lines/memory_line.h"
#include "platform/pc/machine.h"

namespace {

double Seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

MemoryLine* FreshLine() {
    auto owned = std::make_unique<MemoryLine>();
    MemoryLine* line = owned.get();
    SetComLine(1, std::move(owned));
    MachinePollLines();
    return line;
}

void Report(const char* what, long bytes, double seconds, std::size_t arrived) {
    std::printf("%-34s %8.2f MB/s  (%ld bytes in %.3f s, %zu arrived)\n", what, bytes / seconds / 1e6, bytes,
                seconds, arrived);
}

}  // namespace

int main(int argc, char** argv) {
    const long bytes = (argc > 1 ? std::atol(argv[1]) : 8) * 1024 * 1024;
    UartReset();
    CommReset();
    SelectUart();

    MemoryLine* line = FreshLine();
    double seconds = Seconds([&] {
        for (long i = 0; i < bytes; ++i) line->WriteByte(static_cast<std::uint8_t>(i));
    });
    Report("memory line alone", bytes, seconds, line->Written().size());

    line = FreshLine();
    OpenPort(1);
    SetSpeed(115200);
    seconds = Seconds([&] {
        for (long i = 0; i < bytes; ++i) UartWriteByte(1, static_cast<std::uint8_t>(i));
        UartDrain(1);
    });
    Report("UartWriteByte", bytes, seconds, line->Written().size());

    line = FreshLine();
    seconds = Seconds([&] {
        for (long i = 0; i < bytes; ++i) SendByte(static_cast<std::uint8_t>(i));
        DrainOutput();
    });
    Report("SendByte (UART driver)", bytes, seconds, line->Written().size());
    // One service point alone: a status read of the open port with nothing to move or
    // deliver, the cheapest of the dozen accesses each byte above costs.
    const std::uint16_t status = ActivePortTable().base[0] + 5;
    unsigned sink = 0;
    seconds = Seconds([&] {
        for (long i = 0; i < bytes; ++i) sink += PortIn(status);
    });
    std::printf("%-34s %8.2f ns per access  (%ld reads, sum %u)\n", "PortIn of the line status", seconds * 1e9 / bytes,
                bytes, sink);
    ClosePort(1);
    SetComLine(1, nullptr);
    return 0;
}
