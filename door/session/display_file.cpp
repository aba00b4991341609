#include "door/session/display_file.h"

#include <cstdint>
#include <string>

#include "console/environment.h"
#include "door/comm/port.h"
#include "door/session/input.h"
#include "door/session/output.h"
#include "door/session/session_record.h"
#include "platform/dos/files.h"

namespace {

// By graphics mode: each mode tries its own extension, then those of every lower mode.
constexpr const char* kExtension[] = {"", "", ".ASC", ".ANS", ".MUS", ".ANS"};
constexpr int kHighestMode = 5;

constexpr std::uint8_t kPause = 19;   // Ctrl-S
constexpr std::uint8_t kAbortK = 11;  // Ctrl-K
constexpr std::uint8_t kAbortC = 3;   // Ctrl-C, also what an ended chat leaves

std::string ChooseFile(std::string_view name) {
    if (name.find('.') != std::string_view::npos) return std::string(name);
    // A mode above the table's is taken for the richest terminal the table knows.
    const int mode = doorSession.graphicsMode > kHighestMode ? kHighestMode : doorSession.graphicsMode;
    for (int i = mode; i >= 0; --i) {
        std::string candidate(name);
        candidate += kExtension[i];
        if (FileExists(candidate)) return candidate;
    }
    return "ERROR";
}

}  // namespace

void ShowDisplayFile(std::string_view name) {
    const bool savedInterpret = outputState.interpretLocally;
    outputState.interpretLocally = true;

    TextFile file;
    if (!TextOpen(file, ChooseFile(name))) {
        WriteLine("File " + std::string(name) + " missing - please inform sysop");
        outputState.interpretLocally = savedInterpret;
        return;
    }

    // A key read stays the key until the next: a Ctrl-S that ends a pause pauses again
    // after one more byte.
    std::uint8_t key = ' ';
    std::string_view block;
    while (TextReadBlock(file, block)) {
        for (const char c : block) {
            const bool typed = KeyWaiting();
            if (typed || key == kPause) {
                if (typed) GetKey(key);
                if (key == kPause) GetKey(key);
                if (key == kAbortK || key == kAbortC) {
                    TextClose(file);
                    PurgeOutput();
                    WriteLine("");
                    outputState.interpretLocally = savedInterpret;
                    return;
                }
            }
            WriteChar(static_cast<std::uint8_t>(c));
        }
    }
    TextClose(file);
    outputState.interpretLocally = savedInterpret;
    SetForeground(outputState.defaultForeground);
}
