#include <cstring>
#include <string>

#include "session_fixture.h"

namespace {

using namespace std::string_literals;

const std::string kF1 = "\0\x3b"s;
const std::string kF7 = "\0\x41"s;
const std::string kF8 = "\0\x42"s;
const std::string kF10 = "\0\x44"s;

class SupervisionTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        doorSession.userFirstName = "JOHN";
        doorSession.userLastName = "SMITH";
        doorSession.minutesAllowed = 5;
    }

    static std::string StatusText(int column, std::size_t length) {
        return ConsoleRowText(25).substr(static_cast<std::size_t>(column - 1), length);
    }
};

TEST_F(SupervisionTest, TheStatusLineShowsNameLabelAndClock) {
    MoveCursor(10, 5);
    SetColours(12, 2);
    UpdateStatusLine();
    EXPECT_EQ(StatusText(1, 11), "JOHN SMITH ");
    EXPECT_EQ(StatusText(19, 42), "Murvane 1.0 - Tobrell Productions - Node 1");
    EXPECT_EQ(StatusText(74, 7), "5:00   ");
    EXPECT_EQ(ConsoleCellAt(1, 25).foreground, 7);
    EXPECT_EQ(ConsoleCellAt(1, 25).background, 1);
    EXPECT_EQ(ConsoleCellAt(80, 25).background, 1);
    // The session's window, cursor and colours are as they were.
    EXPECT_EQ(ConsoleWindowTop(), 1);
    EXPECT_EQ(ConsoleWindowBottom(), 24);
    EXPECT_EQ(ConsoleWhereX(), 10);
    EXPECT_EQ(ConsoleWhereY(), 5);
    EXPECT_EQ(ConsoleTextColour(), 12);
    EXPECT_EQ(ConsoleBackground(), 2);
    EXPECT_EQ(port.Sent(), "\x1b[5;10f\x1b[1;31;42m");

    ClockRunsTo(TimeOfDay{12, 0, 1, 0});
    UpdateStatusLine();
    EXPECT_EQ(StatusText(74, 7), "4:59   ");
    ClockRunsTo(TimeOfDay{12, 4, 59, 0});
    UpdateStatusLine();
    EXPECT_EQ(StatusText(74, 7), "0:01   ");
}

TEST_F(SupervisionTest, TheLabelIsCentred) {
    doorSession.node = 200;
    UpdateStatusLine();
    EXPECT_EQ(StatusText(18, 44), "Murvane 1.0 - Tobrell Productions - Node 200");
}

TEST_F(SupervisionTest, F7TwiceAndF8OnceAddFiveMinutes) {
    UpdateStatusLine();
    ConsoleQueueKeys(kF7 + kF7 + kF8 + "x");
    std::uint8_t key = 0;
    GetKey(key);
    EXPECT_EQ(key, 'x');
    EXPECT_EQ(doorSession.minutesAdjust, 5);
    ClockRunsTo(TimeOfDay{12, 0, 1, 0});
    UpdateStatusLine();
    EXPECT_EQ(StatusText(74, 4), "9:59");
}

TEST_F(SupervisionTest, TakingAllTheTimeEndsTheSessionWithABareLineEnd) {
    bool chainRan = false;
    PushExitHandler([&] { chainRan = true; });
    UpdateStatusLine();
    port.ClearRecords();
    ConsoleQueueKeys(kF8 + "x");
    std::uint8_t key = 0;
    EXPECT_EQ(CatchHalt([&] { GetKey(key); }), 0);
    EXPECT_TRUE(chainRan);
    EXPECT_EQ(port.Sent(), "\r\n");
    EXPECT_EQ(doorSession.minutesAdjust, -5);
}

TEST_F(SupervisionTest, TimeUsedUpEndsAtTheNextUpdate) {
    ClockRunsTo(TimeOfDay{12, 4, 59, 0});
    EXPECT_EQ(CatchHalt([] { UpdateStatusLine(); }), std::nullopt);
    ClockRunsTo(TimeOfDay{12, 5, 0, 0});
    port.ClearRecords();
    EXPECT_EQ(CatchHalt([] { UpdateStatusLine(); }), 0);
    EXPECT_EQ(port.Sent(), "\r\n");
}

struct ElapsedCase {
    SessionTime later;
    SessionTime earlier;
    int hours, minutes, seconds;
};

TEST_F(SupervisionTest, ElapsedTime) {
    const ElapsedCase cases[] = {
        {{12, 10, 5}, {12, 0, 0}, 0, 10, 5},
        {{14, 0, 0}, {12, 30, 30}, 1, 29, 30},
        {{0, 3, 0}, {23, 58, 0}, 0, 5, 0},    // past midnight
        {{12, 5, 0}, {12, 10, 0}, 0, 0, 0},   // clock set back within the hour
        {{12, 0, 0}, {12, 0, 0}, 0, 0, 0},
    };
    for (const ElapsedCase& c : cases) {
        int h = -1, m = -1, s = -1;
        ElapsedTime(c.later, c.earlier, h, m, s);
        EXPECT_EQ(h, c.hours);
        EXPECT_EQ(m, c.minutes);
        EXPECT_EQ(s, c.seconds);
    }
}

TEST_F(SupervisionTest, ASessionRunsPastMidnight) {
    SetFakeClock(TimeOfDay{23, 58, 0, 0});
    doorSession.startTime = SessionTime{23, 58, 0};
    doorSession.minutesAllowed = 10;
    ClockRunsTo(TimeOfDay{0, 3, 0, 0});
    EXPECT_EQ(MinutesLeft(), 5);
    UpdateStatusLine();
    EXPECT_EQ(StatusText(74, 4), "5:00");
}

// A clock set back before the start neither ends the session nor shows more than the
// granted time.
TEST_F(SupervisionTest, AClockSetBackCountsAsNoTimeElapsed) {
    doorSession.startTime = SessionTime{12, 10, 0};
    SetFakeClock(TimeOfDay{12, 5, 0, 0});
    EXPECT_EQ(MinutesLeft(), 5);
    EXPECT_EQ(CatchHalt([] { UpdateStatusLine(); }), std::nullopt);
    EXPECT_EQ(StatusText(74, 7), "5:00   ");
}

// The clock is set while the session runs (an NTP step, the sysop's date command): only
// the time that really passed counts. A step back across an hour is no midnight wrap, a
// step back within the hour gives no minutes back, a step forward takes none; the time
// limit still ends the session when the granted minutes have run.
TEST_F(SupervisionTest, ASetClockNeitherEndsTheSessionNorGivesTimeBack) {
    struct Case {
        const char* label;
        TimeOfDay start;
        std::uint32_t runMs;
        TimeOfDay setTo;
        const char* clock;
    };
    const Case cases[] = {
        {"back one second across the hour", {11, 0, 0, 0}, 60'000, {10, 59, 59, 0}, "4:00"},
        {"back within the hour", {12, 0, 0, 0}, 180'000, {12, 1, 0, 0}, "2:00"},
        {"back before the start", {12, 10, 0, 0}, 30'000, {12, 5, 0, 0}, "4:30"},
        {"forward two hours", {12, 0, 0, 0}, 60'000, {14, 0, 0, 0}, "4:00"},
        {"back past midnight", {0, 0, 30, 0}, 60'000, {23, 59, 59, 0}, "4:00"},
    };
    for (const Case& c : cases) {
        SupervisionReset();
        UseFakeClock(c.start);
        doorSession.startTime = SessionTime{c.start.hour, c.start.minute, c.start.second};
        doorSession.startClockMs = MonotonicMs();
        AdvanceFakeClock(c.runMs);
        SetFakeClock(c.setTo);
        EXPECT_EQ(MinutesLeft(), static_cast<std::int16_t>(5 - c.runMs / 60'000)) << c.label;
        EXPECT_EQ(CatchHalt([] { UpdateStatusLine(); }), std::nullopt) << c.label;
        EXPECT_EQ(StatusText(74, 4), std::string(c.clock) + std::string(4 - std::strlen(c.clock), ' '))
            << c.label;
        AdvanceFakeClock(5 * 60'000 - c.runMs - 1000);
        EXPECT_EQ(CatchHalt([] { UpdateStatusLine(); }), std::nullopt) << c.label;
        AdvanceFakeClock(1000);
        EXPECT_EQ(CatchHalt([] { UpdateStatusLine(); }), 0) << c.label;
    }
}

// More minutes than six characters hold: the clock reaches column 80 of the last row,
// which must not scroll the screen, and a clock longer still is cut there.
TEST_F(SupervisionTest, AWideClockDoesNotScroll) {
    const std::pair<std::int16_t, const char*> cases[] = {{999, "1004:00"}, {32000, "32005:0"}};
    for (const auto& [allowed, shown] : cases) {
        ConsoleClearWindow();
        MoveCursor(1, 1);
        WriteText("first row");
        MoveCursor(1, 24);
        WriteText("last row");
        supervisionState.statusRedraw = true;
        doorSession.minutesAllowed = allowed;
        doorSession.minutesAdjust = 5;
        UpdateStatusLine();
        EXPECT_EQ(StatusText(74, 7), shown);
        EXPECT_EQ(Row(1), "first row");
        EXPECT_EQ(Row(24), "last row");
        EXPECT_EQ(StatusText(1, 10), "JOHN SMITH");
    }
}

TEST_F(SupervisionTest, F1TogglesTheKeyHelp) {
    const std::string help =
        " F1=Help Toggle \xB3 F2=Chat \xB3 F7=+5Min \xB3 F8=-5Min \xB3 F10=Eject \xB3";
    UpdateStatusLine();
    ConsoleQueueKeys(kF1 + "x");
    std::uint8_t key = 0;
    GetKey(key);
    EXPECT_EQ(Row(25).substr(0, help.size()), help);
    EXPECT_TRUE(supervisionState.helpShown);
    // The update while the help is shown keeps it and brings back the clock.
    UpdateStatusLine();
    EXPECT_EQ(Row(25).substr(0, help.size()), help);
    EXPECT_EQ(StatusText(74, 4), "5:00");
    // The second F1 writes the help once more; the next update puts name and label back.
    ToggleHelp();
    EXPECT_EQ(Row(25).substr(0, help.size()), help);
    EXPECT_FALSE(supervisionState.helpShown);
    UpdateStatusLine();
    EXPECT_EQ(StatusText(1, 10), "JOHN SMITH");
    EXPECT_EQ(StatusText(74, 4), "5:00");
}

TEST_F(SupervisionTest, WithoutTheStatusLineF1StillWritesTheHelp) {
    doorSession.statusLineOn = false;
    ConsoleQueueKeys(kF1 + "x");
    std::uint8_t key = 0;
    EXPECT_EQ(CatchHalt([&] { GetKey(key); }), std::nullopt);
    EXPECT_EQ(Row(25).substr(0, 15), " F1=Help Toggle");
}

TEST_F(SupervisionTest, F10SaysGoodbyeAndEnds) {
    bool chainRan = false;
    PushExitHandler([&] { chainRan = true; });
    ConsoleQueueKeys(kF10);
    std::uint8_t key = 0;
    EXPECT_EQ(CatchHalt([&] { GetKey(key); }), 0);
    EXPECT_TRUE(chainRan);
    EXPECT_EQ(port.Sent(),
              "\r\n\r\n\x1b[1;37mThe SYSOP has terminated the game and is returning you to the BBS!");
}

// A line that takes `room` bytes and then nothing: each later byte waits as the real
// drivers do, asking the port interface on every turn whether the wait is over, while the
// clock runs 100 ms a turn. A wait that is never over gives up after a thousand turns, so
// a failing test ends.
struct StuckDriver {
    static inline int room = 0;
    static inline int turns = 0;
    static inline std::string sent;

    static void Send(std::uint8_t byte) {
        if (room > 0) {
            --room;
            sent.push_back(static_cast<char>(byte));
            return;
        }
        for (int turn = 0; turn < 1000; ++turn) {
            ++turns;
            if (SendWaitOver()) return;
            AdvanceFakeClock(100);
        }
    }
    static bool Carrier() { return true; }
    static bool Open(std::uint8_t) { return true; }
    static void Close(std::uint8_t) {}
    static std::uint8_t Receive() { return 0; }
    static bool Waiting() { return false; }
    static void Speed(std::int32_t) {}
    static void Nothing() {}
    static void Info(std::uint16_t&, std::uint16_t&, std::uint16_t&, std::uint16_t&, std::string&) {}

    static void Install(int bytes) {
        room = bytes;
        turns = 0;
        sent.clear();
        static constexpr PortDriverContract contract{Open, Close, Send, Receive, Waiting,
                                                     Carrier, Speed, Nothing, Nothing, Info};
        SetDriverContract(CommDriver::UartDriver, contract);
        SetSendWaitCheck(EnforceTimeLimit);
    }
};

// A caller who stops reading holds the door in a send wait: the time limit ends it there,
// when the minute is used up, and the goodbye line end waits no more.
TEST_F(SupervisionTest, TheTimeLimitEndsASendWait) {
    doorSession.minutesAllowed = 1;
    bool chainRan = false;
    PushExitHandler([&] { chainRan = true; });
    StuckDriver::Install(10);
    AdvanceFakeClock(30'000);
    EXPECT_EQ(CatchHalt([] { WriteText(std::string(100, 'w')); }), 0);
    EXPECT_TRUE(chainRan);
    EXPECT_EQ(StuckDriver::sent, std::string(10, 'w'));
    EXPECT_EQ(StuckDriver::turns, 301 + 2) << "turns until the one at 60 s, then one for each byte of the line end";
}

// The time limit holds with the status line off too, in a send wait as at a key wait.
TEST_F(SupervisionTest, WithoutTheStatusLineTheTimeLimitStillEndsASendWait) {
    doorSession.statusLineOn = false;
    doorSession.minutesAllowed = 1;
    StuckDriver::Install(0);
    AdvanceFakeClock(120'000);
    EXPECT_EQ(CatchHalt([] { WriteChar('w'); }), 0);
    EXPECT_EQ(supervisionState.ending, SupervisionEnd::TimeUp);
    EXPECT_EQ(StuckDriver::turns, 1 + 2) << "the turn that finds the time up, then one for each byte of the line end";
}

TEST_F(SupervisionTest, TheAdjustmentSaturates) {
    doorSession.minutesAdjust = 32765;
    std::uint8_t key = 0;
    SysopKey(key, 7);
    EXPECT_EQ(doorSession.minutesAdjust, 32767);
    doorSession.minutesAdjust = -32765;
    SysopKey(key, 8);
    EXPECT_EQ(doorSession.minutesAdjust, -32768);
}

}  // namespace
