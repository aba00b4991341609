#include "platform/lines/line_fd.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "platform/runtime/clock.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/idle.h"

namespace {

// The door asks for status far more often than bytes arrive: the FOSSIL and DigiBoard
// drivers once for every byte they send. The descriptor is read after every wait and
// delay (input may have come meanwhile), after every few kilobytes of output, and every
// few milliseconds otherwise (the clock is read only every few hundred asks: reading it
// costs more than the rest of an ask). So a key is answered at once, Ctrl-S or Ctrl-C is
// seen within a few kilobytes of output, and a screen costs a few system calls per
// kilobyte.
constexpr int kCallsPerCheck = 256;
constexpr std::size_t kBytesPerCheck = 4096;
constexpr long long kCheckIntervalNs = 10'000'000;
// A lone byte after this quiet spell (an echo) goes out at once.
constexpr long long kQuietNs = 200'000;
// Output goes out in batches of this size while the door writes fast ...
constexpr std::size_t kSendBatch = 4096;
// ... and a writer that runs this far ahead of a slow peer waits for it.
constexpr std::size_t kHighWater = 64 * 1024;
// Input the door has not taken yet; beyond it the kernel holds the caller back.
constexpr std::size_t kInputLimit = 64 * 1024;
// A flush gives up on a peer that takes nothing for this long, carrier or not; the
// door's waits come back to it, and look at the clock, the keyboard and signals between.
constexpr int kFlushStallMs = 1000;
constexpr int kFlushPollMs = 100;
// At close, what is left goes out unless the peer has taken nothing for this long.
constexpr std::uint64_t kCloseStallMs = 5000;
// Once the program's end is under way (LineWaitOver), a peer that keeps reading gets this
// long per flush for what is left, not the rest of a long screen at its pace.
constexpr std::uint64_t kEndingFlushMs = 500;
// A peer that takes no byte of what waits for it for this long has stopped reading: its
// carrier counts as lost, so no caller holds a node by not reading.
constexpr std::uint64_t kStalledPeerMs = 60'000;
// Output queued for the peer beyond this (a caller who sends telnet negotiation he never
// reads the answers to, a flood the door echoes) means the caller is gone too.
constexpr std::size_t kOutputLimit = 1024 * 1024;
// Bytes already sent stay at the front of the output buffer until they are this many, so
// that a peer who always lags a little does not grow it without end, and the buffer never
// holds much more than what waits.
constexpr std::size_t kCompactAt = 64 * 1024;

// A caller whose end vanished without a word (a dropped modem, a dead router) leaves a
// half-open connection that the kernel would keep for hours while idle, and for a
// quarter of an hour with output unacknowledged. Keepalive probes after 45 s of silence,
// five of them 15 s apart, and a user time-out of 120 s on unacknowledged output make
// either a lost carrier within about two minutes.
constexpr int kKeepIdleS = 45;
constexpr int kKeepIntervalS = 15;
constexpr int kKeepCount = 5;
constexpr unsigned kUserTimeoutMs = 120'000;

template <typename Value>
bool GetOption(int fd, int level, int name, Value& value) {
    socklen_t size = sizeof value;
    return getsockopt(fd, level, name, &value, &size) == 0;
}

template <typename Value>
void SetOption(int fd, int level, int name, Value value) {
    setsockopt(fd, level, name, &value, sizeof value);
}

bool IsTcp(int fd) {
    int protocol = 0;
    int type = 0;
    return GetOption(fd, SOL_SOCKET, SO_PROTOCOL, protocol) && protocol == IPPROTO_TCP &&
           GetOption(fd, SOL_SOCKET, SO_TYPE, type) && type == SOCK_STREAM;
}

long long NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The input budget runs on real time even under the tests' fake clock: the kernel's
// buffer fills and drains in real time.
std::uint64_t BudgetNowMs() { return static_cast<std::uint64_t>(NowNs() / 1'000'000); }

bool Gone(int error) {
    return error != EAGAIN && error != EWOULDBLOCK && error != EINTR;
}

}  // namespace

// The descriptors are often the BBS's own, or share their open file with it: the flags
// the line changes are the BBS's too, so they are put back as they came when the line
// closes, whatever ended the session (the exit chain closes every line).
DescriptorLine::DescriptorLine(Descriptors descriptors) : fds(descriptors) {
    stage.next = staged;
    stage.end = staged + kStageSize;
    readFlags = fcntl(fds.readFd, F_GETFL);
    if (readFlags >= 0) fcntl(fds.readFd, F_SETFL, readFlags | O_NONBLOCK);
    if (fds.writeFd != fds.readFd) {
        writeFlags = fcntl(fds.writeFd, F_GETFL);
        if (writeFlags >= 0) fcntl(fds.writeFd, F_SETFL, writeFlags | O_NONBLOCK);
    }
    if (fds.useSend) WatchForVanishedPeer();
}

// The BBS's socket options are read first, to be put back at close: the BBS may go on
// with the connection after the door.
void DescriptorLine::WatchForVanishedPeer() {
    const int fd = fds.readFd;
    TcpOptions& saved = tcpOptions;
    if (!IsTcp(fd)) return;
    saved.tcp = GetOption(fd, SOL_SOCKET, SO_KEEPALIVE, saved.keepAlive) &&
                GetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, saved.keepIdle) &&
                GetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, saved.keepInterval) &&
                GetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, saved.keepCount) &&
                GetOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, saved.userTimeout);
    if (!saved.tcp) return;
    SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleS);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalS);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepCount);
    SetOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, kUserTimeoutMs);
}

void DescriptorLine::HandBackTcpOptions() {
    const TcpOptions& saved = tcpOptions;
    if (!saved.tcp) return;
    const int fd = fds.readFd;
    SetOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, saved.userTimeout);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, saved.keepCount);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, saved.keepInterval);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, saved.keepIdle);
    SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, saved.keepAlive);
}

DescriptorLine::~DescriptorLine() {
    HandBackTcpOptions();
    // Both may be one open file: the first one saved is put back last.
    if (writeFlags >= 0) fcntl(fds.writeFd, F_SETFL, writeFlags);
    if (readFlags >= 0) fcntl(fds.readFd, F_SETFL, readFlags);
    if (!fds.owned) return;
    if (fds.writeFd >= 0 && fds.writeFd != fds.readFd) close(fds.writeFd);
    if (fds.readFd >= 0) close(fds.readFd);
}

bool DescriptorLine::CheckDue() {
    const std::uint64_t wakes = IdleWakeCount();
    if (wakes != lastWakes || writtenSinceCheck >= kBytesPerCheck) return true;
    if (++callsSinceCheck < kCallsPerCheck) return false;
    callsSinceCheck = 0;
    return NowNs() - lastCheckNs >= kCheckIntervalNs;
}

// Staged output is left to the next Flush or PendingOutput: the interrupt 14h drivers
// ask for service once for every byte they send, and never stage.
void DescriptorLine::Service() {
    if (!connected || !CheckDue()) return;
    lastWakes = IdleWakeCount();
    callsSinceCheck = 0;
    writtenSinceCheck = 0;
    lastCheckNs = NowNs();
    if (Pending() > 0) SendSome();
    ReadAvailable();
    if (connected) RefreshStatus();
}

void DescriptorLine::ReadAvailable() {
    std::uint8_t chunk[4096];
    while (connected && input.size() - inputHead < kInputLimit) {
        const std::size_t allowed = std::min(sizeof chunk, budget.Allowance(BudgetNowMs()));
        if (allowed == 0) {
            SeeHangupWhileHeld();
            return;
        }
        const ssize_t got = read(fds.readFd, chunk, allowed);
        if (got > 0) {
            budget.Take(static_cast<std::size_t>(got), BudgetNowMs());
            Received(chunk, static_cast<std::size_t>(got));
            if (static_cast<std::size_t>(got) < allowed) return;
            continue;
        }
        // End of input is the caller hanging up; so is a hung-up terminal's EIO.
        if (got == 0 || Gone(errno)) Hangup();
        return;
    }
}

// A caller held back by the budget still hangs up at once, as a modem's carrier drops:
// what he sent beyond the line's speed, still in the kernel's buffer, is not taken.
void DescriptorLine::SeeHangupWhileHeld() {
    pollfd entry{fds.readFd, POLLRDHUP, 0};
    if (poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) Hangup();
}

int DescriptorLine::CheckWithinMs() {
    const int status = StatusCheckMs();
    const int held = connected ? budget.HeldMs(BudgetNowMs()) : -1;
    if (status < 0) return held;
    if (held < 0) return status;
    return std::min(status, held);
}

bool DescriptorLine::InputHeld() { return connected && budget.HeldMs(BudgetNowMs()) > 0; }

bool DescriptorLine::ByteWaiting() { return inputHead < input.size(); }

bool DescriptorLine::ReadByte(std::uint8_t& byte) {
    if (inputHead >= input.size()) return false;
    byte = input[inputHead++];
    if (inputHead == input.size()) {
        input.clear();
        inputHead = 0;
    }
    return true;
}

void DescriptorLine::AppendInput(const std::uint8_t* bytes, std::size_t count) {
    if (inputHead > 0 && inputHead * 2 >= input.size()) {
        input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(inputHead));
        inputHead = 0;
    }
    std::uint8_t keys[LineFilter::kMaxKeys];
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t made = filter.Decode(bytes[i], keys);
        input.insert(input.end(), keys, keys + made);
    }
}

void DescriptorLine::AppendOutput(const std::uint8_t* bytes, std::size_t count) {
    TakeStaged();
    if (!connected) return;
    if (Pending() == 0) waitingSinceMs = MonotonicMs();
    output.insert(output.end(), bytes, bytes + count);
    if (Pending() > kOutputLimit) StalledHangup();
}

void DescriptorLine::WriteByte(std::uint8_t byte) {
    TakeStaged();
    WriteBytes(&byte, 1);
}

void DescriptorLine::TakeStagedNow() {
    // Reset first: what the writing below does may look at the stage again.
    const std::size_t count = static_cast<std::size_t>(stage.next - staged);
    stage.next = staged;
    WriteBytes(staged, count);
}

void DescriptorLine::WriteBytes(const std::uint8_t* bytes, std::size_t count) {
    if (!connected) return;
    const bool wasEmpty = Pending() == 0;
    if (wasEmpty) waitingSinceMs = MonotonicMs();
    if (filter.Charset() == LineCharset::Cp437) {
        QueueAll(bytes, count);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t sent[LineFilter::kMaxEncoded];
            const std::size_t made = filter.Encode(bytes[i], sent);
            QueueAll(sent, made);
        }
    }
    writtenSinceCheck += count;
    const std::size_t pending = Pending();
    if (pending > kOutputLimit) {
        StalledHangup();
    } else if (pending >= kHighWater) {
        Flush();
    } else if (pending >= kSendBatch) {
        SendSome();
    } else if (wasEmpty && NowNs() - lastSendNs >= kQuietNs) {
        // A lone echo after a quiet spell goes out at once; a burst is batched.
        SendSome();
    }
}

void DescriptorLine::SendSome() {
    lastSendNs = NowNs();
    while (connected && outputHead < output.size()) {
        const std::uint8_t* from = output.data() + outputHead;
        const std::size_t count = output.size() - outputHead;
        const ssize_t sent = fds.useSend ? send(fds.writeFd, from, count, MSG_NOSIGNAL)
                                         : write(fds.writeFd, from, count);
        if (sent > 0) {
            outputHead += static_cast<std::size_t>(sent);
            waitingSinceMs = MonotonicMs();
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        // A closed peer (EPIPE, ECONNRESET) is a lost carrier.
        if (sent < 0 && Gone(errno)) Hangup();
        break;
    }
    if (outputHead >= output.size()) {
        output.clear();
        outputHead = 0;
        return;
    }
    if (outputHead >= kCompactAt) {
        output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(outputHead));
        outputHead = 0;
    }
    if (connected && StalledMs() >= kStalledPeerMs) StalledHangup();
}

std::uint64_t DescriptorLine::StalledMs() const {
    if (Pending() == 0) return 0;
    const std::uint64_t now = MonotonicMs();
    return now > waitingSinceMs ? now - waitingSinceMs : 0;
}

void DescriptorLine::Flush() {
    TakeStaged();
    FlushWithin(kFlushStallMs);
}

// A peer that has taken nothing for a while already gets no more time at the end: the
// close is bounded by what it took lately, not by a fresh wait.
void DescriptorLine::FlushAtClose() {
    TakeStaged();
    if (!connected || Pending() == 0) return;
    SendSome();
    const std::uint64_t stalled = StalledMs();
    if (stalled < kCloseStallMs) FlushWithin(static_cast<int>(kCloseStallMs - stalled));
}

void DescriptorLine::FlushWithin(int stallLimitMs) {
    int stalledMs = 0;
    std::uint64_t endingSince = 0;
    while (connected && PendingOutput() > 0 && stalledMs < stallLimitMs && !EndingOnSignal()) {
        if (LineWaitOver()) {
            const std::uint64_t now = MonotonicMs();
            if (endingSince == 0) endingSince = now;
            if (now - endingSince >= kEndingFlushMs) break;
        }
        const std::size_t before = PendingOutput();
        SendSome();
        if (PendingOutput() == 0 || !connected) break;
        if (PendingOutput() < before) stalledMs = 0;
        pollfd entry{fds.writeFd, POLLOUT, 0};
        const int ready = poll(&entry, 1, kFlushPollMs);
        if (ready == 0) stalledMs += kFlushPollMs;
        if (ready > 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(entry.revents & POLLOUT))
            Hangup();
    }
}

// Asked for every byte by the interrupt 14h drivers: staged bytes are counted, not taken.
std::size_t DescriptorLine::PendingOutput() { return Pending() + static_cast<std::size_t>(stage.next - staged); }

void DescriptorLine::PurgeOutput() {
    stage.next = staged;
    output.clear();
    outputHead = 0;
}

void DescriptorLine::PurgeInput() {
    // Bytes still in the kernel are input not yet taken too, as far as the line's speed has
    // let them come by now; the rest of a flood is still on its way.
    if (connected) ReadAvailable();
    // The filter keeps its place: the LF of a purged CR, or the rest of a character
    // half read, still belongs to what was thrown away, not to a new key.
    input.clear();
    inputHead = 0;
}

void DescriptorLine::Hangup() {
    connected = false;
    PurgeOutput();
}

void DescriptorLine::StalledHangup() {
    NoteCallerStalled();
    Hangup();
}
