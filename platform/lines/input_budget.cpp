/*
 * Meters reading with a credit that grows with time and shrinks with the bytes taken. Allowance
 * says how much may be read, Take charges for it, and once less than one byte is left, held stops
 * reading until Allowance finds a whole batch.
 */
#include "platform/lines/input_budget.h"

#include <algorithm>

void InputBudget::SetSpeed(long bitsPerSecond) {
    if (bitsPerSecond <= 0) return;
    // At least 1, because HeldMs divides by the rate.
    bytesPerSecond = std::max(1L, bitsPerSecond / 10);
}

void InputBudget::Refill(std::uint64_t nowMs) {
    // The first call, or a clock that went back, only sets the starting time; the credit stays.
    if (!started || nowMs < lastMs) {
        started = true;
        lastMs = nowMs;
        return;
    }
    const std::uint64_t elapsed = nowMs - lastMs;
    lastMs = nowMs;
    const std::uint64_t cap = kBurst * kUnit;
    // A long quiet spell fills the budget whatever the rate; no product can overflow.
    if (elapsed >= 60'000) {
        credit = cap;
        return;
    }
    credit = std::min(cap, credit + elapsed * static_cast<std::uint64_t>(bytesPerSecond));
}

std::uint64_t InputBudget::Batch() const {
    const std::uint64_t bytes = static_cast<std::uint64_t>(bytesPerSecond) / 20;
    // Below the burst, so that no refill is lost against the cap while held.
    return std::clamp<std::uint64_t>(bytes, 1, kBurst / 2) * kUnit;
}

std::size_t InputBudget::Allowance(std::uint64_t nowMs) {
    Refill(nowMs);
    if (held && credit < Batch()) return 0;
    held = false;
    return static_cast<std::size_t>(credit / kUnit);
}

void InputBudget::Take(std::size_t count, std::uint64_t nowMs) {
    Refill(nowMs);
    const std::uint64_t cost = static_cast<std::uint64_t>(count) * kUnit;
    credit = cost < credit ? credit - cost : 0;
    if (credit < kUnit) held = true;
}

int InputBudget::HeldMs(std::uint64_t nowMs) {
    Refill(nowMs);
    if (!held) return -1;
    const std::uint64_t batch = Batch();
    if (credit >= batch) return 0;
    const std::uint64_t rate = static_cast<std::uint64_t>(bytesPerSecond);
    // Rounded up so that the wait is not too short: at 11520 bytes a second an empty budget needs
    // 256000 / 11520, so 23 ms.
    return static_cast<int>((batch - credit + rate - 1) / rate);
}
