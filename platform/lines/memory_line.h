#pragma once
// An in-memory line for tests: the test feeds the caller's bytes, reads back what the
// door sent, and sets carrier and clear-to-send. Header only, so any test program can
// use it without linking more than the core.
#include "platform/lines/line.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

class MemoryLine : public Line {
public:
    // The caller's side.
    void Feed(std::string_view bytes) {
        for (char c : bytes) input.push_back(static_cast<std::uint8_t>(c));
    }
    void FeedByte(std::uint8_t byte) { input.push_back(byte); }
    // What the door sent (flushed or not), and forgetting it.
    std::string Written() const { return std::string(written.begin(), written.end()); }
    void ClearWritten() { written.clear(); }
    void SetCarrier(bool on) { carrier = on; }
    void SetClearToSend(bool on) { clearToSend = on; }
    // When set, written bytes stay pending until Flush (lets tests see PendingOutput).
    void HoldOutput(bool hold) { holdOutput = hold; }

    // What the door asked of the line.
    bool Dtr() const { return dtr; }
    bool Rts() const { return rts; }
    long Speed() const { return speed; }
    int FlushCount() const { return flushCount; }
    int ServiceCount() const { return serviceCount; }
    std::size_t InputLeft() const { return input.size(); }

    void Service() override { ++serviceCount; }
    bool ByteWaiting() override { return !input.empty(); }
    bool ReadByte(std::uint8_t& byte) override {
        if (input.empty()) return false;
        byte = input.front();
        input.pop_front();
        return true;
    }
    void WriteByte(std::uint8_t byte) override {
        if (holdOutput) {
            pending.push_back(byte);
        } else {
            written.push_back(byte);
        }
    }
    void Flush() override {
        ++flushCount;
        written.insert(written.end(), pending.begin(), pending.end());
        pending.clear();
    }
    std::size_t PendingOutput() override { return pending.size(); }
    void PurgeOutput() override { pending.clear(); }
    void PurgeInput() override { input.clear(); }
    bool Carrier() override { return carrier; }
    bool ClearToSend() override { return clearToSend; }
    void SetControl(bool dtrOn, bool rtsOn) override {
        dtr = dtrOn;
        rts = rtsOn;
    }
    void SetSpeed(long bitsPerSecond) override { speed = bitsPerSecond; }
    int PollDescriptor() override { return -1; }

private:
    std::deque<std::uint8_t> input;
    std::vector<std::uint8_t> pending;
    std::vector<std::uint8_t> written;
    bool carrier = true;
    bool clearToSend = true;
    bool holdOutput = false;
    bool dtr = true;
    bool rts = true;
    long speed = 0;
    int flushCount = 0;
    int serviceCount = 0;
};
