#include "platform/pc/line_pump.h"

#include <poll.h>
#include <time.h>

#include <cstddef>

#include "platform/lines/line.h"
#include "platform/pc/uart_registers.h"
#include "platform/runtime/idle.h"

using namespace uart;

namespace {

// How often the lines are looked at without an idle wait: carrier loss and input (a
// Ctrl-S, a Ctrl-C) must be noticed during long output and long busy waits too. During
// output the lines are looked at with every batch handed over; otherwise after so many
// ticks without a look, each kPumpTickSteps port accesses at which the UART noted nothing.
constexpr std::uint32_t kTicksPerLinePoll = 1024;
constexpr std::uint32_t kTurnsPerLinePoll = 64;
// A line without a window gets its output handed over when this much has gathered; a
// window is its own batch.
constexpr std::size_t kFlushBatch = 4096;
// A line holding this much unsent output takes no more: the UART's holding register
// stays full, as it would at line speed, and busy waits sleep between turns.
constexpr std::size_t kLineHighWater = 16384;
constexpr long kBlockedTurnSleepNs = 200'000;

struct PumpedPort {
    Uart16550* device = nullptr;
    // The line behind the port as last looked up; lineKnown clears when it is replaced.
    Line* line = nullptr;
    bool lineKnown = false;
    // A program has reached the UART's registers. Until then the UART takes nothing off
    // its line: the line may be serving the resident driver on interrupt 14h instead.
    bool claimed = false;
    // The line may have a byte for an empty receiver (of a claimed UART).
    bool receiveCheck = false;
    // The line holds too much unsent output; the holding register waits.
    bool blocked = false;
    // Output reached the line since it was last handed over, and since the last tick.
    bool unflushed = false;
    bool sentSinceTick = false;
    // Where the window's next byte went at the last tick or hand-over.
    const std::uint8_t* seenNext = nullptr;
    // Bytes given one at a time since the last hand-over, for a line with no window.
    std::size_t byteByByte = 0;
    // What the line was last given, so that only changes reach it.
    bool controlSet = false;
    std::uint8_t appliedControl = 0;
    std::uint16_t appliedDivisor = 0;
};

struct PumpState {
    PumpedPort ports[kPumpedPorts];
    // Ticks since the lines were last looked at.
    std::uint32_t ticks = 0;
    std::uint32_t relaxTurns = 0;
    // A batch of output went to a line: the lines are looked at before the step ends.
    bool pollDue = false;
};
PumpState pump;

Line* LineOf(int index);
void Move(int index);
void FlushLine(PumpedPort& p);
void LineReplaced(int com);

}  // namespace

void PumpStart(Uart16550* uarts) {
    for (int i = 0; i < kPumpedPorts; ++i) pump.ports[i].device = &uarts[i];
    WatchComLines(LineReplaced);
    PumpPollLines(true);
}

void PumpReset() {
    WatchComLines(nullptr);
    pump = PumpState{};
}

void PumpClaim(int index) {
    PumpedPort& p = pump.ports[index];
    if (p.claimed) return;
    p.claimed = true;
    p.receiveCheck = true;
    Move(index);
}

void PumpAttend(int index, std::uint8_t notes) {
    PumpedPort& p = pump.ports[index];
    if (notes & uart_note::ControlWritten) [[unlikely]] {
        Line* line = LineOf(index);
        const std::uint8_t control = p.device->ModemControl() & (mcr::Dtr | mcr::Rts);
        if (!p.controlSet || control != p.appliedControl) {
            p.controlSet = true;
            p.appliedControl = control;
            if (line) line->SetControl((control & mcr::Dtr) != 0, (control & mcr::Rts) != 0);
        }
        const std::uint16_t divisor = p.device->Divisor();
        if (!p.device->DivisorLatchAccess() && divisor != 0 && divisor != p.appliedDivisor) {
            p.appliedDivisor = divisor;
            if (line) line->SetSpeed(BaseClock / divisor);
        }
    }
    if (notes & uart_note::ReceiverEmptied) p.receiveCheck = p.claimed;
    Move(index);
    if (pump.pollDue) [[unlikely]] {
        pump.pollDue = false;
        PumpPollLines(false);
        PumpMoveAll();
    }
}

void PumpTick() {
    for (PumpedPort& p : pump.ports) {
        if (!p.line) continue;
        const std::uint8_t* next = p.line->Window()->next;
        if (p.sentSinceTick || next != p.seenNext) {
            p.unflushed = true;
        } else if (p.unflushed) {
            FlushLine(p);
        }
        p.sentSinceTick = false;
        p.seenNext = next;
    }
    if (++pump.ticks >= kTicksPerLinePoll) {
        PumpPollLines(false);
        PumpMoveAll();
    }
}

void PumpMoveAll() {
    for (int i = 0; i < kPumpedPorts; ++i) Move(i);
}

// handOver: output the line holds goes to the descriptor now. The periodic poll during
// output leaves that to the batch and quiet-transmitter rules, so a long burst is sent in
// full batches; a line that holds back output is still retried.
[[gnu::noinline]] void PumpPollLines(bool handOver) {
    pump.ticks = 0;
    Line* lines[kPumpedPorts];
    pollfd fds[kPumpedPorts];
    int slot[kPumpedPorts];
    nfds_t count = 0;
    for (int i = 0; i < kPumpedPorts; ++i) {
        lines[i] = LineOf(i);
        slot[i] = -1;
        if (!lines[i]) continue;
        const int fd = lines[i]->PollDescriptor();
        if (fd < 0) continue;
        fds[count] = pollfd{fd, POLLIN, 0};
        slot[i] = static_cast<int>(count++);
    }
    // After a wait that found every descriptor quiet, a look now would find the same.
    if (count > 0 && !IdleWakeFoundQuiet() && poll(fds, count, 0) < 0) count = 0;
    for (int i = 0; i < kPumpedPorts; ++i) {
        PumpedPort& p = pump.ports[i];
        Line* line = lines[i];
        if (!line) {
            p.device->SetModemInputs(false, false, false, false);
            continue;
        }
        if (slot[i] < 0 || fds[slot[i]].revents != 0 || line->CheckWithinMs() >= 0) line->Service();
        p.receiveCheck = p.claimed;
        if (p.blocked || (handOver && (p.unflushed || line->PendingOutput() > 0))) FlushLine(p);
        p.device->SetModemInputs(line->ClearToSend(), true, false, line->Carrier());
    }
}

void PumpRelax() {
    ++pump.relaxTurns;
    bool blocked = false;
    for (int i = 0; i < kPumpedPorts; ++i) {
        PumpedPort& p = pump.ports[i];
        Line* line = LineOf(i);
        if (line && (p.blocked || p.unflushed || line->PendingOutput() > 0)) FlushLine(p);
        blocked = blocked || p.blocked;
    }
    if (blocked) {
        const timespec pause{0, kBlockedTurnSleepNs};
        nanosleep(&pause, nullptr);
        PumpPollLines(true);
    } else if (pump.relaxTurns % kTurnsPerLinePoll == 0) {
        PumpPollLines(true);
    }
}

namespace {

// The UART transmits into its line's window, unless the line holds too much already.
void GiveWindow(PumpedPort& p) {
    ByteWindow* window = p.line && !p.blocked ? p.line->Window() : nullptr;
    p.device->SetTransmitWindow(window);
    p.seenNext = window ? window->next : nullptr;
}

// A line attached after the program set the UART up gets the settings at once; one that
// was there from the start is left as it was found until the program changes them.
void GreetLine(PumpedPort& p) {
    if (p.controlSet)
        p.line->SetControl((p.appliedControl & mcr::Dtr) != 0, (p.appliedControl & mcr::Rts) != 0);
    if (p.appliedDivisor != 0) p.line->SetSpeed(BaseClock / p.appliedDivisor);
}

Line* LineOf(int index) {
    PumpedPort& p = pump.ports[index];
    if (p.lineKnown) [[likely]]
        return p.line;
    p.lineKnown = true;
    p.line = ComLine(index + 1);
    p.unflushed = false;
    p.blocked = false;
    p.byteByByte = 0;
    if (p.line) GreetLine(p);
    GiveWindow(p);
    return p.line;
}

// The line is about to go: the UART must not write into its window any more.
void LineReplaced(int com) {
    if (com < 1 || com > kPumpedPorts) return;
    PumpedPort& p = pump.ports[com - 1];
    p.lineKnown = false;
    p.line = nullptr;
    if (p.device) p.device->SetTransmitWindow(nullptr);
    p.seenNext = nullptr;
}

[[gnu::noinline]] void TransmitHeld(int index) {
    PumpedPort& p = pump.ports[index];
    Line* line = LineOf(index);
    if (p.blocked) return;
    const std::uint8_t byte = p.device->Transmit();
    if (!line) return;
    p.sentSinceTick = true;
    p.unflushed = true;
    // The UART holds a byte for a line with a window only when the window is full: a
    // batch, handed over before the byte starts the next. A line with none gets its
    // batch counted here.
    if (line->Window()->end != nullptr) {
        FlushLine(p);
        line->Put(byte);
        pump.pollDue = true;
        return;
    }
    line->Put(byte);
    if (++p.byteByByte >= kFlushBatch) {
        FlushLine(p);
        pump.pollDue = true;
    }
}

[[gnu::noinline]] void ReceiveFromLine(int index) {
    PumpedPort& p = pump.ports[index];
    Line* line = LineOf(index);
    std::uint8_t byte = 0;
    if (line && line->ReadByte(byte)) {
        p.device->Receive(byte);
    } else {
        p.receiveCheck = false;
    }
}

void Move(int index) {
    PumpedPort& p = pump.ports[index];
    if (p.device->TransmitterHolding() && !p.blocked) TransmitHeld(index);
    if (p.receiveCheck && p.device->ReceiverEmpty()) ReceiveFromLine(index);
}

[[gnu::noinline]] void FlushLine(PumpedPort& p) {
    p.unflushed = false;
    p.byteByByte = 0;
    if (!p.line) {
        p.blocked = false;
        return;
    }
    p.line->Flush();
    p.blocked = p.line->PendingOutput() >= kLineHighWater;
    GiveWindow(p);
}

}  // namespace
