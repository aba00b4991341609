#include "platform/pc/intr.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "platform/runtime/idle.h"

namespace {

struct IntrState {
    // Each on the heap, so that a handler replaced while an interrupt runs stays where it
    // is: retired, it lives until the outermost interrupt returns. A handler that replaces
    // itself runs to its end, and an interrupt costs no reference counting.
    std::array<std::unique_ptr<const IntrHandler>, 256> handlers;
    std::vector<std::unique_ptr<const IntrHandler>> retired;
    int running = 0;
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

std::unique_ptr<const IntrHandler> Placed(IntrHandler handler) {
    return handler ? std::make_unique<const IntrHandler>(std::move(handler)) : nullptr;
}

// Apart, so that an interrupt saves no registers for it.
[[gnu::noinline]] void DropRetired() { state.retired.clear(); }

void InstallServicesInto(IntrState& into) {
    into.videoMode = 3;
    into.handlers[0x10] = Placed(VideoServices);
    into.handlers[0x11] = Placed(EquipmentList);
    into.handlers[0x15] = Placed(Nothing);
    into.handlers[0x21] = Placed(DosServices);
    into.handlers[0x28] = Placed(DosIdle);
    into.handlers[0x2F] = Placed(Multiplex);
}

}  // namespace

void Intr(std::uint8_t number, Registers& regs) {
    const IntrHandler* handler = state.handlers[number].get();
    if (!handler) return;
    // A handler that throws leaves the count raised: what it retired is kept, never freed
    // early.
    ++state.running;
    (*handler)(regs);
    if (--state.running == 0 && !state.retired.empty()) [[unlikely]]
        DropRetired();
}

IntrHandler SetIntrHandler(std::uint8_t number, IntrHandler handler) {
    std::unique_ptr<const IntrHandler> before = std::exchange(state.handlers[number], Placed(std::move(handler)));
    if (!before) return {};
    IntrHandler copy = *before;
    if (state.running > 0) state.retired.push_back(std::move(before));
    return copy;
}

void InstallPcServices() { InstallServicesInto(state); }

void IntrReset() { state = MakeInitialState(); }

void SetCursorShapeHook(std::function<void(std::uint16_t cx)> hook) {
    state.cursorShapeHook = std::move(hook);
}
