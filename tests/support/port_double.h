#pragma once
// A recording port driver for tests of everything that talks through the port interface.
//
//   PortDouble port;                    // carrier present, open succeeds
//   port.InstallAs(CommDriver::UartDriver);
//   port.QueueInput("Y\r");             // what ByteWaiting / ReceiveByte deliver
//   port.DropCarrierAfterSends(10);     // carrier goes after the tenth byte sent
//   port.OnSend([&](std::uint8_t b) { if (b == 'Q') port.QueueInput("ok"); });  // a reply
//   ... code under test ...
//   port.Sent()                         // every byte SendByte was given, in order
//   port.Log()                          // the other operations: "open 1", "speed 19200",
//                                       // "drain", "purge", "close 1", "info"
//
// One double per driver can be installed at a time (one FOSSIL, one UART, one DigiBoard).
// The destructor puts the driver's real contract back.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "door/comm/port.h"

class PortDouble {
public:
    PortDouble() = default;
    ~PortDouble();
    PortDouble(const PortDouble&) = delete;
    PortDouble& operator=(const PortDouble&) = delete;

    // Installs this double as the driver's contract (SetDriverContract).
    void InstallAs(CommDriver driver);

    // Script.
    void QueueInput(std::string_view bytes);
    void SetCarrier(bool present) { carrier = present; }
    // The carrier goes away once this many more bytes have been sent (SendByte).
    void DropCarrierAfterSends(int sends) {
        if (sends <= 0) carrier = false;
        sendsBeforeDrop = sends > 0 ? sends : -1;
    }
    // Runs after each byte sent, to answer what the code under test sends.
    void OnSend(std::function<void(std::uint8_t)> reaction) { onSend = std::move(reaction); }
    void SetOpenResult(bool succeeds) { openResult = succeeds; }
    void SetDescription(std::string text) { description = std::move(text); }
    void SetBufferInfo(std::uint16_t inSize, std::uint16_t inFree, std::uint16_t outSize,
                       std::uint16_t outFree);

    // Records.
    const std::string& Sent() const { return sent; }
    const std::vector<std::string>& Log() const { return log; }
    std::size_t InputLeft() const { return input.size(); }
    int CarrierChecks() const { return carrierChecks; }
    void ClearRecords();

    // The contract's entries land here.
    bool DoOpen(std::uint8_t comNumber);
    void DoClose(std::uint8_t comNumber);
    void DoSend(std::uint8_t byte);
    std::uint8_t DoReceive();
    bool DoByteWaiting() const { return !input.empty(); }
    bool DoCarrier();
    void DoSetSpeed(std::int32_t bitsPerSecond);
    void DoDrain() { log.push_back("drain"); }
    void DoPurge() { log.push_back("purge"); }
    void DoInfo(std::uint16_t& inSize, std::uint16_t& inFree, std::uint16_t& outSize,
                std::uint16_t& outFree, std::string& text);

private:
    int slot = -1;
    CommDriver driver = CommDriver::UartDriver;
    std::deque<std::uint8_t> input;
    bool carrier = true;
    int sendsBeforeDrop = -1;
    std::function<void(std::uint8_t)> onSend;
    bool openResult = true;
    std::string description;
    std::uint16_t info[4] = {2048, 2048, 2048, 2048};
    std::string sent;
    std::vector<std::string> log;
    int carrierChecks = 0;
};
