#pragma once
// A line on Linux file descriptors: input read without blocking into the line's buffer,
// output buffered and written without blocking, flushed in batches. The descriptors are
// made non-blocking while the line is open, and get their flags back when it closes; a
// TCP socket is watched for a peer that vanished (keepalive and a user time-out) and gets
// its options back too. The kinds of line
// (serial, socket, stdio, telnet) differ in how they read status and filter bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/lines/input_budget.h"
#include "platform/lines/line.h"

// Sets what CallerStalled tells (the wiring keeps it).
void NoteCallerStalled();

class DescriptorLine : public Line {
public:
    struct Descriptors {
        int readFd;
        int writeFd;
        bool useSend;  // a socket: send() with MSG_NOSIGNAL
        bool owned;    // the line closes them
    };
    explicit DescriptorLine(Descriptors fds);
    ~DescriptorLine() override;
    DescriptorLine(const DescriptorLine&) = delete;
    DescriptorLine& operator=(const DescriptorLine&) = delete;

    void Service() override;
    bool ByteWaiting() override;
    bool ReadByte(std::uint8_t& byte) override;
    void WriteByte(std::uint8_t byte) override;
    void Flush() override;
    std::size_t PendingOutput() override;
    void PurgeOutput() override;
    void PurgeInput() override;
    bool Carrier() override { return connected; }
    bool ClearToSend() override { return true; }
    void SetControl(bool, bool) override {}
    // The input budget follows the line's speed.
    void SetSpeed(long bitsPerSecond) override { budget.SetSpeed(bitsPerSecond); }
    int PollDescriptor() override { return fds.readFd; }
    int CheckWithinMs() final;
    bool InputHeld() final;
    void SelectCharset(LineCharset charset, const HighGlyphs& glyphs) override {
        TakeStaged();
        filter.SelectCharset(charset, glyphs);
    }

protected:
    // Bytes as they came from the descriptor; telnet decodes them first.
    virtual void Received(const std::uint8_t* bytes, std::size_t count) { AppendInput(bytes, count); }
    // Bytes the door writes; telnet escapes them first.
    virtual void QueueAll(const std::uint8_t* bytes, std::size_t count) {
        // The drivers on interrupt 14h write a byte at a time: no range insert for those.
        if (count == 1) {
            output.push_back(*bytes);
        } else {
            output.insert(output.end(), bytes, bytes + count);
        }
    }
    // Status beyond the descriptor's own (modem lines), read at each check.
    virtual void RefreshStatus() {}
    // How soon that status must be read when poll() cannot report it (see CheckWithinMs).
    virtual int StatusCheckMs() { return -1; }

    // The caller's data, through the line's filter (character set, Enter).
    void AppendInput(const std::uint8_t* bytes, std::size_t count);
    void AppendOutput(const std::uint8_t* bytes, std::size_t count);
    // The caller is gone: nothing more is read or sent.
    void Hangup();
    // The caller is there but takes nothing: hung up, and told to CallerStalled.
    void StalledHangup();
    // Sends what the descriptor takes now, without waiting. A peer that has taken no byte
    // for a minute of waiting output is gone.
    void SendSome();
    // What a line does as it closes: sends what is left while the peer takes it, for at
    // most 5 s without progress counted from the last byte taken.
    void FlushAtClose();
    int WriteDescriptor() const { return fds.writeFd; }

private:
    static constexpr std::size_t kStageSize = 4096;

    std::size_t Pending() const { return output.size() - outputHead; }
    // What Put left in the stage goes the way of WriteByte's bytes.
    void TakeStaged() {
        if (stage.next != staged) TakeStagedNow();
    }
    void TakeStagedNow();
    void WriteBytes(const std::uint8_t* bytes, std::size_t count);
    // How long output has waited without the peer taking a byte of it (0: none waits).
    std::uint64_t StalledMs() const;
    void FlushWithin(int stallLimitMs);
    // On a TCP socket: keepalive and a user time-out, so that a peer that vanished is a
    // lost carrier within about two minutes, idle or with output waiting.
    void WatchForVanishedPeer();
    void HandBackTcpOptions();
    bool CheckDue();
    void ReadAvailable();
    void SeeHangupWhileHeld();

    Descriptors fds;
    LineFilter filter;
    InputBudget budget;
    int readFlags = -1;   // as the descriptors came, put back at close
    int writeFlags = -1;
    // A TCP socket's options as they came, put back at close (see WatchForVanishedPeer).
    struct TcpOptions {
        bool tcp = false;
        int keepAlive = 0, keepIdle = 0, keepInterval = 0, keepCount = 0;
        unsigned userTimeout = 0;
    };
    TcpOptions tcpOptions;
    bool connected = true;
    std::vector<std::uint8_t> input;
    std::size_t inputHead = 0;
    std::vector<std::uint8_t> output;
    std::size_t outputHead = 0;
    std::uint8_t staged[kStageSize];
    int callsSinceCheck = 0;
    std::size_t writtenSinceCheck = 0;
    std::uint64_t lastWakes = ~std::uint64_t{0};
    long long lastCheckNs = 0;
    long long lastSendNs = 0;
    // Monotonic (platform clock) ms when the peer last took a byte, or when output began
    // to wait after none did.
    std::uint64_t waitingSinceMs = 0;
};
