#include "platform/pc/intr.h"

#include <array>
#include <utility>

#include "platform/runtime/idle.h"

namespace {

struct IntrState {
    std::array<IntrHandler, 256> handlers;
    std::function<void(std::uint16_t)> cursorShapeHook;
    std::uint8_t videoMode = 3;  // 80 x 25 colour text
};

void InstallServicesInto(IntrState& into);

// The PC answers from the first instruction on, as a real machine's BIOS and DOS would:
// code that runs before start-up (or a test that installs nothing) still finds them.
IntrState MakeInitialState() {
    IntrState initial;
    InstallServicesInto(initial);
    return initial;
}
IntrState state = MakeInitialState();

// BIOS video: a VGA in colour text mode with a 16-line font.
void VideoServices(Registers& regs) {
    switch (regs.ah) {
        case 0x00:
            state.videoMode = regs.al & 0x7F;
            break;
        case 0x01:
            if (state.cursorShapeHook) state.cursorShapeHook(regs.cx);
            break;
        case 0x0F:
            regs.al = state.videoMode;
            regs.ah = 80;
            regs.bh = 0;
            break;
        case 0x11:
            if (regs.al == 0x30) {
                regs.cx = 16;
                regs.dl = 24;
            }
            break;
        case 0x12:
            if (regs.bl == 0x10) {
                regs.bh = 0;
                regs.bl = 3;
            }
            break;
        default:
            break;
    }
}

// Equipment list: initial video mode 80 x 25 colour (bits 5 and 4 = 10b).
void EquipmentList(Registers& regs) { regs.ax = 0x0020; }

// DOS: a major version of 0 claims no DOS whose idle calls differ, and the DESQview
// probe fails as an invalid date does.
void DosServices(Registers& regs) {
    if (regs.ax == 0x3000) {
        regs.ax = 0;
        regs.bx = 0;
        regs.cx = 0;
    } else if (regs.ax == 0x2B01) {
        regs.al = 0xFF;
    }
}

void DosIdle(Registers&) { IdleWait(); }

// Multiplex: no Windows; releasing the time slice is the idle wait and succeeds.
void Multiplex(Registers& regs) {
    if (regs.ax == 0x1600) {
        regs.al = 0x00;
    } else if (regs.ax == 0x1680) {
        IdleWait();
        regs.al = 0x00;
    }
}

void Nothing(Registers&) {}

void InstallServicesInto(IntrState& into) {
    into.videoMode = 3;
    into.handlers[0x10] = VideoServices;
    into.handlers[0x11] = EquipmentList;
    into.handlers[0x15] = Nothing;
    into.handlers[0x21] = DosServices;
    into.handlers[0x28] = DosIdle;
    into.handlers[0x2F] = Multiplex;
}

}  // namespace

void Intr(std::uint8_t number, Registers& regs) {
    // A copy: the handler may replace itself while it runs.
    IntrHandler handler = state.handlers[number];
    if (handler) handler(regs);
}

IntrHandler SetIntrHandler(std::uint8_t number, IntrHandler handler) {
    return std::exchange(state.handlers[number], std::move(handler));
}

void InstallPcServices() { InstallServicesInto(state); }

void IntrReset() { state = MakeInitialState(); }

void SetCursorShapeHook(std::function<void(std::uint16_t cx)> hook) {
    state.cursorShapeHook = std::move(hook);
}
