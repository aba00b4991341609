#pragma once
// How fast a line takes its caller's bytes from the descriptor: no faster than the line's
// speed (a byte for every ten bits, as 8N1 carries them), with a burst of a few hundred
// bytes so that a pasted liner goes through at once. A caller who sends faster waits in
// the kernel's buffer and is held back by its flow control, so a flood costs the door
// what the line's speed costs and nothing more. Time is given by the caller
// (milliseconds of a monotonic clock), so the arithmetic is tested without waiting.
#include <cstddef>
#include <cstdint>

class InputBudget {
public:
    // Where nothing tells the line's speed (a socket, a DigiBoard that keeps its own).
    static constexpr long kDefaultBitsPerSecond = 115200;
    static constexpr std::size_t kBurst = 512;

    // Speeds of 0 and below are no speed: the rate stays as it was.
    void SetSpeed(long bitsPerSecond);
    long BytesPerSecond() const { return bytesPerSecond; }
    // Bytes that may be read now.
    std::size_t Allowance(std::uint64_t nowMs);
    // count bytes were read (at most the allowance).
    void Take(std::size_t count, std::uint64_t nowMs);
    // -1 while bytes may be read; once the budget ran out, the milliseconds until it has
    // refilled by a batch (a twentieth of a second's bytes), 0 when it has. Waking for a
    // batch, not for every byte, keeps a flood at twenty wakes a second.
    int HeldMs(std::uint64_t nowMs);

private:
    // Thousandths of a byte: a millisecond's refill is bytesPerSecond of them.
    static constexpr std::uint64_t kUnit = 1000;

    void Refill(std::uint64_t nowMs);
    std::uint64_t Batch() const;

    long bytesPerSecond = kDefaultBitsPerSecond / 10;
    std::uint64_t credit = kBurst * kUnit;
    std::uint64_t lastMs = 0;
    bool started = false;
    // Ran out: nothing is read until a batch has come.
    bool held = false;
};
