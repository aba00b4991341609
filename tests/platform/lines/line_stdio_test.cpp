/*
 * Runs a stdio line over a pseudo-terminal and over two pipes, and checks terminal mode, Enter
 * handling and carrier loss from the caller's end. The fixture records the slave's mode and file
 * flags before a line exists, so that a test can compare them after the line is gone. Input takes
 * effect only when the line is serviced, which ReadFromLine and CarrierDrops do in a loop.
 */
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>

#include <memory>
#include <string>

#include "platform/lines/line_kinds.h"
#include "platform/lines/line_test_support.h"
#include "support/program_state.h"

namespace {

// stdio as a BBS hands it over: a pty on stdin and stdout. The line gets the slave as
// both descriptors; the test is the caller on the master.
class StdioLineTest : public ProgramTest {
protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        flagsBefore = fcntl(slave, F_GETFL);
    }
    // A line is a local of its test, so it is destroyed before the slave it works on is closed
    // here.
    void TearDown() override {
        if (master >= 0) close(master);
        close(slave);
    }

    int master = -1;
    int slave = -1;
    termios before{};
    int flagsBefore = 0;
};

TEST_F(StdioLineTest, TerminalIsRawForTheSessionAndRestoredAfter) {
    auto line = MakeStdioLine(slave, slave);
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(during.c_iflag & (ICRNL | INLCR), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    EXPECT_NE(fcntl(slave, F_GETFL) & O_NONBLOCK, 0);

    // CR stays CR, Ctrl-C is a key, nothing is echoed back to the caller.
    WritePeer(master, "a\r\x03");
    EXPECT_EQ(ReadFromLine(*line, 3), "a\r\x03");
    line->WriteByte('\n');
    line->Flush();
    EXPECT_EQ(ReadPeer(master), "\n");

    // Destroying the line is what restores the terminal, so the comparison has to come after it.
    line.reset();
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(fcntl(slave, F_GETFL), flagsBefore);
}

TEST_F(StdioLineTest, EnterAsCrLfOrCrNulIsOneCr) {
    auto line = MakeStdioLine(slave, slave);
    WritePeer(master, std::string("a\r\nb\r\0c\nd", 9));
    // Nine bytes become seven: the LF and the NUL that follow a CR go, while the LF after c has no
    // CR before it and stays.
    EXPECT_EQ(ReadFromLine(*line, 7), "a\rb\rc\nd");
}

TEST_F(StdioLineTest, HangupDropsCarrier) {
    auto line = MakeStdioLine(slave, slave);
    EXPECT_TRUE(line->Carrier());
    close(master);
    // Keeps TearDown from closing the master a second time.
    master = -1;
    EXPECT_TRUE(CarrierDrops(*line));
}

TEST(StdioLinePipe, EndOfInputDropsCarrier) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    {
        auto line = MakeStdioLine(in[0], out[1]);
        WritePeer(in[1], "k");
        close(in[1]);
        EXPECT_TRUE(CarrierDrops(*line));
        EXPECT_EQ(ReadFromLine(*line, 1), "k");
    }
    close(in[0]);
    close(out[0]);
    close(out[1]);
}

}  // namespace
