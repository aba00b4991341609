#include "platform/pc/intr.h"

#include <array>
#include <memory>
#include <utility>

#include "platform/runtime/idle.h"

namespace {

struct IntrState {
    // Shared, so that a handler that replaces itself while it runs lives until it returns,
    // without a copy of the handler for every interrupt.
    std::array<std::shared_ptr<const IntrHandler>, 256> handlers;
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

std::shared_ptr<const IntrHandler> Shared(IntrHandler handler) {
    return handler ? std::make_shared<const IntrHandler>(std::move(handler)) : nullptr;
}

void InstallServicesInto(IntrState& into) {
    into.videoMode = 3;
    into.handlers[0x10] = Shared(VideoServices);
    into.handlers[0x11] = Shared(EquipmentList);
    into.handlers[0x15] = Shared(Nothing);
    into.handlers[0x21] = Shared(DosServices);
    into.handlers[0x28] = Shared(DosIdle);
    into.handlers[0x2F] = Shared(Multiplex);
}

}  // namespace

void Intr(std::uint8_t number, Registers& regs) {
    const std::shared_ptr<const IntrHandler> handler = state.handlers[number];
    if (handler) (*handler)(regs);
}

IntrHandler SetIntrHandler(std::uint8_t number, IntrHandler handler) {
    const std::shared_ptr<const IntrHandler> before = std::exchange(state.handlers[number], Shared(std::move(handler)));
    return before ? *before : IntrHandler{};
}

void InstallPcServices() { InstallServicesInto(state); }

void IntrReset() { state = MakeInitialState(); }

void SetCursorShapeHook(std::function<void(std::uint16_t cx)> hook) {
    state.cursorShapeHook = std::move(hook);
}
