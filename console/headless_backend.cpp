// The headless backend: shows nothing. Keys come only from ConsoleQueueKeys, so a wait
// for a key idles until a test (through an idle hook) or nothing ever gives one.
#include <unistd.h>

#include <cstring>

#include "console/backend.h"
#include "platform/pc/intr.h"
#include "platform/runtime/halt.h"

namespace {

void Nothing() {}
void NoKeys(bool) {}
int NoKeyboard() { return -1; }

// Nobody sees the model, so the report also goes where an operator can read it.
void WriteRunError(const char* text) {
    ConsoleWriteRunError(text);
    const std::size_t length = std::strlen(text);
    if (write(STDERR_FILENO, text, length) < 0 || write(STDERR_FILENO, "\n", 1) < 0) return;
}

void StopHeadless() {
    SetRunErrorWriter(nullptr);
    SetCursorShapeHook(nullptr);
}

constexpr ConsoleBackend kHeadless = {
    false, Nothing, NoKeys, Nothing, StopHeadless, NoKeyboard,
};

}  // namespace

void ConsoleStartHeadless() {
    ConsoleUseBackend(&kHeadless);
    SetRunErrorWriter(WriteRunError);
    SetCursorShapeHook([](std::uint16_t cx) { ConsoleSetCursorVisible(cx != 0x2000); });
}
