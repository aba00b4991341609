#pragma once
// A recording, scripted stand-in for the software interrupts.
//
//   RecordingIntr intr({0x21, 0x2F});            // takes over 21h and 2Fh
//   intr.AnswerAx(0x21, 0x3000, [](Registers& r) { r.al = 6; r.ah = 22; });
//   intr.Answer(0x2F, [](Registers& r) { r.al = 0; });   // any AX
//   ... code under test calls Intr ...
//   intr.Calls()                  // every call in order: number, registers in and out
//   intr.CountAx(0x21, 0x3306)    // how often 21h was called with that AX
//   intr.Functions()              // AH of every call, in order
//
// A call with no answer leaves the registers as they came. The destructor puts back
// the handlers that were installed before.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "platform/pc/intr.h"

struct IntrCall {
    std::uint8_t number;
    Registers in;
    Registers out;
};

class RecordingIntr {
public:
    explicit RecordingIntr(std::initializer_list<std::uint8_t> numbers);
    ~RecordingIntr();
    RecordingIntr(const RecordingIntr&) = delete;
    RecordingIntr& operator=(const RecordingIntr&) = delete;

    // The answer for every call of the number whose AX has no answer of its own.
    void Answer(std::uint8_t number, IntrHandler answer);
    // The answer for calls of the number that arrive with this AX.
    void AnswerAx(std::uint8_t number, std::uint16_t ax, IntrHandler answer);

    const std::vector<IntrCall>& Calls() const { return calls; }
    std::vector<IntrCall> CallsTo(std::uint8_t number) const;
    int CountAx(std::uint8_t number, std::uint16_t ax) const;
    // The function (AH) of every call, in order.
    std::vector<std::uint8_t> Functions() const;
    void ClearCalls() { calls.clear(); }

private:
    void Handle(std::uint8_t number, Registers& regs);

    std::vector<std::pair<std::uint8_t, IntrHandler>> previous;
    std::map<std::uint8_t, IntrHandler> answers;
    std::map<std::pair<std::uint8_t, std::uint16_t>, IntrHandler> axAnswers;
    std::vector<IntrCall> calls;
};
