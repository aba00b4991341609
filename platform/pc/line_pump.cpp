#include "platform/pc/line_pump.h"

#include <poll.h>
#include <time.h>

#include <cstddef>

#include "platform/lines/line.h"
#include "platform/pc/uart_registers.h"

using namespace uart;

namespace {

// How often the lines are looked at without an idle wait: carrier loss and input (a
// Ctrl-S, a Ctrl-C) must be noticed during long output and long busy waits too. During
// output the lines are looked at with every batch handed over; otherwise every so many
// steps (a byte the driver sends takes about a dozen).
constexpr std::uint64_t kStepsPerLinePoll = 1 << 18;
constexpr std::uint32_t kTurnsPerLinePoll = 64;
// Output goes to the descriptor when this much has gathered, or when the transmitter
// has been quiet for this many steps (the end of a burst, such as an echo).
constexpr std::size_t kFlushBatch = 4096;
constexpr std::uint64_t kQuietSteps = 64;
// A line holding this much unsent output takes no more: the UART's holding register
// stays full, as it would at line speed, and busy waits sleep between turns.
constexpr std::size_t kLineHighWater = 16384;
constexpr long kBlockedTurnSleepNs = 200'000;
constexpr std::uint64_t kNever = ~std::uint64_t{0};

struct PumpedPort {
    Uart16550* device = nullptr;
    // A program has reached the UART's registers. Until then the UART takes nothing off
    // its line: the line may be serving the resident driver on interrupt 14h instead.
    bool claimed = false;
    // The line may have a byte for an empty receiver (of a claimed UART).
    bool receiveCheck = false;
    // The line holds too much unsent output; the holding register waits.
    bool blocked = false;
    // MoveBytes may find something to do: set whenever the holding register fills, the
    // receiver empties, the line may have input or takes output again. Most port
    // accesses change none of these and then skip the UART's byte moves at one test.
    bool moveDue = true;
    std::size_t unflushed = 0;
    // What the line was last given, so that only changes reach it.
    bool controlSet = false;
    std::uint8_t appliedControl = 0;
    std::uint16_t appliedDivisor = 0;
    // Compared only, never followed: tells when a new line was attached.
    const Line* knownLine = nullptr;
};

struct PumpState {
    PumpedPort ports[kPumpedPorts];
    // A UART has handed its line output that was not flushed yet: the step at which the
    // transmitter counts as quiet, unless it sends again first.
    std::uint64_t quietStep = kNever;
    // The first step at which a line poll or a quiet transmitter may be due, so that a
    // service step tests one number for both.
    std::uint64_t nextEvent = kStepsPerLinePoll;
    // Steps left until nextEvent: a service step counts down one number, and the step
    // count itself is nextEvent - eventCountdown.
    std::uint64_t eventCountdown = kStepsPerLinePoll;
    std::uint32_t relaxTurns = 0;
    // A batch of output went to a line: the lines are looked at in the next step.
    bool pollDue = false;
};
PumpState pump;

std::uint64_t CurrentStep() { return pump.nextEvent - pump.eventCountdown; }

// The next event comes at step `at`, later than the current step `now`.
void SetNextEvent(std::uint64_t at, std::uint64_t now) {
    pump.nextEvent = at;
    pump.eventCountdown = at - now;
}

void MoveBytes(int index);
void MoveBytesNow(int index);
void TimedEvents(int touched, std::uint64_t step);
void FlushLine(PumpedPort& p, Line* line);
void GreetLine(PumpedPort& p, Line* line);

}  // namespace

void PumpStart(Uart16550* uarts) {
    for (int i = 0; i < kPumpedPorts; ++i) pump.ports[i].device = &uarts[i];
    PumpPollLines(true);
}

void PumpReset() { pump = PumpState{}; }

void PumpClaim(int index) {
    PumpedPort& p = pump.ports[index];
    if (p.claimed) return;
    p.claimed = true;
    p.receiveCheck = true;
    p.moveDue = true;
}

void PumpAccessed(int index, std::uint16_t offset, bool write) {
    PumpedPort& p = pump.ports[index];
    if (write) {
        // THR fills the holding register; FCR may empty the receiver.
        if (offset == reg::Data || offset == reg::InterruptId) p.moveDue = true;
    } else if (offset == reg::Data) {
        p.receiveCheck = p.claimed;
        p.moveDue = true;
    }
}

void PumpStep(int touched) {
    if (--pump.eventCountdown == 0) [[unlikely]] {
        TimedEvents(touched, pump.nextEvent);
    } else if (touched >= 0) {
        MoveBytes(touched);
    }
}

void PumpMoveAll() {
    for (int i = 0; i < kPumpedPorts; ++i) MoveBytes(i);
}

// handOver: output the line holds goes to the descriptor now. The periodic poll during
// output leaves that to the batch and quiet-transmitter rules, so a long burst is sent in
// full batches; a line that holds back output is still retried.
[[gnu::noinline]] void PumpPollLines(bool handOver) {
    Line* lines[kPumpedPorts];
    pollfd fds[kPumpedPorts];
    int slot[kPumpedPorts];
    nfds_t count = 0;
    for (int i = 0; i < kPumpedPorts; ++i) {
        lines[i] = ComLine(i + 1);
        slot[i] = -1;
        if (!lines[i]) continue;
        const int fd = lines[i]->PollDescriptor();
        if (fd < 0) continue;
        fds[count] = pollfd{fd, POLLIN, 0};
        slot[i] = static_cast<int>(count++);
    }
    if (count > 0 && poll(fds, count, 0) < 0) count = 0;
    for (int i = 0; i < kPumpedPorts; ++i) {
        PumpedPort& p = pump.ports[i];
        Line* line = lines[i];
        if (line != p.knownLine) {
            p.knownLine = line;
            if (line) GreetLine(p, line);
        }
        p.moveDue = true;
        if (!line) {
            p.device->SetModemInputs(false, false, false, false);
            p.unflushed = 0;
            p.blocked = false;
        } else {
            if (slot[i] < 0 || fds[slot[i]].revents != 0 || line->CheckWithinMs() >= 0) line->Service();
            p.receiveCheck = p.claimed;
            if (p.blocked || (handOver && (p.unflushed || line->PendingOutput() > 0))) FlushLine(p, line);
            p.device->SetModemInputs(line->ClearToSend(), true, false, line->Carrier());
        }
        UartChanged(i);
    }
}

void PumpRelax() {
    ++pump.relaxTurns;
    bool blocked = false;
    for (int i = 0; i < kPumpedPorts; ++i) {
        PumpedPort& p = pump.ports[i];
        if (p.unflushed || p.blocked) FlushLine(p, ComLine(i + 1));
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

[[gnu::cold]] void PumpModemControlWritten(int index) {
    PumpedPort& p = pump.ports[index];
    const std::uint8_t control = p.device->ModemControl() & (mcr::Dtr | mcr::Rts);
    if (p.controlSet && control == p.appliedControl) return;
    p.controlSet = true;
    p.appliedControl = control;
    if (Line* line = ComLine(index + 1)) line->SetControl((control & mcr::Dtr) != 0, (control & mcr::Rts) != 0);
}

[[gnu::cold]] void PumpLineControlWritten(int index) {
    PumpedPort& p = pump.ports[index];
    if (p.device->DivisorLatchAccess()) return;
    const std::uint16_t divisor = p.device->Divisor();
    if (divisor == 0 || divisor == p.appliedDivisor) return;
    p.appliedDivisor = divisor;
    if (Line* line = ComLine(index + 1)) line->SetSpeed(BaseClock / divisor);
}

namespace {

[[gnu::noinline]] void TransmitToLine(int index, std::uint64_t step) {
    PumpedPort& p = pump.ports[index];
    const std::uint8_t byte = p.device->Transmit();
    UartChanged(index);
    if (Line* line = ComLine(index + 1)) {
        line->Put(byte);
        ++p.unflushed;
        pump.quietStep = step + kQuietSteps;
        if (pump.quietStep < pump.nextEvent) SetNextEvent(pump.quietStep, step);
        if (p.unflushed >= kFlushBatch) {
            FlushLine(p, line);
            pump.pollDue = true;
            SetNextEvent(step + 1, step);
        }
    }
}

[[gnu::noinline]] void ReceiveFromLine(int index) {
    PumpedPort& p = pump.ports[index];
    Line* line = ComLine(index + 1);
    std::uint8_t byte = 0;
    if (line && line->ReadByte(byte)) {
        p.device->Receive(byte);
        UartChanged(index);
    } else {
        p.receiveCheck = false;
    }
}

// Kept out of line, so that a port access with nothing to move (most of them) saves no
// registers for it.
[[gnu::noinline]] void MoveBytesNow(int index) {
    const std::uint64_t step = CurrentStep();
    PumpedPort& p = pump.ports[index];
    // Cleared first: a flush while transmitting may make room again.
    p.moveDue = false;
    if (p.device->TransmitterHolding() && !p.blocked) TransmitToLine(index, step);
    if (p.receiveCheck && p.device->ReceiverEmpty()) ReceiveFromLine(index);
}

inline void MoveBytes(int index) {
    if (pump.ports[index].moveDue) MoveBytesNow(index);
}

[[gnu::noinline]] void FlushLine(PumpedPort& p, Line* line) {
    p.unflushed = 0;
    p.moveDue = true;
    if (!line) {
        p.blocked = false;
        return;
    }
    line->Flush();
    p.blocked = line->PendingOutput() >= kLineHighWater;
}

[[gnu::noinline]] void FlushQuietLines() {
    pump.quietStep = kNever;
    for (int i = 0; i < kPumpedPorts; ++i)
        if (pump.ports[i].unflushed) FlushLine(pump.ports[i], ComLine(i + 1));
}

// Only the UART a port access touched can have bytes to move; the others change at line
// polls and busy-wait turns, which move every UART's bytes.
[[gnu::noinline]] void TimedEvents(int touched, std::uint64_t step) {
    if (pump.pollDue || step % kStepsPerLinePoll == 0) {
        pump.pollDue = false;
        PumpPollLines(false);
        for (int i = 0; i < kPumpedPorts; ++i) MoveBytes(i);
    } else if (touched >= 0) {
        MoveBytes(touched);
    }
    if (step >= pump.quietStep) FlushQuietLines();
    const std::uint64_t nextPoll = (step / kStepsPerLinePoll + 1) * kStepsPerLinePoll;
    SetNextEvent(pump.quietStep < nextPoll ? pump.quietStep : nextPoll, step);
}

// A line attached after the program set the UART up gets the settings at once; one that
// was there from the start is left as it was found until the program changes them.
void GreetLine(PumpedPort& p, Line* line) {
    if (p.controlSet)
        line->SetControl((p.appliedControl & mcr::Dtr) != 0, (p.appliedControl & mcr::Rts) != 0);
    if (p.appliedDivisor != 0) line->SetSpeed(BaseClock / p.appliedDivisor);
}

}  // namespace
