#include <functional>
#include <string>

#include "console/backend.h"
#include "session_fixture.h"

namespace {

using namespace std::string_literals;

const std::string kF7 = "\0\x41"s;

class InputTest : public SessionTest {};

// A line on which the caller types one key once the wait loop has tested the carrier a
// given number of times; the loop tests it once per pass, so this counts passes.
struct PacedLine {
    static inline int passes = 0;
    static inline int keyAtPass = 0;
    static inline bool delivered = false;
    static inline std::function<void(int)> onPass;

    static bool Carrier() {
        ++passes;
        if (onPass) onPass(passes);
        return true;
    }
    static bool Waiting() { return !delivered && passes >= keyAtPass; }
    static std::uint8_t Receive() {
        delivered = true;
        return 'k';
    }
    static bool Open(std::uint8_t) { return true; }
    static void Close(std::uint8_t) {}
    static void Send(std::uint8_t) {}
    static void Speed(std::int32_t) {}
    static void Nothing() {}
    static void Info(std::uint16_t&, std::uint16_t&, std::uint16_t&, std::uint16_t&, std::string&) {}

    static void Install(int keyPass, std::function<void(int)> everyPass = {}) {
        passes = 0;
        keyAtPass = keyPass;
        delivered = false;
        onPass = std::move(everyPass);
        static constexpr PortDriverContract contract{Open, Close, Send, Receive, Waiting,
                                                     Carrier, Speed, Nothing, Nothing, Info};
        SetDriverContract(CommDriver::UartDriver, contract);
    }
};

// The status line and the time limit follow the clock, not the number of passes: the
// first pass looks, and the next look comes only once the second has changed.
TEST_F(InputTest, TheTimeLimitIsCheckedOnTheFirstPassAndOnceTheSecondChanges) {
    doorSession.minutesAllowed = 5;
    ClockRunsTo(TimeOfDay{12, 4, 59, 0});
    PacedLine::Install(5000, [](int pass) {
        if (pass == 2) AdvanceFakeClock(500);
        if (pass == 4) AdvanceFakeClock(600);
    });
    std::uint8_t key = 0;
    EXPECT_EQ(CatchHalt([&] { WaitKey(key); }), 0);
    // Pass 1 shows one second left; pass 4 is past 12:05:00. The last carrier test is the
    // closing line end's.
    EXPECT_EQ(PacedLine::passes, 4 + 1);
}

// The time the BBS granted holds with the status line off too: only the line is hidden.
TEST_F(InputTest, WithoutTheStatusLineTheTimeLimitStillHolds) {
    doorSession.statusLineOn = false;
    doorSession.minutesAllowed = 5;
    PacedLine::Install(5000, [](int pass) {
        if (pass == 2) AdvanceFakeClock(5 * 60 * 1000);
    });
    std::uint8_t key = 0;
    EXPECT_EQ(CatchHalt([&] { WaitKey(key); }), 0);
    EXPECT_EQ(supervisionState.ending, SupervisionEnd::TimeUp);
    EXPECT_EQ(PacedLine::passes, 2 + 1) << "the pass that finds the time up, then the goodbye's line end";
    EXPECT_EQ(Row(25), "");
}

// Every pass that finds nothing gives a time slice away, and the slice may sleep until
// the clock on the status line is due to change, the inactivity warning or end is due,
// or the time is up: nothing else needs the door awake. A clock that no terminal shows
// (the door runs headless) is not worth a wake.
TEST_F(InputTest, IdlePassesSleepUntilTheClockIsDue) {
    static constexpr auto kNothing = [] {};
    static constexpr ConsoleBackend kShown = {true, kNothing, [](bool) {}, kNothing, kNothing, [] { return -1; }};
    struct Case {
        bool statusOn;
        bool shown;  // a terminal shows the sysop's screen
        std::uint32_t sessionMs;  // how long the session has run
        std::uint32_t inactivitySeconds;
        int limit;
    };
    const Case cases[] = {
        {true, true, 0, 300, 1001},
        {true, true, 750, 300, 251},
        {true, false, 750, 300, 270'000},
        {false, true, 750, 300, 270'000},         // the warning, 30 s before the end
        {false, true, 750, 0, 3'600'000 - 750 + 1},  // the time limit's 60 minutes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.statusOn ? "status on" : "status off") + (c.shown ? ", shown" : ", headless") +
                     ", inactivity " + std::to_string(c.inactivitySeconds));
        if (c.shown) ConsoleUseBackend(&kShown);
        doorSession.statusLineOn = c.statusOn;
        doorSession.inactivitySeconds = c.inactivitySeconds;
        UseFakeClock(TimeOfDay{12, 0, 0, 0});
        AdvanceFakeClock(c.sessionMs);
        UseInstantIdle(true);
        PacedLine::Install(500);
        std::uint8_t key = 0;
        WaitKey(key);
        EXPECT_EQ(PacedLine::passes, 500);
        EXPECT_EQ(IdleWaitCount(), 499);
        EXPECT_EQ(LastIdleLimit(), c.limit);
        ConsoleStartHeadless();
    }
}

// A key wait in which nothing is typed warns the caller 30 seconds before the inactivity
// limit (half-way under a minute) and then ends the session as the time limit does, with
// the status line on or off; a key of the sysop's, a function key included, starts the
// count again.
TEST_F(InputTest, NothingTypedForTheInactivityLimitWarnsAndThenEnds) {
    const struct {
        std::uint32_t inactivitySeconds;
        bool statusOn;
        int sysopKeyAtPass;  // 0: none
        int warningPass, endPass;
    } cases[] = {
        {300, true, 0, 270, 300},
        {300, false, 0, 270, 300},
        {40, false, 0, 20, 40},
        {300, false, 200, 470, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("inactivity " + std::to_string(c.inactivitySeconds) + (c.statusOn ? " on" : " off") +
                     ", sysop key at " + std::to_string(c.sysopKeyAtPass));
        SupervisionReset();
        doorSession.statusLineOn = c.statusOn;
        doorSession.inactivitySeconds = c.inactivitySeconds;
        doorSession.minutesAllowed = 60;
        doorSession.minutesAdjust = 0;
        ConsoleClearWindow();
        doorSession.startClockMs = MonotonicMs();
        int warnedAt = 0;
        // A second a pass; the warning is looked for as each pass begins.
        PacedLine::Install(100'000, [&](int pass) {
            for (int row = 1; row < kScreenRows && warnedAt == 0; ++row)
                if (Row(row) == kInactivityWarning) warnedAt = pass - 1;
            if (pass == c.sysopKeyAtPass) ConsoleQueueKeys(kF7);
            AdvanceFakeClock(1000);
        });
        std::uint8_t key = 0;
        EXPECT_EQ(CatchHalt([&] { WaitKey(key); }), 0);
        EXPECT_EQ(supervisionState.ending, SupervisionEnd::Idle);
        // Each of the warning's two lines tests the carrier (a pass here) as it goes out.
        EXPECT_EQ(warnedAt, c.warningPass + 2);
        EXPECT_EQ(PacedLine::passes, c.endPass + 1) << "the pass that ends it, then the goodbye's line end";
    }
}

// Keys queued behind a function key are taken without a time slice in between.
TEST_F(InputTest, APassThatTookAKeyLooksAgainAtOnce) {
    UseInstantIdle(true);
    ConsoleQueueKeys("\0\x3dx"s);
    std::uint8_t key = 0;
    WaitKey(key);
    EXPECT_EQ(key, 'x');
    EXPECT_EQ(IdleWaitCount(), 0);
}

TEST_F(InputTest, ALocalKeyBeatsARemoteByteInTheSamePass) {
    port.QueueInput("r");
    ConsoleQueueKeys("l");
    std::uint8_t key = 0;
    WaitKey(key);
    EXPECT_EQ(key, 'l');
    EXPECT_TRUE(inputState.lastKeyRemote);
    EXPECT_EQ(port.InputLeft(), 0u);
}

TEST_F(InputTest, KeysCarryTheirSide) {
    std::uint8_t key = 0;
    port.QueueInput("\0r"s);
    WaitKey(key);
    EXPECT_EQ(key, 'r');
    EXPECT_TRUE(inputState.lastKeyRemote);
    ConsoleQueueKeys("l");
    WaitKey(key);
    EXPECT_EQ(key, 'l');
    EXPECT_FALSE(inputState.lastKeyRemote);
}

TEST_F(InputTest, OtherExtendedKeysAreDropped) {
    // F3 to F6, F9, Up, Left, then a plain key.
    ConsoleQueueKeys("\0\x3d\0\x3e\0\x3f\0\x40\0\x43\0\x48\0\x4bx"s);
    std::uint8_t key = 0;
    GetKey(key);
    EXPECT_EQ(key, 'x');
    EXPECT_EQ(doorSession.minutesAdjust, 0);
    EXPECT_FALSE(supervisionState.helpShown);
    EXPECT_EQ(port.Sent(), "");
}

TEST_F(InputTest, CtrlAAndCtrlNAreSwallowedFromBothSides) {
    std::uint8_t key = 0;
    port.QueueInput("\x01\x0e" "a");
    GetKey(key);
    EXPECT_EQ(key, 'a');
    ConsoleQueueKeys("\x01\x0e" "b");
    GetKey(key);
    EXPECT_EQ(key, 'b');
}

TEST_F(InputTest, TypedKeysOutsideTheTypedSetBecomeDots) {
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {
        {8, 8},     {9, 9},     {13, 13},   {32, 32},   {'A', 'A'}, {126, 126},
        {2, '.'},   {3, '.'},   {7, '.'},   {10, '.'},  {12, '.'},  {27, '.'},
        {31, '.'},  {127, 8},   {0xA8, '.'}, {255, '.'},
    };
    for (const auto& [typed, expected] : cases) {
        port.QueueInput(std::string(1, static_cast<char>(typed)));
        std::uint8_t key = 0;
        GetTypedKey(key);
        EXPECT_EQ(key, expected) << int{typed};
    }
}

// A code page 437 terminal sends the letters of code page 437 as their bytes, and a UTF-8
// caller's line hands them over as the same: a line keeps Ç to º for both and turns the
// rest of the upper half into dots.
TEST_F(InputTest, EveryCallerKeepsTheLettersOfTheUpperHalf) {
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {
        {0x80, 0x80}, {0x82, 0x82}, {0x9F, 0x9F}, {0xA4, 0xA4}, {0xA7, 0xA7},
        {0xA8, '.'},  {0xB0, '.'},  {0xE3, '.'},  {0xFF, '.'},
    };
    for (bool utf8 : {true, false}) {
        doorSession.callerCharset = utf8 ? LineCharset::Utf8 : LineCharset::Cp437;
        for (const auto& [typed, expected] : cases) {
            port.QueueInput(std::string(1, static_cast<char>(typed)));
            std::uint8_t key = 0;
            GetTypedKey(key);
            EXPECT_EQ(key, expected) << int{typed} << (utf8 ? " UTF-8" : " CP437");
        }
    }
}

// Only the caller's DEL is a backspace; the sysop's Backspace key already gives 8.
TEST_F(InputTest, ALocalDelStaysADot) {
    ConsoleQueueKeys("\x7f");
    std::uint8_t key = 0;
    GetTypedKey(key);
    EXPECT_EQ(key, '.');
}

TEST_F(InputTest, CarrierLostWhileWaitingEndsTheSession) {
    bool chainRan = false;
    PushExitHandler([&] { chainRan = true; });
    port.SetCarrier(false);
    ConsoleQueueKeys("x");
    std::uint8_t key = 0;
    EXPECT_EQ(CatchHalt([&] { WaitKey(key); }), 0);
    EXPECT_TRUE(chainRan);
    EXPECT_EQ(port.Sent(), "");
    EXPECT_EQ(Row(2), "Carrier Dropped, returning to BBS.");
}

TEST_F(InputTest, LocalModeNeitherReadsThePortNorTestsTheCarrier) {
    doorSession.localMode = true;
    port.SetCarrier(false);
    port.QueueInput("r");
    EXPECT_FALSE(KeyWaiting());
    ConsoleQueueKeys("l");
    EXPECT_TRUE(KeyWaiting());
    std::uint8_t key = 0;
    WaitKey(key);
    EXPECT_EQ(key, 'l');
    EXPECT_EQ(port.CarrierChecks(), 0);
    EXPECT_EQ(port.InputLeft(), 1u);
}

struct LineCase {
    const char* what;
    std::string keys;
    std::uint8_t maxLength;
    std::string result;
    std::string echo;
    std::string stackedAfter;
};

TEST_F(InputTest, ReadLineEditsLimitsAndStacks) {
    const LineCase cases[] = {
        {"limit", std::string(51, 'a') + "\b\r", 50, std::string(49, 'a'),
         std::string(50, 'a') + "\b \b\r\n", ""},
        {"stacked answers", "one;two\r", 50, "one", "one;two\r\n", "two"},
        {"trailing separator", "a;\r", 50, "a", "a;\r\n", ""},
        {"control keys", "\x01x\x0e\x02\r", 50, "x.", "x.\r\n", ""},
        {"backspace", "\bab\b\b\bc\r", 50, "c", "ab\b \b\b \bc\r\n", ""},
        {"tab", "a\tb\r", 50, "a\tb", "a\tb\r\n", ""},
        {"DEL as backspace", "typo fixX\x7f" "d\r", 50, "typo fixd", "typo fixX\b \bd\r\n", ""},
        {"DEL on an empty line", "\x7f" "a\r", 50, "a", "a\r\n", ""},
        {"empty", "\r", 50, "", "\r\n", ""},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        port.ClearRecords();
        inputState.stackedInput = "";
        port.QueueInput(c.keys);
        std::string line;
        ReadLine(line, c.maxLength);
        EXPECT_EQ(line, c.result);
        EXPECT_EQ(port.Sent(), c.echo);
        EXPECT_EQ(inputState.stackedInput.View(), c.stackedAfter);
    }
}

TEST_F(InputTest, AStackedAnswerComesWithoutWaiting) {
    port.QueueInput("one;two\r");
    std::string line;
    ReadLine(line, 50);
    port.ClearRecords();
    WhenIdle({});
    ReadLine(line, 50);
    EXPECT_EQ(line, "two");
    EXPECT_EQ(port.Sent(), "two\r\n");
}

TEST_F(InputTest, AStackedAnswerIsCutToTheLineItFills) {
    port.QueueInput("abc;defghi\r");
    std::string line;
    ReadLine(line, 50);
    ReadLine(line, 3);
    EXPECT_EQ(line, "def");
}

TEST_F(InputTest, TakeStackedInputSplitsAtTheFirstSeparator) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"A;B;C", "A", "B;C"},
        {";B", "", "B"},
        {"A", "A", ""},
        {"", "", ""},
    };
    for (const auto& [stacked, taken, left] : cases) {
        inputState.stackedInput = stacked;
        std::string text = "old";
        TakeStackedInput(text);
        EXPECT_EQ(text, taken) << stacked;
        EXPECT_EQ(inputState.stackedInput.View(), left) << stacked;
    }
}

}  // namespace
