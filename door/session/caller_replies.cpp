#include "door/session/caller_replies.h"

#include <string>
#include <string_view>

#include "console/console.h"
#include "door/comm/port.h"
#include "door/session/caller_charset.h"
#include "door/session/output.h"
#include "door/session/supervision.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/idle.h"

namespace {

// "RIPSCRIP" and six digits of version: what a RIP terminal answers to ESC [ !.
constexpr std::string_view kRipSignature = "RIPSCRIP";
constexpr std::size_t kRipVersionDigits = 6;
// An answer comes in one piece; bytes that began one and stopped are the caller's after
// this long.
constexpr std::uint64_t kHeldMs = 250;
// Bytes taken ahead while an answer is owed, at most.
constexpr std::size_t kMostReady = 4096;

struct RepliesState {
    int owedReports = 0;
    bool owedRip = false;
    CursorReportReader report;
    std::string ripHeld;
    std::size_t ripDigits = 0;
    std::string ready;
    std::size_t readyHead = 0;
    std::uint64_t heldSince = 0;
    bool holding = false;
};
RepliesState replies;

bool Owed() { return replies.owedReports > 0 || replies.owedRip; }

void EndRipReply() {
    replies.owedRip = false;
    replies.ripHeld.clear();
    replies.ripDigits = 0;
}

void TakeAfterReport(char c) {
    RepliesState& r = replies;
    if (!r.owedRip) {
        r.ready += c;
        return;
    }
    if (r.ripHeld.size() < kRipSignature.size()) {
        if (c == kRipSignature[r.ripHeld.size()]) {
            r.ripHeld += c;
            return;
        }
        r.ready += r.ripHeld;
        r.ripHeld.clear();
        if (c == kRipSignature[0]) {
            r.ripHeld += c;
        } else {
            r.ready += c;
        }
        return;
    }
    const bool digit = c >= '0' && c <= '9';
    if (digit && ++r.ripDigits < kRipVersionDigits) return;
    // The whole reply, or its signature and what version came: it is taken out.
    EndRipReply();
    if (!digit) r.ready += c;
}

void TakeByte(std::uint8_t byte) {
    RepliesState& r = replies;
    if (r.owedReports <= 0) return TakeAfterReport(static_cast<char>(byte));
    std::string others;
    r.report.Take(byte, others);
    if (r.report.Complete()) {
        r.report = CursorReportReader{};
        --r.owedReports;
        // What the RIP matcher held came before the report: keys, unless it was a whole
        // signature.
        if (r.ripHeld.size() < kRipSignature.size()) r.ready += r.ripHeld;
        EndRipReply();
    }
    for (char c : others) TakeAfterReport(c);
}

bool Holding() { return replies.report.Holding() || !replies.ripHeld.empty(); }

// What was held for too long goes on as keys; what is owed stays owed.
void ReleaseHeld() {
    RepliesState& r = replies;
    std::string held;
    r.report.Release(held);
    for (char c : held) TakeAfterReport(c);
    // A whole signature was the reply, however many of its digits came.
    if (r.ripHeld.size() == kRipSignature.size()) return EndRipReply();
    r.ready += r.ripHeld;
    r.ripHeld.clear();
}

void Pull() {
    RepliesState& r = replies;
    while (r.ready.size() - r.readyHead < kMostReady && ByteWaiting()) TakeByte(ReceiveByte());
    const std::uint64_t now = MonotonicMs();
    if (!Holding()) {
        r.holding = false;
    } else if (!r.holding) {
        r.holding = true;
        r.heldSince = now;
    } else if (now - r.heldSince >= kHeldMs) {
        ReleaseHeld();
        r.holding = false;
    }
}

}  // namespace

bool ReceiveCallerKey(std::uint8_t& key) {
    RepliesState& r = replies;
    if (!Owed() && r.readyHead == r.ready.size() && !Holding()) {
        if (!ByteWaiting()) return false;
        key = ReceiveByte();
        return true;
    }
    Pull();
    if (r.readyHead == r.ready.size()) return false;
    key = static_cast<std::uint8_t>(r.ready[r.readyHead++]);
    if (r.readyHead == r.ready.size()) {
        r.ready.clear();
        r.readyHead = 0;
    }
    return true;
}

bool CallerKeyWaiting() {
    RepliesState& r = replies;
    if (!Owed() && r.readyHead == r.ready.size() && !Holding()) return ByteWaiting();
    Pull();
    return r.readyHead < r.ready.size();
}

void AwaitCallerAnswer(std::uint64_t waitMs, const std::function<bool(std::uint8_t)>& take) {
    const std::uint64_t until = MonotonicMs() + waitMs;
    for (;;) {
        if (!CarrierPresent()) CarrierLost();
        EnforceTimeLimit();
        while (ByteWaiting())
            if (take(ReceiveByte())) return;
        const std::uint64_t now = MonotonicMs();
        if (now >= until) return;
        // Straight into the idle wait: it returns when a byte comes or the time is up.
        // One that came back at once with nothing (a key of the sysop's, a clock that only
        // moves when a delay moves it) lets a millisecond pass before the next look.
        WakeIdleWithin(static_cast<int>(until - now));
        IdleWait();
        if (!ByteWaiting() && MonotonicMs() == now) ConsoleDelay(1);
    }
}

void PutBackCallerByte(std::uint8_t byte) { TakeByte(byte); }

void OweCallerReplies(int cursorReports, bool ripReply) {
    replies.owedReports += cursorReports;
    replies.owedRip = replies.owedRip || ripReply;
}

int TakeOwedCursorReports() {
    const int owed = replies.owedReports;
    replies.owedReports = 0;
    replies.report = CursorReportReader{};
    return owed;
}

std::uint64_t MsUntilHeldBytesGo() {
    if (!replies.holding) return kNothingHeld;
    const std::uint64_t now = MonotonicMs();
    const std::uint64_t due = replies.heldSince + kHeldMs;
    return due > now ? due - now : 0;
}

void CallerRepliesReset() { replies = RepliesState{}; }
