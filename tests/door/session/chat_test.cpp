#include <algorithm>
#include <string>

#include "session_fixture.h"

namespace {

using namespace std::string_literals;

const std::string kF1 = "\0\x3b"s;
const std::string kF2 = "\0\x3c"s;
const std::string kMark = "\xAF";

class ChatTest : public SessionTest {
protected:
    // The sysop presses F2 while the door waits for a key; the steps run as the chat
    // waits. Returns the key the interrupted wait received.
    std::uint8_t ChatWith(std::deque<std::function<void()>> steps) {
        WhenIdle(std::move(steps));
        ConsoleQueueKeys(kF2);
        std::uint8_t key = 0;
        GetKey(key);
        return key;
    }

    // The chat rows as they stand, taken before Esc clears them.
    std::function<void()> Snapshot() {
        return [this] {
            for (int row = 19; row <= 24; ++row) seen[row - 19] = Row(row);
        };
    }

    std::function<void()> Caller(std::string keys) {
        return [this, keys] { port.QueueInput(keys); };
    }
    static std::function<void()> Sysop(std::string keys) {
        return [keys] { ConsoleQueueKeys(keys); };
    }

    std::string seen[6];
    ConsoleCell header, headerEnd, caller, sysop;
};

TEST_F(ChatTest, HeaderAndTheTwoSidesInTheirColours) {
    const std::uint8_t key = ChatWith({Caller("hi"), Sysop("yo"), Snapshot(), Sysop(std::string(kEsc))});
    EXPECT_EQ(key, 3);
    EXPECT_EQ(seen[0], " The SYSOP wants to chat with you.       [ESC] to exit.");
    EXPECT_EQ(seen[1].substr(0, 5), kMark + "hiyo");
    // Black on brown for the header; the sysop in light cyan, the caller in yellow.
    const std::string& sent = port.Sent();
    EXPECT_NE(sent.find("\x1b[19;1f\x1b[30;43m The SYSOP"), std::string::npos);
    EXPECT_NE(sent.find("\x1b[20;1f" + kMark + "\x1b[1;36m"), std::string::npos);
    EXPECT_NE(sent.find("\x1b[33mhi\x1b[36myo"), std::string::npos);
    for (int row = 19; row <= 24; ++row) EXPECT_EQ(Row(row), "") << row;
}

TEST_F(ChatTest, LocalCellsTakeTheColoursOfTheirSide) {
    ChatWith({Caller("c"), Sysop("s"), [this] {
                  header = ConsoleCellAt(2, 19);
                  headerEnd = ConsoleCellAt(80, 19);
                  caller = ConsoleCellAt(2, 20);
                  sysop = ConsoleCellAt(3, 20);
                  ConsoleQueueKeys(kEsc);
              }});
    EXPECT_EQ(header.foreground, 0);
    EXPECT_EQ(header.background, 6);
    EXPECT_EQ(caller.ch, 'c');
    EXPECT_EQ(caller.foreground, 14);
    EXPECT_EQ(sysop.ch, 's');
    EXPECT_EQ(sysop.foreground, 11);
    EXPECT_EQ(headerEnd.background, 6);
}

TEST_F(ChatTest, AWordPastColumn75MovesToTheNextRow) {
    ChatWith({Caller(std::string(60, 'a') + " " + std::string(20, 'b')), Snapshot(),
              Sysop(std::string(kEsc))});
    EXPECT_EQ(seen[1], kMark + std::string(60, 'a'));
    EXPECT_EQ(seen[2], std::string(20, 'b'));
}

TEST_F(ChatTest, ARowWithoutABlankJustContinuesBelow) {
    ChatWith({Caller(std::string(80, 'c')), Snapshot(), Sysop(std::string(kEsc))});
    EXPECT_EQ(seen[1], kMark + std::string(74, 'c'));
    EXPECT_EQ(seen[2], std::string(6, 'c'));
}

TEST_F(ChatTest, ABackspacedWordMovesWithoutItsLastLetter) {
    ChatWith({Caller(std::string(65, 'a') + " xyz\b" + std::string(10, 'q')), Snapshot(),
              Sysop(std::string(kEsc))});
    EXPECT_EQ(seen[1], kMark + std::string(65, 'a'));
    EXPECT_EQ(seen[2].substr(0, 3), "xyq");
}

// Most terminals send DEL for their Backspace key: it erases like 8, on both screens,
// and the word that moves loses the letter too.
TEST_F(ChatTest, TheCallersDelErasesLikeBackspace) {
    ChatWith({Caller("ab\x7f" "c"), Snapshot(), Sysop(std::string(kEsc))});
    EXPECT_EQ(seen[1], kMark + "ac");
    EXPECT_NE(port.Sent().find("ab\b \bc"), std::string::npos);
    EXPECT_EQ(port.Sent().find('\x7f'), std::string::npos);

    ChatWith({Caller(std::string(65, 'a') + " xyz\x7f" + std::string(10, 'q')), Snapshot(),
              Sysop(std::string(kEsc))});
    EXPECT_EQ(seen[2].substr(0, 3), "xyq");
}

// After a word has moved, the next cut on the new row must not use the blank of the row
// above: a long word then fills rows instead of being written again and again.
TEST_F(ChatTest, ALongWordAfterAWrapFillsRows) {
    ChatWith({Caller(std::string(10, 'a') + " " + std::string(150, 'b')), Snapshot(),
              Sysop(std::string(kEsc))});
    std::size_t letters = 0;
    for (const std::string& row : seen) letters += std::count(row.begin(), row.end(), 'b');
    EXPECT_EQ(letters, 150u);
    EXPECT_EQ(seen[1], kMark + std::string(10, 'a'));
}

TEST_F(ChatTest, TheSixthLineContinuesOnRow19) {
    ChatWith({Caller("1\r2\r3\r4\r5\r6"), Snapshot(), Sysop(std::string(kEsc))});
    EXPECT_EQ(seen[0], kMark + "6");
    EXPECT_EQ(seen[1], "");
    EXPECT_EQ(seen[2], "");
    EXPECT_EQ(seen[3], kMark + "3");
    EXPECT_EQ(seen[4], kMark + "4");
    EXPECT_EQ(seen[5], kMark + "5");
}

TEST_F(ChatTest, F2DuringAChatIsIgnoredAndF1ShowsTheHelp) {
    const std::uint8_t key = ChatWith({Sysop(kF2 + kF1), Sysop(std::string(kEsc))});
    EXPECT_EQ(key, 3);
    EXPECT_EQ(Row(25).substr(0, 15), " F1=Help Toggle");
    EXPECT_FALSE(supervisionState.chatActive);
}

TEST_F(ChatTest, TheInterruptedLineReceivesADot) {
    port.QueueInput("a");
    std::string line;
    // The caller types "a", the sysop starts a chat, ends it, the caller goes on.
    WhenIdle({Sysop(kF2), Sysop(std::string(kEsc)), Caller("b\r")});
    ReadLine(line, 50);
    EXPECT_EQ(line, "a.b");
}

// With the local screen off the local cursor does not go back with a backspace; the word
// still moves and the chat goes on.
TEST_F(ChatTest, WordWrapWithTheLocalScreenOff) {
    doorSession.localDisplayOff = true;
    const std::uint8_t key = ChatWith({Caller(std::string(60, 'a') + " " + std::string(20, 'b')),
                                       Sysop(std::string(kEsc))});
    EXPECT_EQ(key, 3);
    EXPECT_NE(port.Sent().find("\r\n" + std::string(20, 'b')), std::string::npos);
}

}  // namespace
