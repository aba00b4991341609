#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/lines/input_budget.h"
#include "platform/lines/line_kinds.h"
#include "platform/lines/line_test_support.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/idle.h"
#include "support/program_state.h"

namespace {

class SocketLineTest : public ProgramTest {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        line = MakeSocketLine(fds[0]);
        peer = fds[1];
    }
    void TearDown() override {
        line.reset();
        if (peer >= 0) close(peer);
    }
    void ClosePeer() {
        close(peer);
        peer = -1;
    }

    std::unique_ptr<Line> line;
    int peer = -1;
};

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

std::size_t TakeWaiting(Line& line, std::string& into) {
    std::size_t count = 0;
    std::uint8_t byte = 0;
    while (line.ReadByte(byte)) {
        into.push_back(static_cast<char>(byte));
        ++count;
    }
    return count;
}

// A flood is taken a burst at once, then no faster than the line's speed, every byte in
// its order.
TEST_F(SocketLineTest, AFloodIsTakenInOrderAtTheLinesSpeed) {
    line->SetSpeed(115200);
    const std::string flood = Pattern(6000);
    WritePeer(peer, flood);
    const auto start = std::chrono::steady_clock::now();
    line->Service();
    std::string got;
    EXPECT_EQ(TakeWaiting(*line, got), InputBudget::kBurst);
    got += ReadFromLine(*line, flood.size() - got.size(), 5000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(got, flood);
    // 11 520 bytes a second: the rest cannot have come sooner than this.
    EXPECT_GE(seconds, (6000.0 - InputBudget::kBurst - 576) / 11520);
}

// A caller held back by the budget who hangs up is a lost carrier at once, not when the
// rest of his flood would have been taken (minutes at 300 bps); what was taken stays.
TEST_F(SocketLineTest, AHangUpWhileHeldIsSeenAtOnce) {
    line->SetSpeed(300);
    const std::string flood = Pattern(4096);
    WritePeer(peer, flood);
    line->Service();
    EXPECT_TRUE(line->InputHeld());
    ClosePeer();
    EXPECT_TRUE(CarrierDrops(*line));
    std::string got;
    TakeWaiting(*line, got);
    EXPECT_EQ(got, flood.substr(0, got.size()));
    // The burst and what 30 bytes a second let through until the hang-up was seen.
    EXPECT_GE(got.size(), InputBudget::kBurst);
    EXPECT_LT(got.size(), InputBudget::kBurst + 60);
}

// The idle wait sleeps while the line is held and wakes when its budget has refilled by
// a batch (50 ms at 9600 bps), not at once on the readable socket; then it takes the
// batch. A hang-up ends a held wait at once.
TEST(HeldLine, TheIdleWaitSleepsUntilTheBudgetRefillsAndWakesOnAHangUp) {
    UseRealClock();
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    SetComLine(1, MakeSocketLine(fds[0]));
    Line& line = *ComLine(1);
    line.SetSpeed(9600);
    const std::string flood = Pattern(64 * 1024);
    WritePeer(fds[1], flood);
    line.Service();
    std::string got;
    TakeWaiting(line, got);
    const auto start = std::chrono::steady_clock::now();
    int waits = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
        WakeIdleWithin(kIdleNoLimit);
        IdleWait();
        ++waits;
        line.Service();
        TakeWaiting(line, got);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(waits, 500 / 50 + 5);
    EXPECT_GE(got.size(), InputBudget::kBurst + 5 * 48u) << "the batches came";
    EXPECT_LE(got.size(), InputBudget::kBurst + 960 * seconds + 48);
    EXPECT_EQ(got, flood.substr(0, got.size()));

    // At 10 bps a batch is a second away.
    line.SetSpeed(10);
    line.Service();
    TakeWaiting(line, got);
    ASSERT_TRUE(line.InputHeld());
    close(fds[1]);
    const auto hungUp = std::chrono::steady_clock::now();
    WakeIdleWithin(kIdleNoLimit);
    IdleWait();
    EXPECT_LT(std::chrono::steady_clock::now() - hungUp, std::chrono::milliseconds(500));
    line.Service();
    EXPECT_FALSE(line.Carrier());
    SetComLine(1, nullptr);
}

TEST_F(SocketLineTest, BytesGoBothWaysUnchanged) {
    const std::string all = std::string("\n\0\r\xff\x1b[0m", 8);
    WritePeer(peer, all);
    EXPECT_EQ(ReadFromLine(*line, all.size()), all);
    const std::string sent = std::string("\r\n\0\xff\x1b[0m", 8);
    for (char c : sent) line->WriteByte(static_cast<std::uint8_t>(c));
    line->Flush();
    EXPECT_EQ(line->PendingOutput(), 0u);
    EXPECT_EQ(ReadPeer(peer), sent);
    EXPECT_TRUE(line->Carrier());
}

// A terminal's Enter is CR LF or CR NUL as often as CR alone; the door must see one key,
// or the second answers its next question.
TEST_F(SocketLineTest, EnterAsCrLfOrCrNulIsOneCr) {
    WritePeer(peer, std::string("a\r\nb\r\0c\nd\r", 10));
    EXPECT_EQ(ReadFromLine(*line, 8), "a\rb\rc\nd\r");
    WritePeer(peer, "\ne");
    EXPECT_EQ(ReadFromLine(*line, 1), "e");
}

// The door purges input (Ctrl-C during a display) between a CR and its LF: the LF is
// still part of the Enter thrown away, not a key of its own.
TEST_F(SocketLineTest, ThePartnerOfAPurgedCrIsNoKey) {
    WritePeer(peer, "x\r");
    EXPECT_EQ(ReadFromLine(*line, 1), "x");
    line->PurgeInput();
    WritePeer(peer, "\nb");
    EXPECT_EQ(ReadFromLine(*line, 1), "b");
}

TEST_F(SocketLineTest, AUtf8LineConvertsBothWays) {
    HighGlyphs glyphs{};
    for (std::size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = 0xE000 + static_cast<char32_t>(i);
    glyphs[0x82 - 0x80] = U'é';
    glyphs[0xB0 - 0x80] = U'░';
    line->SelectCharset(LineCharset::Utf8, glyphs);
    WritePeer(peer, "caf\xC3\xA9\xE2\x82\xAC\x80");
    EXPECT_EQ(ReadFromLine(*line, 6), "caf\x82..");
    for (char c : std::string("\xB0\x82 \x1b[0m")) line->WriteByte(static_cast<std::uint8_t>(c));
    line->Flush();
    EXPECT_EQ(ReadPeer(peer), "\xE2\x96\x91\xC3\xA9 \x1b[0m");
}

TEST_F(SocketLineTest, CarrierDropsWhenThePeerClosesAndInputBeforeItStays) {
    WritePeer(peer, "bye");
    ClosePeer();
    EXPECT_TRUE(CarrierDrops(*line));
    EXPECT_EQ(ReadFromLine(*line, 3), "bye");
}

// SIGPIPE is not involved: the write fails and the line has lost its caller.
TEST_F(SocketLineTest, WritingToAClosedPeerIsALostCarrier) {
    ClosePeer();
    for (int i = 0; i < 10; ++i) line->WriteByte('x');
    line->Flush();
    EXPECT_FALSE(line->Carrier());
    EXPECT_EQ(line->PendingOutput(), 0u);
}

TEST_F(SocketLineTest, PurgeDiscardsWhatThePeerHasNotTaken) {
    const int small = 4096;
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::size_t total = 1024 * 1024;
    for (std::size_t i = 0; i < total && line->PendingOutput() < 32 * 1024; ++i) line->WriteByte('p');
    ASSERT_GT(line->PendingOutput(), 0u);
    line->PurgeOutput();
    EXPECT_EQ(line->PendingOutput(), 0u);
    // What the kernel already held arrives; what was purged never does.
    const std::string sentBefore = ReadPeer(peer);
    EXPECT_EQ(sentBefore.find_first_not_of('p'), std::string::npos);
    line->WriteByte('!');
    line->Flush();
    EXPECT_EQ(ReadPeer(peer), "!");
}

TEST_F(SocketLineTest, NothingIsLostToASlowReader) {
    const std::size_t total = 300 * 1024;
    std::string received;
    std::thread reader([&] {
        char chunk[1024];
        while (received.size() < total) {
            pollfd entry{peer, POLLIN, 0};
            if (poll(&entry, 1, 2000) <= 0) break;
            const ssize_t n = read(peer, chunk, sizeof chunk);
            if (n <= 0) break;
            received.append(chunk, static_cast<std::size_t>(n));
            usleep(100);
        }
    });
    for (std::size_t i = 0; i < total; ++i) line->WriteByte(static_cast<std::uint8_t>('a' + i % 26));
    line->Flush();
    reader.join();
    ASSERT_EQ(received.size(), total);
    for (std::size_t i = 0; i < total; i += 4099) ASSERT_EQ(received[i], static_cast<char>('a' + i % 26));
}

// A caller who stops reading: output that waits for a minute without the peer taking a
// byte of it is a lost carrier. Reading even a little starts the minute over, and an
// idle line (nothing waiting) never stalls. The clock is the settable one.
TEST_F(SocketLineTest, APeerThatTakesNothingForAMinuteIsGone) {
    UseFakeClock(TimeOfDay{12, 0, 0, 0});
    AdvanceFakeClock(10 * 60'000);
    EXPECT_TRUE(line->Carrier()) << "nothing waited, so nothing stalled";
    const int small = 4096;
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const auto fill = [&] {
        for (int i = 0; i < 1'000'000 && line->PendingOutput() < 16 * 1024; ++i) line->WriteByte('s');
    };
    fill();
    ASSERT_GE(line->PendingOutput(), 16u * 1024);
    AdvanceFakeClock(59'000);
    line->WriteByte('s');
    EXPECT_TRUE(line->Carrier());
    ASSERT_FALSE(ReadPeer(peer, 10).empty());
    line->WriteByte('s');
    fill();
    AdvanceFakeClock(59'000);
    line->WriteByte('s');
    EXPECT_TRUE(line->Carrier()) << "the read started the minute over";
    AdvanceFakeClock(1'000);
    line->WriteByte('s');
    EXPECT_FALSE(line->Carrier());
    EXPECT_EQ(line->PendingOutput(), 0u);
    UseRealClock();
}

// At the close, a peer that has not read for a while gets no fresh wait: the line gives
// up at once instead of holding the program for another stall limit.
TEST_F(SocketLineTest, TheCloseWaitsNoLongerForAPeerThatStoppedReading) {
    UseFakeClock(TimeOfDay{12, 0, 0, 0});
    const int small = 4096;
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    for (int i = 0; i < 1'000'000 && line->PendingOutput() < 16 * 1024; ++i) line->WriteByte('c');
    AdvanceFakeClock(10'000);
    const auto start = std::chrono::steady_clock::now();
    line.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    UseRealClock();
}

// A reader that lags a little behind all the time: the line's buffer stays bounded by what
// waits, not by everything ever sent.
TEST_F(SocketLineTest, ALaggingReaderKeepsTheBufferSmall) {
    const std::size_t total = 8 * 1024 * 1024;
    std::size_t received = 0;
    std::thread reader([&] {
        char chunk[65536];
        while (received < total) {
            pollfd entry{peer, POLLIN, 0};
            if (poll(&entry, 1, 2000) <= 0) break;
            const ssize_t n = read(peer, chunk, sizeof chunk);
            if (n <= 0) break;
            received += static_cast<std::size_t>(n);
        }
    });
    std::size_t mostPending = 0;
    for (std::size_t i = 0; i < total; ++i) {
        line->WriteByte('l');
        if (i % 4096 == 0) mostPending = std::max(mostPending, line->PendingOutput());
    }
    line->Flush();
    reader.join();
    EXPECT_EQ(received, total);
    EXPECT_LE(mostPending, 128u * 1024);
}

}  // namespace
