#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/records.h"
#include "console/environment.h"
#include "door/session/caller_replies.h"
#include "door/session/startup.h"
#include "platform/lines/line.h"
#include "platform/lines/memory_line.h"
#include "platform/runtime/command_line.h"
#include "session_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Start-up in a directory of its own: MURVANE.CFG (drop files in the same directory),
// a control file and, where a test wants one, a drop file, with the door's command line.
class StartupTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        WallSettings settings{};
        Write("MURVANE.CFG", std::string(reinterpret_cast<const char*>(&settings), sizeof settings));
        doorSession.graphicsMode = 0;
        // Time enough for the start-up waits, which keep the time limit too.
        doorSession.minutesAllowed = 60;
        fossil.InstallAs(CommDriver::FossilDriver);
        digi.InstallAs(CommDriver::DigiDriver);
    }

    void Write(const std::string& name, const std::string& bytes) const {
        // Binary mode keeps the line ends and the raw settings bytes as given. The temporary
        // stream closes at the end of the statement, so the file is complete before start-up reads
        // it; an existing file is replaced.
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }

    // A remote caller on COM1 of a DOOR.SYS at the given speed; the line behind COM1 is
    // in memory, so nothing looks for a serial device.
    void RemoteCaller(const std::string& controlLines, const std::string& speed = "2400") {
        Write("MURVANE.DAT", "BBSTYPE DOORSYS\r\n" + controlLines);
        std::string doorSys = "COM1:\r\n\r\n\r\n\r\n" + speed + "\r\n";
        for (int line = 6; line <= 9; ++line) doorSys += "\r\n";
        doorSys += "ann lee\r\n";
        for (int line = 11; line <= 18; ++line) doorSys += "\r\n";
        doorSys += "30\r\nGR\r\n";
        Write("DOOR.SYS", doorSys);
        SetComLine(1, std::make_unique<MemoryLine>());
    }

    // Gives nullopt when start-up returns to its caller, or the exit code when it halts the door.
    static std::optional<int> Start() {
        return CatchHalt([] { StartSession("MURVANE.DAT"); });
    }

    PortDouble fossil;
    PortDouble digi;
    TempDir temp{"murvane-startup"};
    // Refers into temp and so has to stay declared after it: members are initialised in the order
    // of declaration.
    const fs::path& dir = temp.path;
};

TEST_F(StartupTest, ALocalSessionStartsWithTheDefaultsAndTouchesNoPort) {
    Write("MURVANE.DAT", "BBSTYPE LOCAL\r\n");
    // Start-up takes its start time from this clock, down to the second; the 42 hundredths have no
    // place in it.
    SetFakeClock(TimeOfDay{9, 30, 15, 42});
    ASSERT_EQ(Start(), std::nullopt);

    const DoorSession& s = doorSession;
    EXPECT_EQ(s.dropFileKind, kLocal);
    EXPECT_TRUE(s.localMode);
    EXPECT_EQ(s.node, 1);
    EXPECT_EQ(s.maxMinutes, 999);
    EXPECT_EQ(s.minutesAllowed, 120);
    EXPECT_EQ(s.minutesAdjust, 0);
    EXPECT_EQ(s.graphicsMode, kAnsi);
    EXPECT_EQ(s.userFirstName, "LOCAL");
    EXPECT_EQ(s.statusForeground, 7);
    EXPECT_EQ(s.statusBackground, 1);
    EXPECT_TRUE(s.statusLineOn);
    EXPECT_TRUE(s.localColour);
    EXPECT_EQ(s.startTime.hour, 9);
    EXPECT_EQ(s.startTime.minute, 30);
    EXPECT_EQ(s.startTime.second, 15);
    EXPECT_EQ(ConsoleWindowTop(), 1);
    EXPECT_EQ(ConsoleWindowBottom(), 24);
    EXPECT_EQ(Row(1), "No Multiplexer Detected");
    EXPECT_EQ(ConsoleTextColour(), 7);

    // The end of the program runs EndSession, which leaves the port alone.
    EXPECT_EQ(CatchHalt([] { Halt(0); }), 0);
    // Looks at all three drivers, since a call on one that was not selected would be wrong too.
    for (const PortDouble* driver : {&port, &fossil, &digi}) {
        EXPECT_TRUE(driver->Log().empty());
        EXPECT_EQ(driver->Sent(), "");
    }
}

TEST_F(StartupTest, ALocalSessionWithTheRipSwitchIsRipWithoutAQuery) {
    Write("MURVANE.DAT", "BBSTYPE LOCAL\r\n");
    SetCommandLine(std::vector<std::string>{"/R"});
    ASSERT_EQ(Start(), std::nullopt);
    EXPECT_EQ(doorSession.graphicsMode, kRip);
    EXPECT_EQ(port.Sent(), "");
    // The environment report stands on the first row, so no RIP check was announced above it.
    EXPECT_EQ(Row(1), "No Multiplexer Detected");
}

TEST_F(StartupTest, ALocalSessionWithFossilLeavesAnEmptyDescriptionLine) {
    Write("MURVANE.DAT", "BBSTYPE LOCAL\r\nFOSSIL\r\n");
    fossil.SetDescription("Some FOSSIL driver");
    ASSERT_EQ(Start(), std::nullopt);
    EXPECT_EQ(Row(1), "No Multiplexer Detected");
    // The description is not shown, yet its line end is: the cursor stands on row 3. The driver
    // itself is not called.
    EXPECT_EQ(Row(2), "");
    EXPECT_EQ(ConsoleWhereY(), 3);
    EXPECT_TRUE(fossil.Log().empty());
}

TEST_F(StartupTest, ARemoteSessionOpensThePortAtTheLockedSpeedAndClosesItAtTheEnd) {
    RemoteCaller("LOCKBAUD 19200\r\n");
    ASSERT_EQ(Start(), std::nullopt);
    EXPECT_FALSE(doorSession.localMode);
    EXPECT_EQ(doorSession.userFirstName, "ANN");
    EXPECT_EQ(doorSession.userLastName, "LEE");
    EXPECT_EQ(port.Log(), (std::vector<std::string>{"open 1", "speed 19200"}));
    // No answer to the RIP query leaves the drop file's mode; the status colours become
    // the current ones at mode 3 (the foreground is 7 already), then the environment
    // report's colours follow.
    EXPECT_EQ(doorSession.graphicsMode, kAnsi);
    EXPECT_EQ(port.Sent(), "\x1b[0;30m\r\n\x1b[!\x1b[6n\r\n\x1b[44m\x1b[32;40m\x1b[0m");
    EXPECT_EQ(Row(1), "Opening \"DOOR.SYS\".");
    EXPECT_EQ(Row(2), "");
    EXPECT_EQ(Row(3), "Checking for RIP");
    EXPECT_EQ(Row(4), "");
    EXPECT_EQ(Row(5), "No Multiplexer Detected");

    port.ClearRecords();
    EXPECT_EQ(CatchHalt([] { Halt(0); }), 0);
    EXPECT_EQ(port.Log(), (std::vector<std::string>{"drain", "close 1"}));
}

TEST_F(StartupTest, TheCallersSpeedIsUsedWhenNoneIsLocked) {
    RemoteCaller("", "2400");
    ASSERT_EQ(Start(), std::nullopt);
    EXPECT_EQ(port.Log(), (std::vector<std::string>{"open 1", "speed 2400"}));
}

TEST_F(StartupTest, AnXfossilPortIsDrainedButLeftOpen) {
    doorSession.localMode = false;
    doorSession.comPort = 2;
    // Sets up by hand what an opened port leaves behind. With fossilNoInit the log ends at the
    // drain, but portOpened is cleared all the same.
    startupState.portOpened = true;
    commState.fossilNoInit = true;
    SetActiveDriver(CommDriver::FossilDriver);
    EndSession();
    EXPECT_EQ(fossil.Log(), (std::vector<std::string>{"drain"}));
    EXPECT_FALSE(startupState.portOpened);
}

// One driver that fails to open. The test reads rows at index row - 2 for rows 2 to 4, so the list
// needs three entries, with "" for an empty row.
struct DriverFailure {
    const char* name;
    const char* controlLine;
    std::vector<std::string> rows;  // rows 2 to 4 of the local screen, below the notice
};

class DriverFailureTest : public StartupTest,
                          public ::testing::WithParamInterface<DriverFailure> {};

TEST_P(DriverFailureTest, APortThatDoesNotOpenEndsTheDoorWithTheDriversMessage) {
    RemoteCaller(GetParam().controlLine);
    // All three refuse, so the case fails whichever driver its control line selects.
    for (PortDouble* driver : {&port, &fossil, &digi}) driver->SetOpenResult(false);
    const std::uint64_t before = MonotonicMs();
    EXPECT_EQ(Start(), 0);
    // The door halts with code 0 after exactly three seconds of fake time, with or without a
    // message.
    EXPECT_EQ(MonotonicMs() - before, 3000u);
    for (int row = 2; row <= 4; ++row)
        EXPECT_EQ(Row(row), GetParam().rows[static_cast<std::size_t>(row - 2)]) << "row " << row;
    EXPECT_EQ(port.Sent() + fossil.Sent() + digi.Sent(), "");
}

// The Fossil text runs over rows 3 and 4; the built-in driver shows no message at all.
INSTANTIATE_TEST_SUITE_P(
    Drivers, DriverFailureTest,
    ::testing::Values(
        DriverFailure{"Fossil", "FOSSIL\r\n",
                      {"", "Fossil was not initialized properly! You should change to INTERNAL",
                       "communications routines."}},
        DriverFailure{"Digi", "DIGI\r\n", {"", "DigiDriver was not initialized properly!", ""}},
        DriverFailure{"Uart", "", {"", "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RipReply {
    const char* name;
    const char* reply;  // queued once the query has gone out
    bool rip;
    std::size_t left;   // reply bytes still waiting afterwards
};

class DetectRipTest : public StartupTest, public ::testing::WithParamInterface<RipReply> {};

TEST_P(DetectRipTest, TheAnswerToTheQueryDecides) {
    doorSession.localMode = false;
    port.OnSend([this](std::uint8_t b) {
        if (b == '!') port.QueueInput(GetParam().reply);
    });
    EXPECT_EQ(DetectRip(), GetParam().rip);
    EXPECT_EQ(port.Sent(), "\x1b[0;30m\r\n\x1b[!\x1b[6n\r\n");
    EXPECT_EQ(port.InputLeft(), GetParam().left);
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(Row(2), "Checking for RIP");
    EXPECT_EQ(Row(3), GetParam().rip ? "Rip Detected" : "");
    // The closing line end is the only one after the answer: no blank line follows.
    EXPECT_EQ(ConsoleWhereY(), 4);
    EXPECT_EQ(ConsoleWhereX(), 1);
}

// LongReply has 19 bytes: 14 are read, 1 is dropped and 4 stay. The short replies are used up as
// well, although they do not count as RIP.
INSTANTIATE_TEST_SUITE_P(
    Replies, DetectRipTest,
    ::testing::Values(RipReply{"RipScrip", "RIPSCRIP015400", true, 0},
                      // Fourteen bytes end the wait, and one more is dropped.
                      RipReply{"LongReply", "RIPSCRIP01540012345", true, 4},
                      RipReply{"TwoBytes", "RI", false, 0},
                      RipReply{"Ansi", "\x1b[0n", false, 0},
                      RipReply{"Silence", "", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The same 222 ms and 667 passes of 2 ms that the wait always took, measured on the clock.
TEST_F(StartupTest, ASilentTerminalIsWaitedForAsLongAsEver) {
    doorSession.localMode = false;
    const std::uint64_t before = MonotonicMs();
    EXPECT_FALSE(DetectRip());
    EXPECT_EQ(MonotonicMs() - before, 222u + 667u * 2u);
}

TEST_F(StartupTest, CarrierLostDuringTheQueryEndsTheDoor) {
    doorSession.localMode = false;
    port.SetCarrier(false);
    EXPECT_EQ(CatchHalt([] { DetectRip(); }), 0);
}

TEST_F(StartupTest, ALocalSessionIsNeverQueried) {
    doorSession.localMode = true;
    EXPECT_FALSE(DetectRip());
    EXPECT_EQ(port.Sent(), "");
    // Row 2 is where the notice of the check would stand.
    EXPECT_EQ(Row(2), "");
}

// CHARSET AUTO: the glyph, the cursor query and the erase go out before the RIP query;
// the terminal's answer decides, and none of it is left as keys.
struct ProbeCase {
    const char* name;
    const char* report;  // the answer to each cursor query, or none
    bool utf8;
    const char* erase;   // over the columns the glyph took
};

class CharsetProbeTest : public StartupTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(CharsetProbeTest, TheCursorColumnDecides) {
    RemoteCaller("CHARSET AUTO\r\n");
    port.OnSend([this](std::uint8_t b) {
        if (b == 'n') port.QueueInput(GetParam().report);
    });
    const std::uint64_t before = MonotonicMs();
    ASSERT_EQ(Start(), std::nullopt);
    EXPECT_EQ(doorSession.callerCharset, GetParam().utf8 ? LineCharset::Utf8 : LineCharset::Cp437);
    EXPECT_EQ(startupState.cursorAnswers, *GetParam().report != 0);
    EXPECT_EQ(port.Sent().substr(0, 8), "\r\xE2\xA0\xA0\x1b[6n");
    const std::string erased = GetParam().erase + std::string("\x1b[0;30m");
    EXPECT_EQ(port.Sent().substr(8, erased.size()), erased);
    EXPECT_NE(port.Sent().find("\x1b[!\x1b[6n\r\n"), std::string::npos);
    EXPECT_EQ(port.InputLeft(), 0u);
    EXPECT_EQ(doorSession.graphicsMode, kAnsi);
    const std::uint64_t took = MonotonicMs() - before;
    if (*GetParam().report != 0) {
        // Both answers come at once: no half-second wait, no RIP wait.
        EXPECT_LT(took, 50u);
    } else {
        // Half a second more than the RIP query's own wait, at most.
        EXPECT_LE(took, 500u + 222u + 667u * 2u + 10u);
        EXPECT_GE(took, 500u + 222u + 666u * 2u);
    }
}

// The glyph is written from column 1. A UTF-8 terminal shows one character and reports column 2;
// one that shows three bytes as three characters reports column 4. Only column 2 means UTF-8. The
// erase covers the columns taken, two for column 3, and falls back to three spaces for column 80
// or silence.
INSTANTIATE_TEST_SUITE_P(
    Answers, CharsetProbeTest,
    ::testing::Values(ProbeCase{"Utf8Terminal", "\x1b[1;2R", true, "\r \r"},
                      ProbeCase{"Cp437Terminal", "\x1b[1;4R", false, "\r   \r"},
                      ProbeCase{"TwoColumns", "\x1b[1;3R", false, "\r  \r"},
                      ProbeCase{"FarRight", "\x1b[1;80R", false, "\r   \r"},
                      ProbeCase{"Silent", "", false, "\r   \r"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, CharsetUtf8AsksNothing) {
    RemoteCaller("CHARSET UTF8\r\n");
    ASSERT_EQ(Start(), std::nullopt);
    EXPECT_EQ(doorSession.callerCharset, LineCharset::Utf8);
    EXPECT_EQ(port.Sent(), "\x1b[0;30m\r\n\x1b[!\x1b[6n\r\n\x1b[44m\x1b[32;40m\x1b[0m");
}

TEST_F(StartupTest, ALocalSessionIsNeverProbed) {
    for (const char* charset : {"AUTO", "UTF8"}) {
        Write("MURVANE.DAT", std::string("BBSTYPE LOCAL\r\nCHARSET ") + charset + "\r\n");
        ASSERT_EQ(Start(), std::nullopt);
        EXPECT_EQ(doorSession.callerCharset, LineCharset::Cp437) << charset;
        EXPECT_EQ(port.Sent(), "") << charset;
    }
}

struct CursorRipCase {
    const char* name;
    const char* answer;  // queued once the cursor query after the RIP query has gone out
    bool rip;
    const char* keys;    // what the caller's keys hold afterwards
    std::uint64_t maxMs; // the wait, at most
};

class CursorRipTest : public StartupTest, public ::testing::WithParamInterface<CursorRipCase> {};

// Whatever the character set, the cursor query follows the RIP query and its report ends
// the wait; a report the wait did not see is taken out of the keys when it comes.
TEST_P(CursorRipTest, TheCursorReportEndsTheWait) {
    const CursorRipCase& c = GetParam();
    for (const std::uint8_t charset : {kCharsetCp437, kCharsetUtf8, kCharsetAuto}) {
        SCOPED_TRACE(int{charset});
        CallerRepliesReset();
        port.ClearRecords();
        ConsoleClearWindow();
        ConsoleGotoXY(1, 1);
        doorSession.localMode = false;
        doorSession.charset = charset;
        int queries = 0;
        port.OnSend([&](std::uint8_t b) {
            if (b == 'n' && ++queries == 1) port.QueueInput(c.answer);
        });
        const std::uint64_t before = MonotonicMs();
        EXPECT_EQ(DetectRip(), c.rip);
        EXPECT_LE(MonotonicMs() - before, c.maxMs);
        EXPECT_EQ(port.Sent(), "\x1b[0;30m\r\n\x1b[!\x1b[6n\r\n");
        std::string keys;
        for (std::uint8_t k = 0; ReceiveRemoteKey(k);) keys += static_cast<char>(k);
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(Row(3), c.rip ? "Rip Detected" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, CursorRipTest,
    ::testing::Values(CursorRipCase{"ReportAlone", "\x1b[3;1R", false, "", 2},
                      CursorRipCase{"RipThenReport", "RIPSCRIP015400\x1b[3;1R", true, "", 2},
                      // Fourteen bytes end the wait and one more is dropped, as ever.
                      CursorRipCase{"LongRipThenReport", "RIPSCRIP01540012\x1b[3;1R", true, "2", 2},
                      CursorRipCase{"KeyAfterTheReport", "\x1b[3;1Ry", false, "y", 2},
                      CursorRipCase{"RipWithoutReport", "RIPSCRIP01540012345", true, "2345", 2},
                      CursorRipCase{"Silence", "", false, "", 222 + 667 * 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A terminal under load answers after the wait: the late RIP reply and report never
// reach the add question as keys (its "R" once ended the session there), and what the
// caller types around them does.
TEST_F(StartupTest, RepliesThatComeAfterTheWaitAreNeverKeys) {
    const struct {
        const char* name;
        const char* late;  // what comes after the wait, in two parts
        const char* more;
        const char* keys;
    } cases[] = {
        {"RipAndReport", "RIPSCRIP015400\x1b[24;1R", "n", "n"},
        {"ReportAlone", "\x1b[24;1R", "\r", "\r"},
        {"SplitReport", "\x1b[24", ";1Ry", "y"},
        {"KeysFirst", "yR", "\x1b[24;1R", "yR"},
        {"LikeARipReplyButNot", "RIPx", "", "RIPx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallerRepliesReset();
        doorSession.localMode = false;
        doorSession.charset = kCharsetCp437;
        EXPECT_FALSE(DetectRip());
        port.QueueInput(c.late);
        std::string keys;
        for (std::uint8_t k = 0; ReceiveRemoteKey(k);) keys += static_cast<char>(k);
        port.QueueInput(c.more);
        for (std::uint8_t k = 0; ReceiveRemoteKey(k);) keys += static_cast<char>(k);
        EXPECT_EQ(keys, c.keys);
    }
}

// An Esc or an "R" that only begins an owed answer is the caller's after a moment.
TEST_F(StartupTest, AHeldByteGoesOnAsAKeyAfterAMoment) {
    doorSession.localMode = false;
    EXPECT_FALSE(DetectRip());
    for (const char* typed : {"\x1b", "R"}) {
        port.QueueInput(typed);
        std::uint8_t k = 0;
        EXPECT_FALSE(ReceiveRemoteKey(k)) << typed;
        EXPECT_NE(MsUntilHeldBytesGo(), kNothingHeld);
        AdvanceFakeClock(300);
        ASSERT_TRUE(ReceiveRemoteKey(k)) << typed;
        EXPECT_EQ(k, static_cast<std::uint8_t>(typed[0]));
        EXPECT_EQ(MsUntilHeldBytesGo(), kNothingHeld);
    }
}

struct EnvironmentLine {
    MultitaskerKind kind;
    const char* line;
};

class EnvironmentLineTest : public StartupTest,
                            public ::testing::WithParamInterface<EnvironmentLine> {};

TEST_P(EnvironmentLineTest, NamesTheMultitasker) {
    environmentState.multitaskerKind = GetParam().kind;
    ShowEnvironment("");
    EXPECT_EQ(Row(1), GetParam().line);
    // The line is written in colour 2, and the text colour is back at 7 afterwards.
    EXPECT_EQ(ConsoleCellAt(1, 1).foreground, 2);
    EXPECT_EQ(ConsoleTextColour(), 7);
}

// The value 9 matches none of the kinds above it and gets the same line as no multitasker.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EnvironmentLineTest,
    ::testing::Values(EnvironmentLine{kNoMultitasker, "No Multiplexer Detected"},
                      EnvironmentLine{kDesqview, "DESQview Detected"},
                      EnvironmentLine{kWindows, "Windows 3.xx Detected"},
                      EnvironmentLine{kOs2, "OS/2 Detected"},
                      EnvironmentLine{kWindowsNt, "Win/NT Detected"},
                      EnvironmentLine{kDos5, "Dos 5.0 with Network Detected"},
                      EnvironmentLine{kDos5NoNetwork, "Dos 5.0+ Detected"},
                      EnvironmentLine{static_cast<MultitaskerKind>(9), "No Multiplexer Detected"}));

TEST_F(StartupTest, DosFiveKeepsItsNetworkSlicesOnlyWithTheSwitch) {
    Write("MURVANE.DAT", "BBSTYPE LOCAL\r\n");
    environmentState.multitaskerKind = kDos5;
    ASSERT_EQ(Start(), std::nullopt);
    EXPECT_EQ(environmentState.multitaskerKind, kDos5NoNetwork);
    EXPECT_EQ(Row(1), "Dos 5.0+ Detected");

    // Set again because the first start-up changed the kind to kDos5NoNetwork.
    environmentState.multitaskerKind = kDos5;
    SetCommandLine(std::vector<std::string>{"/W"});
    ASSERT_EQ(Start(), std::nullopt);
    EXPECT_EQ(environmentState.multitaskerKind, kDos5);
    EXPECT_EQ(Row(1), "Dos 5.0 with Network Detected");
}

TEST_F(StartupTest, TheDriverDescriptionFollowsInLightGreen) {
    doorSession.useFossil = true;
    ShowEnvironment("X00 FOSSIL driver");
    EXPECT_EQ(Row(2), "X00 FOSSIL driver");
    EXPECT_EQ(ConsoleCellAt(1, 2).foreground, 10);
}

}  // namespace
