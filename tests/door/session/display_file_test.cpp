/*
 * Runs ShowDisplayFile on small files written for each case and checks which file it picks, which
 * bytes reach the caller, what the local screen shows and how a typed key pauses or ends the
 * display. Tests that need no timed key read the fixture's port. The others install TypingCaller
 * as the driver, which offers its key after an exact number of sent bytes. Steps given to WhenIdle
 * run while the door waits, which lets a test look at the output in the middle of a pause and then
 * type the key that ends it.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "door/session/display_file.h"
#include "session_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A caller who presses keys once a given number of bytes has reached the line.
struct TypingCaller {
    // The driver functions have no object to work on, so the state is static and outlives a test.
    // Install has to run before each display to clear it.
    static inline std::string sent;
    static inline std::size_t typeAfter = 0;
    static inline std::string keys;
    static inline int purges = 0;

    static void Send(std::uint8_t byte) {
        sent.push_back(static_cast<char>(byte));
    }
    // Counting sent bytes instead of time puts the key at an exact place in the file: with
    // typeAfter 40 it is seen between byte 40 and byte 41.
    static bool Waiting() { return sent.size() >= typeAfter && !keys.empty(); }
    // Must follow a Waiting that returned true, since an empty string has no front.
    static std::uint8_t Receive() {
        const std::uint8_t key = static_cast<std::uint8_t>(keys.front());
        keys.erase(0, 1);
        return key;
    }
    static bool Carrier() { return true; }
    static void Purge() { ++purges; }
    static bool Open(std::uint8_t) { return true; }
    static void Close(std::uint8_t) {}
    static void Speed(std::int32_t) {}
    static void Nothing() {}
    static void Info(std::uint16_t&, std::uint16_t&, std::uint16_t&, std::uint16_t&, std::string&) {}

    static void Install(std::size_t after, std::string typed) {
        sent.clear();
        typeAfter = after;
        keys = std::move(typed);
        purges = 0;
        // The entries go by position, so Purge has to stay next to last for the purge count to
        // work. Static storage keeps the table valid after Install returns.
        static constexpr PortDriverContract contract{Open, Close, Send, Receive, Waiting,
                                                     Carrier, Speed, Nothing, Purge, Info};
        SetDriverContract(CommDriver::UartDriver, contract);
    }
};

class DisplayFileTest : public SessionTest {
protected:
    // The directory is emptied first, or a HEADER.ANS left by an earlier case would win the next
    // choice. Each stream is closed at the end of its statement, so the content is on disk before
    // the display reads it.
    void Files(const std::map<std::string, std::string>& files) {
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
        for (const auto& [name, content] : files) std::ofstream(dir / name, std::ios::binary) << content;
    }

    TempDir temp{"murvane-display"};
    // Refers into temp and so has to be declared after it.
    const fs::path& dir = temp.path;
};

struct ChoiceCase {
    const char* what;
    std::uint8_t graphicsMode;
    std::map<std::string, std::string> files;
    const char* name;
    std::string shown;
};

// Mode 3 tries .ANS, .ASC, then the bare name. Mode 4 puts .MUS before .ANS, mode 5 the other way
// round, and mode 1 passes over .ANS. A name that already has a dot is taken as it stands. When
// nothing fits, the file ERROR is shown, and without that the message naming the file.
TEST_F(DisplayFileTest, TheGraphicsModeChoosesTheFile) {
    const std::string missing = "File HEADER missing - please inform sysop\r\n";
    const ChoiceCase cases[] = {
        {"ANSI before ASCII", 3, {{"HEADER.ANS", "ans"}, {"HEADER.ASC", "asc"}, {"HEADER", "none"}}, "HEADER", "ans"},
        {"ASCII next", 3, {{"HEADER.ASC", "asc"}, {"HEADER", "none"}}, "HEADER", "asc"},
        {"no extension last", 3, {{"HEADER", "none"}}, "HEADER", "none"},
        {"RIP prefers ANSI to music", 5, {{"HEADER.ANS", "ans"}, {"HEADER.MUS", "mus"}}, "HEADER", "ans"},
        {"music first", 4, {{"HEADER.ANS", "ans"}, {"HEADER.MUS", "mus"}}, "HEADER", "mus"},
        {"plain text never takes ANSI", 1, {{"HEADER.ANS", "ans"}}, "HEADER", missing},
        {"the fall-back", 1, {{"HEADER.ANS", "ans"}, {"ERROR", "error"}}, "HEADER", "error"},
        {"a mode above RIP", 9, {{"HEADER.ASC", "asc"}}, "HEADER", "asc"},
        {"names in any case", 3, {{"header.ans", "ans"}}, "HEADER", "ans"},
        {"a name with a dot", 3, {{"HEADER.TXT", "txt"}, {"HEADER.ANS", "ans"}}, "HEADER.TXT", "txt"},
        {"a name with a dot, missing", 3, {{"HEADER.ANS", "ans"}}, "HEADER.TXT",
         "File HEADER.TXT missing - please inform sysop\r\n"},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        Files(c.files);
        doorSession.graphicsMode = c.graphicsMode;
        // The port's record grows from case to case, so it is cleared to compare this file alone.
        port.ClearRecords();
        ShowDisplayFile(c.name);
        EXPECT_EQ(port.Sent(), c.shown);
        // Has to be off again even when no file was found, or later output would still be
        // interpreted on the local screen.
        EXPECT_FALSE(outputState.interpretLocally);
    }
}

// The escape sequences colour the local screen (1;31 becomes 12) without appearing there, while
// 0xDB and "`4" arrive as plain characters on both sides. The art's own reset leaves colour 7, so
// nothing is added to the bytes sent.
TEST_F(DisplayFileTest, BytesGoRawToTheCallerAndInterpretedToTheSysop) {
    const std::string art = "\x1b[1;31mA\r\n\xDB\x1b[0m`4";
    Files({{"HEADER.ANS", art}});
    ShowDisplayFile("HEADER");
    EXPECT_EQ(port.Sent(), art);
    EXPECT_EQ(ConsoleCellAt(1, 1).ch, 'A');
    EXPECT_EQ(ConsoleCellAt(1, 1).foreground, 12);
    EXPECT_EQ(ConsoleCellAt(1, 2).ch, 0xDB);
    EXPECT_EQ(Row(2), "\xDB`4");
    EXPECT_EQ(outputState.currentForeground, 7);
}

// Colour 12 is still set when the file ends, so a reset follows its last byte.
TEST_F(DisplayFileTest, TheDefaultColourComesBackAfterwards) {
    Files({{"HEADER.ANS", "x"}});
    outputState.currentForeground = 12;
    ShowDisplayFile("HEADER");
    EXPECT_EQ(port.Sent(), "x\x1b[0m");
}

// The string is split after \x1a because C and D are hexadecimal digits and would become part of
// the escape.
TEST_F(DisplayFileTest, CtrlZEndsTheFile) {
    Files({{"HEADER.ANS", "AB\x1a" "CD"}});
    ShowDisplayFile("HEADER");
    EXPECT_EQ(port.Sent(), "AB");
    EXPECT_EQ(Row(1), "AB");
}

// The key is seen before byte 41, so 40 letters and a line end go out. Colour 12 stays and no
// reset is sent, unlike at the normal end of a file.
TEST_F(DisplayFileTest, AbortStopsAtOncePurgesAndEndsTheLine) {
    for (char abortKey : {'\x03', '\x0b'}) {
        SCOPED_TRACE(int{abortKey});
        Files({{"HEADER.ANS", std::string(100, 'x')}});
        TypingCaller::Install(40, std::string(1, abortKey));
        outputState.currentForeground = 12;
        ShowDisplayFile("HEADER");
        EXPECT_EQ(TypingCaller::sent, std::string(40, 'x') + "\r\n");
        EXPECT_EQ(TypingCaller::purges, 1);
        EXPECT_EQ(outputState.currentForeground, 12);
        EXPECT_FALSE(outputState.interpretLocally);
    }
}

// The blank that ends the pause is used up and not sent, so the caller gets the six letters and
// nothing else.
TEST_F(DisplayFileTest, CtrlSPausesUntilTheNextKey) {
    Files({{"HEADER.ANS", "ABCDEF"}});
    TypingCaller::Install(2, "\x13");
    std::string sentDuringPause;
    WhenIdle({[&] {
        sentDuringPause = TypingCaller::sent;
        TypingCaller::keys.assign(1, ' ');
    }});
    ShowDisplayFile("HEADER");
    EXPECT_EQ(sentDuringPause, "AB");
    EXPECT_EQ(TypingCaller::sent, "ABCDEF");
}

// A Ctrl-S that ends a pause lets one more byte out and pauses again; an abort typed
// during a pause ends the file there.
TEST_F(DisplayFileTest, KeysTypedDuringAPause) {
    struct PauseCase {
        const char* what;
        const char* resume;  // typed at each pause, one key each
        // One entry for each key in resume, since each step records the output before it types.
        std::vector<std::string> sentAtPauses;
        std::string sent;
    };
    const PauseCase cases[] = {
        {"Ctrl-S again", "\x13 ", {"AB", "ABC"}, "ABCDEF"},
        {"Ctrl-K", "\x0b", {"AB"}, "AB\r\n"},
        {"Ctrl-C", "\x03", {"AB"}, "AB\r\n"},
    };
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.what);
        Files({{"HEADER.ANS", "ABCDEF"}});
        TypingCaller::Install(2, "\x13");
        std::vector<std::string> sentAtPauses;
        std::deque<std::function<void()>> steps;
        for (const char* k = c.resume; *k != '\0'; ++k) {
            // Copied because the steps run after this loop, when k has moved on.
            const char key = *k;
            steps.push_back([&sentAtPauses, key] {
                sentAtPauses.push_back(TypingCaller::sent);
                // Two bytes are already out, so typeAfter is met and the key is ready at once.
                TypingCaller::keys.assign(1, key);
            });
        }
        WhenIdle(std::move(steps));
        ShowDisplayFile("HEADER");
        EXPECT_EQ(sentAtPauses, c.sentAtPauses);
        EXPECT_EQ(TypingCaller::sent, c.sent);
    }
}

TEST_F(DisplayFileTest, OtherKeysAreConsumedWithoutEffect) {
    Files({{"HEADER.ANS", "ABCDEF"}});
    TypingCaller::Install(2, "q");
    ShowDisplayFile("HEADER");
    EXPECT_EQ(TypingCaller::sent, "ABCDEF");
    EXPECT_TRUE(TypingCaller::keys.empty());
}

// The key is queued before the first byte and keys are looked at before each one, so no letter
// appears. The line end alone moves the cursor to row 2, and the port gets nothing.
TEST_F(DisplayFileTest, ALocalSessionStopsToo) {
    doorSession.localMode = true;
    Files({{"HEADER.ANS", "ABCDEF"}});
    ConsoleQueueKeys("\x03");
    ShowDisplayFile("HEADER");
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(ConsoleWhereY(), 2);
    EXPECT_EQ(port.Sent(), "");
}

}  // namespace
