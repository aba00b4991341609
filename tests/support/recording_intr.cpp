/*
 * Takes over the chosen interrupt numbers and sends their calls to Handle, which logs the
 * registers, runs the scripted answer if there is one, and then logs the result. The query methods
 * search that one log.
 */
#include "support/recording_intr.h"

RecordingIntr::RecordingIntr(std::initializer_list<std::uint8_t> numbers) {
    for (std::uint8_t number : numbers) {
        // SetIntrHandler hands back the handler it replaces, which is kept for the destructor. The
        // new one captures this, so the object must stay at its address.
        previous.emplace_back(number,
                              SetIntrHandler(number, [this, number](Registers& regs) { Handle(number, regs); }));
    }
}

RecordingIntr::~RecordingIntr() {
    // Newest first: if a number was listed twice, the second saved handler is this object's own,
    // and the original must go in last.
    for (auto it = previous.rbegin(); it != previous.rend(); ++it) SetIntrHandler(it->first, it->second);
}

void RecordingIntr::Answer(std::uint8_t number, IntrHandler answer) { answers[number] = std::move(answer); }

void RecordingIntr::AnswerAx(std::uint8_t number, std::uint16_t ax, IntrHandler answer) {
    axAnswers[{number, ax}] = std::move(answer);
}

std::vector<IntrCall> RecordingIntr::CallsTo(std::uint8_t number) const {
    std::vector<IntrCall> found;
    for (const IntrCall& call : calls)
        if (call.number == number) found.push_back(call);
    return found;
}

int RecordingIntr::CountAx(std::uint8_t number, std::uint16_t ax) const {
    int count = 0;
    for (const IntrCall& call : calls)
        if (call.number == number && call.in.ax == ax) ++count;
    return count;
}

void RecordingIntr::Handle(std::uint8_t number, Registers& regs) {
    const Registers in = regs;
    // Recorded before the answer runs, so an answer that calls Intr again keeps the order.
    const std::size_t index = calls.size();
    calls.push_back(IntrCall{number, in, in});
    IntrHandler answer;
    // An answer for the exact AX wins over the one for the whole number.
    if (auto found = axAnswers.find({number, in.ax}); found != axAnswers.end()) {
        answer = found->second;
    } else if (auto any = answers.find(number); any != answers.end()) {
        answer = any->second;
    }
    if (answer) answer(regs);
    // Found by index, since a nested call may have grown the vector and moved its elements.
    calls[index].out = regs;
}

std::vector<std::uint8_t> RecordingIntr::Functions() const {
    std::vector<std::uint8_t> functions;
    for (const IntrCall& call : calls) functions.push_back(call.in.ah);
    return functions;
}
