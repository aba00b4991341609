/*
 * Pins down the clock's two readings, the time of day and the monotonic millisecond count, first
 * under a fake clock and then under the system's. The fake tests set a start time, let Delay or
 * AdvanceFakeClock move both readings together without waiting, and compare whole times as tuples
 * made by Fields. The real-clock tests can only check ranges and lower bounds.
 */
#include "platform/runtime/clock.h"
#include "support/program_state.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

auto Fields(const TimeOfDay& t) { return std::make_tuple(t.hour, t.minute, t.second, t.hundredths); }

class FakeClockTest : public ProgramTest {
protected:
};

TEST_F(FakeClockTest, DelayAdvancesAtOnce) {
    UseFakeClock({10, 59, 58, 50});
    const std::uint64_t before = MonotonicMs();
    // Two seconds on 10:59:58.50 carry through second, minute and hour to 11:00:00.50.
    Delay(2000);
    EXPECT_EQ(MonotonicMs() - before, 2000u);
    EXPECT_EQ(Fields(GetTimeOfDay()), std::make_tuple(11, 0, 0, 50));
    AdvanceFakeClock(150);
    // 150 ms are 15 hundredths, so 50 becomes 65.
    EXPECT_EQ(Fields(GetTimeOfDay()), std::make_tuple(11, 0, 0, 65));
}

TEST_F(FakeClockTest, TimeOfDayWrapsAtMidnight) {
    UseFakeClock({23, 59, 59, 0});
    Delay(1500);
    EXPECT_EQ(Fields(GetTimeOfDay()), std::make_tuple(0, 0, 0, 50));
    EXPECT_EQ(MonotonicMs(), 1500u);
}

TEST_F(FakeClockTest, SettingTheTimeLeavesTheMonotonicCount) {
    UseFakeClock({12, 0, 0, 0});
    AdvanceFakeClock(300);
    SetFakeClock({8, 30, 0, 0});
    EXPECT_EQ(Fields(GetTimeOfDay()), std::make_tuple(8, 30, 0, 0));
    // Still the 300 ms advanced above: setting the time back from noon to 8:30 must not touch this
    // count.
    EXPECT_EQ(MonotonicMs(), 300u);
    EXPECT_TRUE(FakeClockInUse());
    UseRealClock();
    EXPECT_FALSE(FakeClockInUse());
}

TEST(RealClock, ReadsTheLocalTimeOfDay) {
    UseRealClock();
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    const TimeOfDay t = GetTimeOfDay();
    EXPECT_LT(t.hour, 24);
    EXPECT_LT(t.minute, 60);
    EXPECT_LT(t.second, 60);
    EXPECT_LT(t.hundredths, 100);
    // The hour can only differ when the test runs across the turn of an hour.
    EXPECT_TRUE(t.hour == local.tm_hour || t.minute == 0);
}

TEST(RealClock, DelayWaitsAtLeastItsTime) {
    UseRealClock();
    const std::uint64_t before = MonotonicMs();
    Delay(20);
    EXPECT_GE(MonotonicMs() - before, 20u);
}

}  // namespace
