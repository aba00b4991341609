// DORINFOn.DEF, the RBBS-PC layout that QuickBBS and many others write:
//   4 COMn (COM0 local)   5 "<rate> BAUD,N,8,1"   7 first name   8 last name
//   10 graphics (0 ASCII, 1 colour or ANSI, 2 ANSI for RBBS)   12 minutes left
#include "console/environment.h"
#include "door/config/config_text.h"
#include "door/config/drop_file.h"
#include "door/config/drop_text.h"

namespace {

constexpr int kDorinfoLines = 12;

// One leading blank and every trailing blank go.
std::string_view TrimNumberLine(std::string_view line) {
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const std::size_t last = line.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : line.substr(0, last + 1);
}

// The rate before " BAUD". A line without BAUD is the rate alone, as ENiGMA writes it.
std::string SpeedText(std::string_view line) {
    std::string upper = UpperText(line);
    const std::size_t baud = upper.find("BAUD");
    if (baud != std::string::npos) upper.resize(baud >= 2 ? baud - 1 : 0);
    if (!upper.empty() && upper.front() == ' ') upper.erase(0, 1);
    return upper;
}

}  // namespace

void ReadDorinfo(DoorSession& s) {
    if (s.dropFileKind == kQuick || s.dropFileKind == kDorinfo1) s.color1 = true;
    const int n = s.dropFileKind == kDorinfo1 ? 1 : s.node;
    const std::vector<std::string> lines =
        ReadDropLines(s, "", "Can't open DORINFO" + NodeSuffix(n) + ".DEF", kDorinfoLines);
    s.localMode = false;

    const std::string& port = lines[3];
    s.comPort = LowByte(port.size() >= 4 ? std::string_view(port).substr(3, 1) : std::string_view{});
    if (s.comPort == 0) s.localMode = true;

    const std::string speed = SpeedText(lines[4]);
    s.callerBaud = NumberValue(speed);
    if (speed == "LOCA" || speed == "LOCAL" || s.callerBaud == 0) s.localMode = true;

    s.userFirstName = lines[6];
    s.userLastName = lines[7];

    const std::uint8_t graphics = LowByte(TrimNumberLine(lines[9]));
    s.graphicsMode = static_cast<std::uint8_t>(graphics + 1 + (s.color1 ? 1 : 0));

    s.minutesAllowed = LowWord(TrimNumberLine(lines[11]));
}
