#include "platform/lines/line.h"

#include <array>

#include "platform/runtime/idle.h"

namespace {

struct LineState {
    std::array<std::unique_ptr<Line>, 4> lines;
    int preparation = 0;
    void (*watcher)(int com) = nullptr;
    bool (*waitCheck)() = nullptr;
};
LineState state;

// Before the door waits, every line sends what it holds; input a line has already taken
// from its descriptor ends the wait at once, since poll() will not report it again.
int PrepareLines() {
    int limit = kIdleNoLimit;
    for (std::unique_ptr<Line>& line : state.lines) {
        if (!line) continue;
        if (line->PendingOutput() > 0) line->Flush();
        if (line->ByteWaiting()) return 0;
        HoldIdleDescriptor(line->PollDescriptor(), line->InputHeld());
        const int within = line->CheckWithinMs();
        if (within >= 0 && (limit < 0 || within < limit)) limit = within;
    }
    return limit;
}

bool ValidCom(int com) { return com >= 1 && com <= static_cast<int>(state.lines.size()); }

void Release(int com) {
    if (state.watcher) state.watcher(com);
    std::unique_ptr<Line>& line = state.lines[com - 1];
    if (!line) return;
    RemoveIdleDescriptor(line->PollDescriptor());
    line.reset();
}

}  // namespace

Line* ComLine(int com) { return ValidCom(com) ? state.lines[com - 1].get() : nullptr; }

void SetComLine(int com, std::unique_ptr<Line> line) {
    if (!ValidCom(com)) return;
    Release(com);
    if (line) AddIdleDescriptor(line->PollDescriptor());
    state.lines[com - 1] = std::move(line);
    if (state.preparation == 0) state.preparation = AddIdlePreparation(PrepareLines);
}

void SelectLinesCharset(LineCharset charset, const HighGlyphs& glyphs) {
    for (std::unique_ptr<Line>& line : state.lines)
        if (line) line->SelectCharset(charset, glyphs);
}

// Each line sends what it still holds, within its bounded wait, and puts back what it
// changed on its descriptors.
void CloseAllLines() {
    for (int com = 1; com <= static_cast<int>(state.lines.size()); ++com) Release(com);
}

void WatchComLines(void (*watcher)(int com)) { state.watcher = watcher; }

void SetLineWaitCheck(bool (*check)()) { state.waitCheck = check; }

bool LineWaitOver() { return state.waitCheck != nullptr && state.waitCheck(); }
