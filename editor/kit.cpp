/*
 * Reads keys and edited lines from the console for the editor. KitReadLine builds its text from
 * KitReadKey and keeps buffer and screen in step: each character stored is echoed once and each
 * one dropped is erased once by EraseEcho. The values given to KitInitialise rest in kitState,
 * which the reading functions do not consult.
 */
#include "editor/kit.h"

#include <algorithm>

#include "console/console.h"
#include "platform/runtime/letter_case.h"

KitState kitState;

namespace {

constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kDelete = 127;
constexpr std::uint8_t kClearLine = 24;  // Ctrl-X
constexpr std::uint8_t kExtended = 0;

// Bytes from 128 up pass too, so accented letters and line-drawing characters can be typed.
bool Printable(std::uint8_t c) { return c >= 32 && c != kDelete; }

// Takes the last echoed character off the screen, also across the start of a row when a
// long line has wrapped.
void EraseEcho() {
    // Past column 1 the sequence steps back, overwrites with a blank and steps back again.
    if (ConsoleWhereX() > 1) {
        ConsoleWriteText("\b \b");
        return;
    }
    const int row = ConsoleWhereY();
    // On row 1 there is no row above to go back to, so the screen stays as it is.
    if (row <= 1) return;
    ConsoleGotoXY(kScreenColumns, row - 1);
    ConsoleWriteChar(' ');
    // Writing the blank moves the cursor on, so it is placed a second time for the next character
    // to land there.
    ConsoleGotoXY(kScreenColumns, row - 1);
}

}  // namespace

void KitReset() { kitState = KitState{}; }

void KitInitialise(std::int32_t port, int communications, std::int32_t portSpeed,
                   std::string_view firstUserName, std::string_view secondUserName,
                   std::int32_t timeAllowance, int emulation, int statusRow) {
    kitState.initialised = true;
    kitState.port = port;
    kitState.communications = communications;
    kitState.portSpeed = portSpeed;
    kitState.firstUserName = firstUserName;
    kitState.secondUserName = secondUserName;
    kitState.timeAllowance = timeAllowance;
    kitState.emulation = emulation;
    kitState.statusRow = statusRow;
}

std::uint8_t KitReadKey() {
    const std::uint8_t key = ConsoleReadKey();
    if (key != kExtended) return key;
    // The second byte of an extended key is read and dropped here; left waiting, it would come
    // back as the next key.
    ConsoleReadKey();
    return 0;
}

void KitReadLine(std::string& line, int maxLength, bool capitals) {
    // A length of 0 becomes 1 and 300 becomes 255.
    const std::size_t limit = static_cast<std::size_t>(std::clamp(maxLength, 1, 255));
    // Everything typed, so that Backspace past the 80th character takes back exactly what
    // the screen shows; only the first 80 are handed back.
    std::string typed;
    for (;;) {
        const std::uint8_t key = KitReadKey();
        if (key == kEnter) break;
        if (key == kBackspace || key == kDelete) {
            // With nothing typed there is nothing to erase, which protects a prompt standing left
            // of the input.
            if (typed.empty()) continue;
            typed.pop_back();
            EraseEcho();
        } else if (key == kClearLine) {
            while (!typed.empty()) {
                typed.pop_back();
                EraseEcho();
            }
        } else if (Printable(key) && typed.size() < limit) {
            // Converted before both the store and the echo, so the two agree.
            const std::uint8_t c = capitals ? Capital(key) : key;
            typed += static_cast<char>(c);
            ConsoleWriteChar(c);
        }
    }
    line = typed.substr(0, static_cast<std::size_t>(kKitLineKept));
}
