#include "platform/lines/input_budget.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A reader that takes all the budget allows every millisecond for `ms`, starting at
// `from`: what it took and how many of its turns found the budget held.
struct Taken {
    std::uint64_t taken = 0;
    int heldTurns = 0;
};

Taken ReadEveryMs(InputBudget& budget, std::uint64_t from, std::uint64_t ms) {
    Taken run;
    for (std::uint64_t now = from; now < from + ms; ++now) {
        const std::size_t allowed = budget.Allowance(now);
        if (allowed == 0) ++run.heldTurns;
        budget.Take(allowed, now);
        run.taken += allowed;
    }
    return run;
}

// Over ten seconds of flood the reader takes the burst and the line's bytes per second,
// at every speed, the odd ones included; a speed of none keeps the last one.
TEST(InputBudget, AFloodIsTakenAtTheLinesSpeedAfterTheBurst) {
    struct Case {
        long bitsPerSecond;
        long bytesPerSecond;
    };
    const Case cases[] = {{300, 30}, {2400, 240}, {14400, 1440}, {38400, 3840}, {115200, 11520},
                          {0, 11520}, {-5, 11520}, {5, 1}};
    for (const Case& c : cases) {
        InputBudget budget;
        budget.SetSpeed(c.bitsPerSecond);
        EXPECT_EQ(budget.BytesPerSecond(), c.bytesPerSecond) << c.bitsPerSecond;
        const Taken run = ReadEveryMs(budget, 1000, 10'000);
        const std::uint64_t expected = InputBudget::kBurst + 10 * static_cast<std::uint64_t>(c.bytesPerSecond);
        // Within a batch (a twentieth of a second) of the line's rate.
        const std::uint64_t batch = static_cast<std::uint64_t>(c.bytesPerSecond) / 20 + 1;
        EXPECT_LE(run.taken, expected) << c.bitsPerSecond;
        EXPECT_GE(run.taken + batch, expected) << c.bitsPerSecond;
    }
}

// Typing and a pasted liner never meet the budget: the burst is there at once and after
// any pause, and a quiet spell does not save up more than the burst.
TEST(InputBudget, TheBurstIsThereAtOnceAndRefillsOnlyToItself) {
    InputBudget budget;
    budget.SetSpeed(2400);
    EXPECT_EQ(budget.Allowance(5), InputBudget::kBurst);
    EXPECT_EQ(budget.HeldMs(5), -1);
    budget.Take(200, 5);
    EXPECT_EQ(budget.Allowance(5), InputBudget::kBurst - 200);
    EXPECT_EQ(budget.HeldMs(5), -1) << "a budget not run out holds nothing";
    // 240 bytes a second: 100 ms give 24.
    EXPECT_EQ(budget.Allowance(105), InputBudget::kBurst - 200 + 24);
    EXPECT_EQ(budget.Allowance(3'600'000), InputBudget::kBurst) << "an hour of quiet";
    // A clock that steps back gives nothing and breaks nothing.
    budget.Take(InputBudget::kBurst, 3'600'000);
    EXPECT_EQ(budget.Allowance(10), 0u);
    EXPECT_EQ(budget.Allowance(10 + 1000), 240u);
}

// Once run out, the budget opens again for a batch, not for each byte as it trickles in:
// the reader is told how long to sleep, and a flood wakes it twenty times a second.
TEST(InputBudget, ARunOutBudgetWaitsForABatchAndSaysHowLong) {
    InputBudget budget;
    budget.SetSpeed(38400);  // 3840 bytes a second, batches of 192
    budget.Take(budget.Allowance(0), 0);
    EXPECT_EQ(budget.Allowance(0), 0u);
    EXPECT_EQ(budget.HeldMs(0), 50);
    EXPECT_EQ(budget.Allowance(10), 0u) << "38 bytes have come, not a batch";
    EXPECT_EQ(budget.HeldMs(10), 40);
    EXPECT_EQ(budget.HeldMs(50), 0);
    EXPECT_EQ(budget.Allowance(50), 192u);

    // A reader that sleeps as long as it is told.
    std::uint64_t now = 100;
    int wakes = 0;
    std::uint64_t taken = 0;
    while (now < 10'100) {
        const std::size_t allowed = budget.Allowance(now);
        budget.Take(allowed, now);
        taken += allowed;
        const int held = budget.HeldMs(now);
        ASSERT_GT(held, 0);
        now += static_cast<std::uint64_t>(held);
        ++wakes;
    }
    EXPECT_LE(wakes, 10 * 20 + 1);
    EXPECT_GE(taken + 192, 10u * 3840);
}

}  // namespace
