#pragma once
// The door-driver kit that gives the editor its keyboard. The editor starts it in local
// mode, so every key comes from the local keyboard (the console); the kit opens no port,
// shows no status line and, unlike the kits sysops knew, has no time allowance and no
// inactivity limit: no timer ever ends the editor and throws away unsaved changes.
#include <cstdint>
#include <string>
#include <string_view>

// What the editor passed at initialisation; kept for what it is, since in local mode
// nothing depends on it.
struct KitState {
    bool initialised = false;
    std::int32_t port = 0;
    int communications = 0;
    std::int32_t portSpeed = 0;
    std::string firstUserName;
    std::string secondUserName;
    std::int32_t timeAllowance = 0;
    int emulation = 0;
    int statusRow = 0;
};

extern KitState kitState;

void KitReset();

void KitInitialise(std::int32_t port, int communications, std::int32_t portSpeed,
                   std::string_view firstUserName, std::string_view secondUserName,
                   std::int32_t timeAllowance, int emulation, int statusRow);

// The character of the next key pressed; Enter is 13. An extended key (function keys,
// arrows) is taken whole and reads as 0, so its scan code is never mistaken for a letter.
std::uint8_t KitReadKey();

// The most characters a line read keeps, whatever length is asked for.
inline constexpr int kKitLineKept = 80;

// Reads a line ended by Enter (not part of the text) into line. At most maxLength
// characters (1 to 255) are typed; of those the first 80 are kept, later ones are only
// echoed. Once maxLength characters stand, only Backspace, Ctrl-X (clears the line) and
// Enter are taken. Printable characters are echoed at the cursor, control characters are
// refused, and with capitals set each letter becomes a capital as it is typed.
// Backspace (8 or 127) takes back the last character. No line end is written.
void KitReadLine(std::string& line, int maxLength, bool capitals);
